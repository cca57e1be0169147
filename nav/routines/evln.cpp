// EVLN: N-S scan angle of an image line.
//
// The N-S angle falls by NSLINE per line; line 4.5 (instrument 1) or 2.5
// (instrument 2) has the reference angle NSREF.
//
//   INSTR  in, 32-bit integer: instrument, 1 or 2
//   LINE   in, single: fractional line number
//   value  single, rad: N-S scan angle of LINE
//
// An instrument number other than 1 or 2 gives a quiet NaN and reads no block
// member.
//
// Reads INSTCOMM (or the block C): NSREF, NSLINE.
#include "constants.h"
#include "geonav.h"
#include "numerics.h"

#include <limits>

namespace geonav {

float EVLN(const InstComm &C, const std::int32_t &INSTR, const float &LINE) {
  using namespace num;

  // only instruments 1 and 2 have scan constants
  if (INSTR != 1 && INSTR != 2)
    return std::numeric_limits<float>::quiet_NaN();

  // line origin
  const ext c0 = line_origin(INSTR);

  // angle of the line
  return num::F(ext(C.NSREF(INSTR)) - (ext(LINE) - c0) * C.NSLINE(INSTR));
}

float EVLN(const std::int32_t &INSTR, const float &LINE) { return EVLN(INSTCOMM, INSTR, LINE); }

} // namespace geonav
