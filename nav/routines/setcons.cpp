// SETCONS: scan geometry of both instruments.
//
// On the first call it fixes the constants that follow from the scan mirrors'
// steps: increments per cycle, the angle of one increment, of one image line
// and of one pixel, and the angles of the N-S and E-W scan centres. On every
// call it sets the four reference angles, the angles of the mirror position
// (given in cycles and increments) at which the scan angles are zero.
//
//   ICY1, INCY1  in, 32-bit integers: N-S cycles and increments, instrument 1
//   ICX1, INCX1  in, 32-bit integers: E-W cycles and increments, instrument 1
//   ICY2, INCY2  in, 32-bit integers: N-S cycles and increments, instrument 2
//   ICX2, INCX2  in, 32-bit integers: E-W cycles and increments, instrument 2
//
// No status; no argument is checked. A count is cycles x INCCYC + increments
// in 32-bit two's-complement arithmetic (wrapping if the counts are huge).
//
// Writes INSTCOMM: INCCYC, NSINC, EWINC, NSLINE, EWPIXL, NSCTR, EWCTR on the
// first call only; NSREF and EWREF on every call. The form with a block C and
// FIRST writes C instead, the first-call constants only when FIRST is true.
#include "geonav.h"
#include "numerics.h"

#include <cstdint>

namespace geonav {

namespace {

using namespace num;

// Angle of one scan cycle, N-S and E-W, as single constants.
constexpr float CYCLE_NS = 0.049087379f;
constexpr float CYCLE_EW = 0.098174758f;

// Increments per scan cycle, instruments 1 and 2.
constexpr std::int32_t INCCYC1 = 6136;
constexpr std::int32_t INCCYC2 = 2805;

// Set at program start; the first call clears it.
bool first = true;

// Mirror position in increments from the count origin: cycles x
// incs_per_cycle + incs in 32-bit arithmetic, then exactly to extended.
ext count(std::int32_t incs_per_cycle, std::int32_t cycles, std::int32_t incs) {
  const std::uint32_t n =
      static_cast<std::uint32_t>(incs_per_cycle) * static_cast<std::uint32_t>(cycles) +
      static_cast<std::uint32_t>(incs);
  return static_cast<ext>(static_cast<std::int32_t>(n));
}

} // namespace

void SETCONS(InstComm &C, bool FIRST, const std::int32_t &ICY1, const std::int32_t &INCY1,
             const std::int32_t &ICX1, const std::int32_t &INCX1, const std::int32_t &ICY2,
             const std::int32_t &INCY2, const std::int32_t &ICX2, const std::int32_t &INCX2) {
  if (FIRST) {

    // increments per cycle
    C.INCCYC(1) = INCCYC1;
    C.INCCYC(2) = INCCYC2;

    // angle of one increment
    C.NSINC(1) = F(ext(CYCLE_NS) / C.INCCYC(1));
    C.NSINC(2) = F(ext(CYCLE_NS) / C.INCCYC(2));
    C.EWINC(1) = F(ext(CYCLE_EW) / C.INCCYC(1));
    C.EWINC(2) = F(ext(CYCLE_EW) / C.INCCYC(2));

    // angle of one line: 3.5 increments for instrument 1, 16 for instrument 2
    C.NSLINE(1) = F(ext(C.NSINC(1)) * 28 / 8);
    C.NSLINE(2) = F(ext(C.NSINC(2)) * 64 / 4);

    // angle of one pixel: 1 increment for instrument 1, 8 for instrument 2
    C.EWPIXL(1) = C.EWINC(1);
    C.EWPIXL(2) = F(ext(C.EWINC(2)) * 8);

    // N-S scan centre, 4.5 cycles
    C.NSCTR(1) = F(ext(C.INCCYC(1)) * 4.5 * C.NSINC(1));
    C.NSCTR(2) = F(ext(C.INCCYC(2)) * 4.5 * C.NSINC(2));

    // E-W scan centre, 2.5 cycles
    C.EWCTR(1) = F(ext(C.INCCYC(1)) * 2.5 * C.EWINC(1));
    C.EWCTR(2) = F(ext(C.INCCYC(2)) * 2.5 * C.EWINC(2));
  }

  // reference angles of instrument 1, from the count origin
  C.NSREF(1) = F(count(C.INCCYC(1), ICY1, INCY1) * C.NSINC(1));
  C.EWREF(1) = F(count(C.INCCYC(1), ICX1, INCX1) * C.EWINC(1));

  // reference angles of instrument 2; N-S from the far end of the 9-cycle range
  C.NSREF(2) = F(2 * ext(C.NSCTR(2)) - count(C.INCCYC(2), ICY2, INCY2) * C.NSINC(2));
  C.EWREF(2) = F(count(C.INCCYC(2), ICX2, INCX2) * C.EWINC(2));
}

void SETCONS(const std::int32_t &ICY1, const std::int32_t &INCY1, const std::int32_t &ICX1,
             const std::int32_t &INCX1, const std::int32_t &ICY2, const std::int32_t &INCY2,
             const std::int32_t &ICX2, const std::int32_t &INCX2) {
  const bool FIRST = first;
  first = false;
  SETCONS(INSTCOMM, FIRST, ICY1, INCY1, ICX1, INCX1, ICY2, INCY2, ICX2, INCX2);
}

} // namespace geonav
