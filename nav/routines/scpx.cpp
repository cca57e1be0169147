// SCPX: E-W scan angle of an image pixel.
//
// The E-W angle rises by EWPIXL per pixel; pixel 1 has the angle -EWREF.
//
//   INSTR  in, 32-bit integer: instrument, 1 or 2
//   PIXEL  in, single: fractional pixel number
//   value  single, rad: E-W scan angle of PIXEL
//
// An instrument number other than 1 or 2 gives a quiet NaN and reads no block
// member.
//
// Reads INSTCOMM (or the block C): EWREF, EWPIXL.
#include "geonav.h"
#include "numerics.h"

#include <limits>

namespace geonav {

float SCPX(const InstComm &C, const std::int32_t &INSTR, const float &PIXEL) {
  using namespace num;

  // only instruments 1 and 2 have scan constants
  if (INSTR != 1 && INSTR != 2)
    return std::numeric_limits<float>::quiet_NaN();

  // angle of the pixel
  return num::F((ext(PIXEL) - 1) * C.EWPIXL(INSTR) - C.EWREF(INSTR));
}

float SCPX(const std::int32_t &INSTR, const float &PIXEL) { return SCPX(INSTCOMM, INSTR, PIXEL); }

} // namespace geonav
