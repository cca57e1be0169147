// geonav: navigation of the images of a geostationary weather satellite's two
// scanning instruments.
//
// This header holds the two process-wide blocks of navigation state and the
// declarations of every navigation routine.
//
//   INSTCOMM  scan constants of both instruments and their reference angles,
//             written by SETCONS.
//   ELCOMM    orbit-and-attitude model for one time, written by LMODEL.
//
// Both blocks are zero at program start. Required order of calls, which no
// routine checks: SETCONS before any conversion or location routine; LMODEL
// before GPOINT, LPOINT and SNDELOC.
//
// Conventions: every argument is passed by reference; angles are radians,
// times minutes; arrays are 1-based and stored column by column; singles are
// float, doubles double, integers 32-bit signed. Status ISTAT is 0 on success,
// 1 on failure.
#ifndef GEONAV_GEONAV_H
#define GEONAV_GEONAV_H

#include <bit>
#include <cstdint>

namespace geonav {

// Two elements indexed by instrument number, 1 or 2, element 1 first.
template <class T> struct Pair {
  T v[2];
  constexpr T &operator()(int i) { return v[i - 1]; }
  constexpr const T &operator()(int i) const { return v[i - 1]; }
};

// A 3-element vector, 1-based.
struct Vec3 {
  double v[3];
  constexpr double &operator()(int i) { return v[i - 1]; }
  constexpr const double &operator()(int i) const { return v[i - 1]; }
};

// A 3x3 matrix of doubles, 1-based, stored column by column.
struct Mat33 {
  double v[9];
  constexpr double &operator()(int i, int j) { return v[(j - 1) * 3 + (i - 1)]; }
  constexpr const double &operator()(int i, int j) const { return v[(j - 1) * 3 + (i - 1)]; }
};

// A 4x2 array of singles, 1-based, stored column by column: row I is
// detector I.
struct Mat42 {
  float v[8];
  constexpr float &operator()(int i, int j) { return v[(j - 1) * 4 + (i - 1)]; }
  constexpr const float &operator()(int i, int j) const { return v[(j - 1) * 4 + (i - 1)]; }
};

// Scan constants of both instruments, in storage order.
struct InstComm {
  Pair<std::int32_t> INCCYC; // increments per scan cycle
  Pair<float> NSREF;         // N-S reference angle
  Pair<float> EWREF;         // E-W reference angle
  Pair<float> NSINC;         // N-S angle of one increment
  Pair<float> EWINC;         // E-W angle of one increment
  Pair<float> NSLINE;        // N-S angle of one image line
  Pair<float> EWPIXL;        // E-W angle of one pixel
  Pair<float> EWCTR;         // E-W angle of 2.5 cycles, the E-W scan centre
  Pair<float> NSCTR;         // N-S angle of 4.5 cycles, the N-S scan centre
};

// Earth-location model for the time of the latest LMODEL call, in storage
// order.
struct ElComm {
  Vec3 SATPOS;    // satellite position, earth-fixed, equatorial radii
  Mat33 INSTMAT;  // instrument frame to earth-fixed frame
  double QCONST;  // SATPOS(1)^2 + SATPOS(2)^2 + k*SATPOS(3)^2 - 1
  float PITCHANG; // pitch angle of the attitude
  float ROLLANG;  // roll angle of the attitude
  float YAWANG;   // yaw angle of the attitude
  float PITCHMIS; // pitch misalignment angle of the instrument
  float ROLLMIS;  // roll misalignment angle of the instrument
};

extern InstComm INSTCOMM;
extern ElComm ELCOMM;

// The orbit-and-attitude record: 336 words of 32 bits, numbered from 1,
// in native byte order. Most words are singles; the count, multiple and power
// words of the attitude series blocks are 32-bit integers and are read by
// reinterpreting their bits.
struct OaRecord {
  static constexpr int WORDS = 336;
  std::uint32_t word[WORDS];

  // Word n read as a single.
  float operator()(int n) const { return std::bit_cast<float>(word[n - 1]); }
  // Word n read as a 32-bit integer.
  std::int32_t integer(int n) const { return std::bit_cast<std::int32_t>(word[n - 1]); }
  std::uint32_t bits(int n) const { return word[n - 1]; }

  void set(int n, float value) { word[n - 1] = std::bit_cast<std::uint32_t>(value); }
  void set_integer(int n, std::int32_t value) { word[n - 1] = std::bit_cast<std::uint32_t>(value); }
  void set_bits(int n, std::uint32_t value) { word[n - 1] = value; }
};

// Word numbers of the orbit-and-attitude record that the library reads.
namespace oa {
constexpr int REFLON = 5;     // reference longitude, base of the longitude series
constexpr int REFRAD = 6;     // reference distance offset, km
constexpr int REFLAT = 7;     // reference geocentric latitude
constexpr int REFYAW = 8;     // reference orbit yaw
constexpr int REFROLL = 9;    // reference roll angle
constexpr int REFPITCH = 10;  // reference pitch angle
constexpr int REFYAWANG = 11; // reference yaw angle
constexpr int CONROLL = 15;   // constant roll term
constexpr int CONPITCH = 16;  // constant pitch term
constexpr int CONYAW = 17;    // constant yaw term
constexpr int LONSER = 18;    // longitude series, words 18-30
constexpr int RADSER = 31;    // distance offset series, words 31-41
constexpr int LATSER = 42;    // latitude sine series, words 42-50
constexpr int YAWSER = 51;    // orbit yaw sine series, words 51-59
constexpr int ATTRATE = 60;   // rate of the attitude series angle, rad/min
constexpr int EXPSTART = 61;  // start of the exponential attitude terms, min

// Attitude series blocks: first word of each 55-word block.
constexpr int BLOCK_WORDS = 55;
constexpr int ROLL_BLOCK = 62;
constexpr int PITCH_BLOCK = 117;
constexpr int YAW_BLOCK = 172;
constexpr int ROLLMIS_BLOCK = 227;
constexpr int PITCHMIS_BLOCK = 282;

// Inner layout of a block, as offsets from its first word.
constexpr int EXPAMP = 0;  // exponential amplitude
constexpr int EXPTAU = 1;  // exponential time constant, min
constexpr int MEAN = 2;    // mean value
constexpr int NHARM = 3;   // integer: number of harmonics, at most 15
constexpr int NPOWER = 34; // integer: number of power-weighted sinusoids, at most 4
constexpr int MAXHARM = 15;
constexpr int MAXPOWER = 4;
// Harmonic sinusoid i, i = 1..MAXHARM: its amplitude and phase words.
constexpr int HARMAMP(int i) { return 2 * i + 2; }
constexpr int HARMPHASE(int i) { return 2 * i + 3; }
// Power-weighted sinusoid j, j = 1..MAXPOWER, occupies the five words
// PWGROUP(j) + 1 .. PWGROUP(j) + 5, in this order:
constexpr int PWGROUP(int j) { return 5 * j + 29; }
constexpr int PWMULT = 1;   // integer: frequency multiple
constexpr int PWPOWER = 2;  // integer: power of the angle
constexpr int PWAMP = 3;    // amplitude
constexpr int PWPHASE = 4;  // phase
constexpr int PWORIGIN = 5; // angle origin
} // namespace oa

// Each routine that reads or writes a block has a second form that takes the
// blocks as its leading parameters: that form holds the formulas, and the
// classic form passes INSTCOMM and ELCOMM to it. A navigation model value
// (model.h) passes its own blocks, so that both give the same bits.

// ---- Scan constants and line/pixel conversion ----------------------------

void SETCONS(const std::int32_t &ICY1, const std::int32_t &INCY1, const std::int32_t &ICX1,
             const std::int32_t &INCX1, const std::int32_t &ICY2, const std::int32_t &INCY2,
             const std::int32_t &ICX2, const std::int32_t &INCX2);
// SETCONS on the block C: with FIRST, the constants of a first call as well.
void SETCONS(InstComm &C, bool FIRST, const std::int32_t &ICY1, const std::int32_t &INCY1,
             const std::int32_t &ICX1, const std::int32_t &INCX1, const std::int32_t &ICY2,
             const std::int32_t &INCY2, const std::int32_t &ICX2, const std::int32_t &INCX2);
float EVLN(const std::int32_t &INSTR, const float &LINE);
float EVLN(const InstComm &C, const std::int32_t &INSTR, const float &LINE);
float SCPX(const std::int32_t &INSTR, const float &PIXEL);
float SCPX(const InstComm &C, const std::int32_t &INSTR, const float &PIXEL);
void EVSC2LPF(const std::int32_t &INSTR, const float &NSANG, const float &EWANG, float &LINE,
              float &PIXEL);
void EVSC2LPF(const InstComm &C, const std::int32_t &INSTR, const float &NSANG, const float &EWANG,
              float &LINE, float &PIXEL);

// ---- Orbit and attitude model --------------------------------------------

float GATT(const std::int32_t &KBLOCK, const OaRecord &OAREC, const float &ATTANG,
           const float &EXPTIM);
void INST2ER(const float &ROLL, const float &PITCH, const float &YAW, const Mat33 &ORBMAT,
             Mat33 &OUTMAT);
void LMODEL(const double &T, const double &EPOCH, const OaRecord &OAREC, const std::int32_t &IMC,
            float &SUBLAT, float &SUBLON);
// The model of LMODEL into the block E, without the trace line.
void LMODEL_SILENT(ElComm &E, const double &T, const double &EPOCH, const OaRecord &OAREC,
                   const std::int32_t &IMC, float &SUBLAT, float &SUBLON);

// ---- Earth location ------------------------------------------------------

void LPOINT(const std::int32_t &INSTR, const std::int32_t &IFLIP, const float &NSANG,
            const float &EWANG, float &LAT, float &LON, std::int32_t &ISTAT);
void LPOINT(const InstComm &C, const ElComm &E, const std::int32_t &INSTR,
            const std::int32_t &IFLIP, const float &NSANG, const float &EWANG, float &LAT,
            float &LON, std::int32_t &ISTAT);
void GPOINT(const std::int32_t &INSTR, const std::int32_t &IFLIP, const float &LAT,
            const float &LON, float &NSANG, float &EWANG, std::int32_t &ISTAT);
// The geometry of GPOINT without its trace lines; G receives the visibility
// product. Bulk callers use this one.
void GPOINT_SILENT(const std::int32_t &INSTR, const std::int32_t &IFLIP, const float &LAT,
                   const float &LON, float &NSANG, float &EWANG, std::int32_t &ISTAT, float &G);
void GPOINT_SILENT(const InstComm &C, const ElComm &E, const std::int32_t &INSTR,
                   const std::int32_t &IFLIP, const float &LAT, const float &LON, float &NSANG,
                   float &EWANG, std::int32_t &ISTAT, float &G);
void SNDELOC(const std::int32_t &IFLIP, const std::int32_t &ICX, const std::int32_t &INCX,
             const std::int32_t &ICY, const std::int32_t &INCY, const float &SVX, const float &SVY,
             const Mat42 &DOFF, Mat42 &DETLL);
void SNDELOC(const InstComm &C, const ElComm &E, const std::int32_t &IFLIP, const std::int32_t &ICX,
             const std::int32_t &INCX, const std::int32_t &ICY, const std::int32_t &INCY,
             const float &SVX, const float &SVY, const Mat42 &DOFF, Mat42 &DETLL);

} // namespace geonav

#endif
