// Built-in data of the test driver. The record is the library's sample
// record (nav/model/sample_record.cpp).
#include "testdata.h"

#include "record_io.h"

#include <cstdint>

namespace geonav::testdata {

const OaRecord &rec = SAMPLE_RECORD;

const Pair<double> dlat{{50.0, -50.0}};
const Pair<double> dlon{{-150.0, -50.0}};
const std::int32_t icx = 1;
const std::int32_t incx = 2715;
const std::int32_t icy = 5;
const std::int32_t incy = 2580;
const float svx = -2.1e-5f;
const float svy = 1.4e-5f;
// Column 1 (E-W) for detectors 1 to 4, then column 2 (N-S).
const Mat42 doff{{2.8e-5f, 5.6e-5f, -2.8e-5f, -5.6e-5f, 8.4e-5f, 1.12e-4f, 1.4e-5f, 4.2e-5f}};

const OaRecord &builtin_record() { return rec; }

} // namespace geonav::testdata
