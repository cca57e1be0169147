// Built-in data of the test driver: the orbit-and-attitude record, the two
// test points, and the scan-mirror counts, servo errors and detector offsets
// of instrument 2. Static, read only.
//
//   rec         the 336-word orbit-and-attitude record
//   dlat, dlon  test point of instrument INSTR, degrees (double), east positive
//   icx, incx   E-W cycles and increments of the detector-array centre
//   icy, incy   N-S cycles and increments
//   svx, svy    E-W and N-S servo errors, rad (single)
//   doff        detector offsets, rad (single): row I is detector I,
//               column 1 E-W, column 2 N-S
#ifndef GEONAV_DRIVER_TESTDATA_H
#define GEONAV_DRIVER_TESTDATA_H

#include "geonav.h"

#include <cstdint>

namespace geonav::testdata {

extern const OaRecord &rec;
extern const Pair<double> dlat;
extern const Pair<double> dlon;
extern const std::int32_t icx;
extern const std::int32_t incx;
extern const std::int32_t icy;
extern const std::int32_t incy;
extern const float svx;
extern const float svy;
extern const Mat42 doff;

// The built-in orbit-and-attitude record (the same object as rec).
const OaRecord &builtin_record();

} // namespace geonav::testdata

#endif
