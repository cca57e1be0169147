// EVSC2LPF: fractional image line and pixel of a pair of scan angles.
//
// The inverse of EVLN and SCPX, with the same line origin (4.5 for
// instrument 1, 2.5 for instrument 2) and pixel origin (1 at -EWREF).
//
//   INSTR  in, 32-bit integer: instrument, 1 or 2
//   NSANG  in, single, rad: N-S scan angle
//   EWANG  in, single, rad: E-W scan angle
//   LINE   out, single: fractional line number
//   PIXEL  out, single: fractional pixel number
//
// An instrument number other than 1 or 2 stores a quiet NaN in LINE and
// PIXEL and reads no block member.
//
// Reads INSTCOMM (or the block C): NSREF, EWREF, NSLINE, EWPIXL.
#include "constants.h"
#include "geonav.h"
#include "numerics.h"

#include <limits>

namespace geonav {

void EVSC2LPF(const InstComm &C, const std::int32_t &INSTR, const float &NSANG, const float &EWANG,
              float &LINE, float &PIXEL) {
  using namespace num;

  // only instruments 1 and 2 have scan constants
  if (INSTR != 1 && INSTR != 2) {
    LINE = std::numeric_limits<float>::quiet_NaN();
    PIXEL = std::numeric_limits<float>::quiet_NaN();
    return;
  }

  // lines from the reference angle, rounded before the origin is added
  LINE = F((ext(C.NSREF(INSTR)) - NSANG) / C.NSLINE(INSTR));

  // line origin
  LINE = F(ext(LINE) + line_origin(INSTR));

  // pixel, counted from 1
  PIXEL = F((ext(C.EWREF(INSTR)) + EWANG) / C.EWPIXL(INSTR) + 1);
}

void EVSC2LPF(const std::int32_t &INSTR, const float &NSANG, const float &EWANG, float &LINE,
              float &PIXEL) {
  EVSC2LPF(INSTCOMM, INSTR, NSANG, EWANG, LINE, PIXEL);
}

} // namespace geonav
