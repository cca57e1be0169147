// LPOINT: locates a line of sight of instrument 1 or 2, given by its scan
// angles, at the geodetic latitude and longitude where it first meets the
// earth ellipsoid.
//
//   INSTR  in   int32   instrument number, 1 or 2
//   IFLIP  in   int32   orientation flag, +1 or -1
//   NSANG  in   single  N-S scan angle, rad
//   EWANG  in   single  E-W scan angle, rad
//   LAT    out  single  geodetic latitude, rad, north positive
//   LON    out  single  longitude, rad, east positive, -pi to pi
//   ISTAT  out  int32   0: located; 1: not located, LAT = LON = 999999.0
//
// Not located are a line of sight that misses the earth, one whose nearer
// intersection lies behind the satellite (it points away from the earth), one
// whose discriminant is NaN or whose earth point is not finite (a corrupt
// model), and an instrument number other than 1 or 2, for which no block
// member is read. A located point always has a finite LAT and LON.
//
// Reads ELCOMM: SATPOS, INSTMAT, QCONST, PITCHMIS, ROLLMIS; INSTCOMM:
// EWREF(INSTR), EWCTR(INSTR) (or the blocks C and E). Writes no block member.
#include "constants.h"
#include "geonav.h"
#include "numerics.h"

namespace geonav {

void LPOINT(const InstComm &C, const ElComm &E, const std::int32_t &INSTR,
            const std::int32_t &IFLIP, const float &NSANG, const float &EWANG, float &LAT,
            float &LON, std::int32_t &ISTAT) {
  using namespace num;

  // not located until the last step
  ISTAT = 1;
  if (INSTR != 1 && INSTR != 2) {
    LAT = OFF_EARTH;
    LON = OFF_EARTH;
    return;
  }

  // flip factor, mirrored for instrument 2
  const float f = flip_factor(INSTR, IFLIP);

  // origin offset
  const float d = F(ext(C.EWREF(INSTR)) - C.EWCTR(INSTR));

  // origin-offset correction
  const float alpha0 = F(ext(NSANG) - ext(NSANG) * EWANG * d);
  const float zeta0 = F(ext(EWANG) + ext(0.5f) * NSANG * NSANG * d);

  // misalignment correction
  const float calpha = F(COS(alpha0));
  const float salpha = F(SIN(alpha0));
  const float czeta = F(COS(zeta0));
  const float p = F(ext(E.PITCHMIS) * salpha);
  const float q = F(ext(f) / czeta);
  const float alpha =
      F(ext(alpha0) - (TAN(zeta0) + q) * p - ext(E.ROLLMIS) * (1 - ext(calpha) / czeta));
  const float zeta = F(ext(E.ROLLMIS) * f * salpha + zeta0);

  // line of sight in the instrument frame
  const float c = F(COS(zeta));
  const float v1 = F(SIN(zeta));
  const float v2 = F(-(SIN(alpha) * c));
  const float v3 = F(COS(alpha) * c);

  // line of sight in the earth-fixed frame
  const Mat33 &M = E.INSTMAT;
  const double u1 = D(ext(M(1, 1)) * v1 + ext(M(1, 2)) * v2 + ext(M(1, 3)) * v3);
  const double u2 = D(ext(M(2, 1)) * v1 + ext(M(2, 2)) * v2 + ext(M(2, 3)) * v3);
  const double u3 = D(ext(M(3, 1)) * v1 + ext(M(3, 2)) * v2 + ext(M(3, 3)) * v3);

  // ray meets the ellipsoid
  const Vec3 &S = E.SATPOS;
  const double a = D(ext(u1) * u1 + ext(u2) * u2 + K * (ext(u3) * u3));
  const double b = D(ext(S(1)) * u1 + ext(S(2)) * u2 + ext(K) * S(3) * u3);
  double DELTA = D(ext(b) * b - ext(E.QCONST) * a);
  if (std::fabs(DELTA) < GRAZING) {
    DELTA = 0.0;
  }
  if (DELTA < 0.0 || std::isnan(DELTA)) {
    LAT = OFF_EARTH;
    LON = OFF_EARTH;
    return;
  }
  const double t = D(-(ext(b) + SQRT(DELTA)) / a);
  if (!(t > 0.0)) {
    // the nearer intersection lies behind the satellite
    LAT = OFF_EARTH;
    LON = OFF_EARTH;
    return;
  }

  // earth point
  const float P1 = F(ext(S(1)) + ext(u1) * t);
  const float P2 = F(ext(S(2)) + ext(u2) * t);
  const float P3 = F(ext(S(3)) + ext(u3) * t);

  // geodetic latitude and longitude
  const float r = F(SQRT(ext(P1) * P1 + ext(P2) * P2 + ext(P3) * P3));
  const float s = F(ext(P3) / r);
  const float w = F(SQRT(1 - ext(s) * s));
  const float lat = F(ATAN(F(ext(s) * K / w)));
  const float lon = ATAN2(P2, P1);
  if (!std::isfinite(lat) || !std::isfinite(lon)) {
    // the intersection overflowed single precision: a corrupt model
    LAT = OFF_EARTH;
    LON = OFF_EARTH;
    return;
  }
  LAT = lat;
  LON = lon;

  ISTAT = 0;
}

void LPOINT(const std::int32_t &INSTR, const std::int32_t &IFLIP, const float &NSANG,
            const float &EWANG, float &LAT, float &LON, std::int32_t &ISTAT) {
  LPOINT(INSTCOMM, ELCOMM, INSTR, IFLIP, NSANG, EWANG, LAT, LON, ISTAT);
}

} // namespace geonav
