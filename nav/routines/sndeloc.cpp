// SNDELOC: locates the four detectors of instrument 2 on the earth from the
// scan-mirror position of the detector-array centre, the servo errors and the
// detectors' offsets.
//
//   IFLIP  in   int32   orientation flag, +1 or -1; passed on to LPOINT
//   ICX    in   int32   E-W cycles of the array centre
//   INCX   in   int32   E-W increments of the array centre
//   ICY    in   int32   N-S cycles of the array centre
//   INCY   in   int32   N-S increments of the array centre
//   SVX    in   single  E-W servo error, rad
//   SVY    in   single  N-S servo error, rad
//   DOFF   in   single (4,2)  detector I: E-W offset DOFF(I,1), N-S offset
//                             DOFF(I,2), rad
//   DETLL  out  single (4,2)  detector I: geodetic latitude DETLL(I,1),
//                             longitude DETLL(I,2), rad; 999999.0 in both
//                             when its line of sight misses the earth
//
// No status. Reads INSTCOMM: INCCYC(2), NSREF(2), EWREF(2), NSINC(2),
// EWINC(2), NSLINE(2), EWPIXL(2); through LPOINT the model in ELCOMM (or the
// blocks C and E). Writes no block member.
#include "geonav.h"
#include "numerics.h"

namespace geonav {

void SNDELOC(const InstComm &C, const ElComm &E, const std::int32_t &IFLIP, const std::int32_t &ICX,
             const std::int32_t &INCX, const std::int32_t &ICY, const std::int32_t &INCY,
             const float &SVX, const float &SVY, const Mat42 &DOFF, Mat42 &DETLL) {
  using namespace num;
  const std::int32_t INSTR = 2;
  std::int32_t ISTAT = 0;

  // scan angles of the array centre; the mirrored orientation counts from
  // the far ends of the 9-cycle N-S and 5-cycle E-W ranges
  float NS0;
  float EW0;
  if (IFLIP == 1) {
    NS0 = F(ext(C.NSREF(2)) + ext((ICY - 9) * C.INCCYC(2) + INCY) * C.NSINC(2) + SVY);
    EW0 = F(ext(ICX * C.INCCYC(2) + INCX) * C.EWINC(2) - C.EWREF(2) + SVX);
  } else {
    NS0 = F(ext(C.NSREF(2)) - ext(ICY * C.INCCYC(2) + INCY) * C.NSINC(2) - SVY);
    EW0 = F(ext((5 - ICX) * C.INCCYC(2) - INCX) * C.EWINC(2) - C.EWREF(2) - SVX);
  }

  // rotation of the detector pattern through FLIP x NS0
  const float FLIP = static_cast<float>(IFLIP);
  const float SROT = F(SIN(NS0) * FLIP);
  const float CROT = F(COS(NS0));

  // E-W offsets alternate, detector 1 on the negative side
  float EWOFF = F(-(2 * ext(C.EWPIXL(2))));

  for (std::int32_t I = 1; I <= 4; ++I) {
    // offset of detector I before rotation
    const float DNS = F((ext(2.5f) - I) * C.NSLINE(2) + DOFF(I, 2));
    const float DEW = F(ext(DOFF(I, 1)) + EWOFF);

    // rotated offset added to the centre angles
    const float NSDET = F(ext(DNS) * CROT + NS0 + ext(DEW) * SROT);
    const float EWDET = F(ext(EW0) - ext(DNS) * SROT + ext(DEW) * CROT);

    // earth location; a miss leaves the off-earth value in both entries
    LPOINT(C, E, INSTR, IFLIP, NSDET, EWDET, DETLL(I, 1), DETLL(I, 2), ISTAT);

    EWOFF = -EWOFF;
  }
}

void SNDELOC(const std::int32_t &IFLIP, const std::int32_t &ICX, const std::int32_t &INCX,
             const std::int32_t &ICY, const std::int32_t &INCY, const float &SVX, const float &SVY,
             const Mat42 &DOFF, Mat42 &DETLL) {
  SNDELOC(INSTCOMM, ELCOMM, IFLIP, ICX, INCX, ICY, INCY, SVX, SVY, DOFF, DETLL);
}

} // namespace geonav
