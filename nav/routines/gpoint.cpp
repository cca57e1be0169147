// GPOINT, GPOINT_SILENT: the N-S and E-W scan angles at which instrument 1 or
// 2 sees a point of the earth ellipsoid given by geodetic latitude and
// longitude, or the report that the point lies on the far side of the earth.
//
//   INSTR  in   int32   instrument number, 1 or 2
//   IFLIP  in   int32   orientation flag, +1 or -1
//   LAT    in   single  geodetic latitude, rad, north positive
//   LON    in   single  longitude, rad, east positive
//   NSANG  out  single  N-S scan angle, rad (also working storage)
//   EWANG  out  single  E-W scan angle, rad (also working storage)
//   ISTAT  out  int32   0: visible; 1: not seen, NSANG = EWANG = 99999.0
//   G      out  single  visibility product g (GPOINT_SILENT only): zero or
//                       negative for a point on the visible side
//
// Not seen are a point on the far side (g > 0), a point in front of the
// earth's limb that lies behind the instrument (V3 not positive, a model that
// does not look at the earth), a NaN visibility product or scan angles that
// are not finite (a corrupt model), and an instrument number other than 1 or
// 2, for which no member of INSTCOMM is read. A visible point always has
// finite scan angles.
//
// GPOINT writes two free-format trace lines: all seven arguments at entry,
// then g. GPOINT_SILENT writes nothing.
//
// Reads ELCOMM: SATPOS, INSTMAT, PITCHMIS, ROLLMIS; INSTCOMM: EWREF(INSTR),
// EWCTR(INSTR) (or the blocks C and E of the GPOINT_SILENT form that takes
// them). Writes no block member.
#include "constants.h"
#include "geonav.h"
#include "numerics.h"
#include "statement.h"

namespace geonav {

void GPOINT_SILENT(const InstComm &C, const ElComm &E, const std::int32_t &INSTR,
                   const std::int32_t &IFLIP, const float &LAT, const float &LON, float &NSANG,
                   float &EWANG, std::int32_t &ISTAT, float &G) {
  using namespace num;
  constexpr float HALF = -0.5f;

  // sine of the geodetic latitude
  const float s0 = F(SIN(LAT));
  const float w = F(ext(s0) * LATC1 * s0);

  // flip factor, mirrored for instrument 2, and origin offset; neither
  // exists for another instrument number
  const bool known = INSTR == 1 || INSTR == 2;
  const float f = flip_factor(INSTR, IFLIP);
  const float d = known ? F(ext(C.EWREF(INSTR)) - C.EWCTR(INSTR)) : 0.0f;

  // sine of the geocentric latitude
  const float s = F(((ext(SER2) * w - SER1) * w + 1) * s0 / K);

  // local earth radius, in equatorial radii
  const float sigma = F(ext(s) * s);
  const float wp = F(ext(RADC) * sigma);
  const float rho = F((ext(SER2) * wp - SER1) * wp + 1);

  // earth point
  const float x3 = F(ext(s) * rho);
  const float c = F(SQRT(1 - ext(sigma)));
  const float h = F(ext(c) * rho);
  const float x1 = F(COS(LON) * h);
  const float x2 = F(SIN(LON) * h);

  // satellite-to-point vector and visibility product
  const Vec3 &S = E.SATPOS;
  const double D1 = D(ext(x1) - S(1));
  const double D2 = D(ext(x2) - S(2));
  const double D3 = D(ext(x3) - S(3));
  G = F(ext(x1) * F(D1) + ext(x2) * F(D2) + ext(x3) * F(D3) * K);

  // far side of the earth, a corrupt model, or an unknown instrument
  if (G > 0.0f || std::isnan(G) || !known) {
    ISTAT = 1;
    NSANG = NOT_SEEN;
    EWANG = NOT_SEEN;
    return;
  }

  // satellite-to-point vector in the instrument frame
  const Mat33 &M = E.INSTMAT;
  const float V1 = F(ext(M(1, 1)) * D1 + ext(M(2, 1)) * D2 + ext(M(3, 1)) * D3);
  const float V2 = F(ext(M(1, 2)) * D1 + ext(M(2, 2)) * D2 + ext(M(3, 2)) * D3);
  const float V3 = F(ext(M(1, 3)) * D1 + ext(M(2, 3)) * D2 + ext(M(3, 3)) * D3);
  if (!(V3 > 0.0f)) {
    // behind the instrument: the angles below would be those of the
    // opposite direction
    ISTAT = 1;
    NSANG = NOT_SEEN;
    EWANG = NOT_SEEN;
    return;
  }

  // uncorrected angles
  const float m = F(SQRT(ext(V2) * V2 + ext(V3) * V3));
  EWANG = F(ATAN(F(ext(V1) / m)));
  NSANG = F(-ATAN(F(ext(V2) / V3)));

  // inverse misalignment correction
  const float salpha = F(SIN(NSANG));
  const float czeta = F(COS(EWANG));
  const float t0 = F(ext(NSANG) + ext(E.ROLLMIS) * (1 - COS(NSANG) / czeta));
  const float p = F(ext(E.PITCHMIS) * salpha);
  const float q = F(ext(f) / czeta);
  const float alpha0 = F(ext(t0) + (TAN(EWANG) + q) * p);
  EWANG = F(ext(EWANG) - ext(E.ROLLMIS) * f * salpha);

  // inverse origin-offset correction
  NSANG = F(ext(EWANG) * alpha0 * d + alpha0);
  EWANG = F(ext(EWANG) + ext(alpha0) * HALF * alpha0 * d);

  // attitude or misalignment angles that are not finite: a corrupt model
  if (!std::isfinite(NSANG) || !std::isfinite(EWANG)) {
    ISTAT = 1;
    NSANG = NOT_SEEN;
    EWANG = NOT_SEEN;
    return;
  }

  ISTAT = 0;
}

void GPOINT_SILENT(const std::int32_t &INSTR, const std::int32_t &IFLIP, const float &LAT,
                   const float &LON, float &NSANG, float &EWANG, std::int32_t &ISTAT, float &G) {
  GPOINT_SILENT(INSTCOMM, ELCOMM, INSTR, IFLIP, LAT, LON, NSANG, EWANG, ISTAT, G);
}

void GPOINT(const std::int32_t &INSTR, const std::int32_t &IFLIP, const float &LAT,
            const float &LON, float &NSANG, float &EWANG, std::int32_t &ISTAT) {
  // trace line of the arguments at entry
  {
    report::Statement trace;
    trace.begin({"./GPOINT", 80});
    trace.put(INSTR);
    trace.put(IFLIP);
    trace.put(LAT);
    trace.put(LON);
    trace.put(NSANG);
    trace.put(EWANG);
    trace.put(ISTAT);
    trace.finish();
  }

  // the geometry; the second trace line shows only g, which the angles do
  // not change, so it may follow them
  float g = 0.0f;
  GPOINT_SILENT(INSTR, IFLIP, LAT, LON, NSANG, EWANG, ISTAT, g);

  // trace line of the visibility product
  report::Statement trace;
  trace.begin({"./GPOINT", 114});
  trace.put(g);
  trace.finish();
}

} // namespace geonav
