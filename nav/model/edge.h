// The edge between a user's values and the routines': the rules every front
// end (the tool, the Python package, the C interface, the test driver and the
// benchmarks) applies before and after navigating, written once.
//
//   degrees and radians  a user's double degrees to the routines' single
//                        radians, and back, each in extended precision and
//                        rounded once
//   longitude            reduced exactly to [-180, 180) in double before the
//                        conversion; refused beyond MAX_LONGITUDE in magnitude
//   latitude             -90 to 90 degrees (as a single in radians: within
//                        POLE), one message for a latitude outside
//   record forms         the names of the record formats and byte orders
//   sample setting       the time, epoch, IMC and scan reference that go with
//                        the sample record
#ifndef GEONAV_EDGE_H
#define GEONAV_EDGE_H

#include "model.h"
#include "record_io.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace geonav {

// ---- Degrees and radians

constexpr double DEG2RAD = 0.017453292519943295;
constexpr double RAD2DEG = 57.29577951308232;

// Degrees (double) to radians in a single, as the driver converts its points.
inline float radians(double degrees) {
  return static_cast<float>(static_cast<long double>(degrees) * DEG2RAD);
}
// Radians (single) to degrees in a double, for text and float64 arrays.
inline double degrees(float radians) {
  return static_cast<double>(static_cast<long double>(radians) * RAD2DEG);
}
// Radians (single) to degrees in a single, for float32 arrays.
inline float degrees_single(float radians) {
  return static_cast<float>(static_cast<long double>(radians) * RAD2DEG);
}

// ---- Longitude

// Longitudes of a greater magnitude, in degrees, are refused: far from the
// range of one turn, their digits no longer place a point on the earth.
constexpr double MAX_LONGITUDE = 1e6;

inline bool longitude_in_range(double degrees) { return std::fabs(degrees) <= MAX_LONGITUDE; }

// The longitude in degrees reduced to [-180, 180), exactly (no digit is
// lost); a longitude already in that range is returned unchanged, NaN stays
// NaN.
inline double reduce_longitude(double degrees) {
  if (degrees >= -180.0 && degrees < 180.0)
    return degrees;
  // fmod is exact; the remainder lies in (-360, 360), and adding or taking
  // 360 from a remainder beyond 180 in magnitude is exact too (the two are
  // within a factor of two of each other).
  double r = std::fmod(degrees, 360.0);
  if (r >= 180.0)
    r -= 360.0;
  else if (r < -180.0)
    r += 360.0;
  return r;
}

// A longitude in degrees as the routines take it: reduced, then in radians.
inline float longitude_radians(double degrees) { return radians(reduce_longitude(degrees)); }

// ---- Latitude

inline bool latitude_in_range(double degrees) { return degrees >= -90.0 && degrees <= 90.0; }

// The largest latitude in radians: 90 degrees rounded to single.
inline const float POLE = radians(90.0);
// A latitude in single radians (the library's own values) within POLE.
inline bool latitude_in_range_radians(float radians) { return std::fabs(radians) <= POLE; }

// ---- Messages of the two range rules
//
// VALUE is the latitude or longitude as the user wrote it (the tool's
// column) or its shortest decimal text (shortest_text). A front end adds
// where the value came from in its own way.

// "latitude 91 is outside -90 to 90 degrees"
std::string latitude_error(std::string_view value);
// "latitude 1.6 rad is outside -1.5707964 to 1.5707964 rad", for a latitude
// in radians
std::string latitude_radians_error(std::string_view value);
// "longitude 2e+06 is beyond 1e6 degrees in magnitude"
std::string longitude_error(std::string_view value);
// The shortest decimal text that reads back as VALUE ("91", "1e+30", "nan").
std::string shortest_text(double value);

// A point in degrees as the routines take it: the latitude and longitude
// checked, the longitude reduced, both in single radians. NaN passes, as a
// missing point. Returns the message of the first rule broken, or nothing.
std::optional<std::string> latlon_radians(double lat, double lon, float &LAT, float &LON);

// ---- Names of the record forms

// "auto", "binary", "text"; "auto", "native", "big", "little".
std::optional<RecordFormat> record_format_of(std::string_view name);
std::optional<ByteOrder> byte_order_of(std::string_view name);
const char *name_of(RecordFormat format);
const char *name_of(ByteOrder order);
// The names a user may give, for a message: "auto, binary or text", or
// without "auto" when WITH_AUTO is false ("text or binary" is not given:
// the order is always that of the enumeration).
std::string record_format_names(bool with_auto = true);
std::string byte_order_names(bool with_auto = true);

// ---- The sample setting

// The test driver's epoch, model time, IMC setting and start set of
// reference positions, which go with the sample record (sample_record()).
// Times are minutes on the record's own scale.
constexpr double SAMPLE_EPOCH = 20557830.0;
constexpr double SAMPLE_TIME = SAMPLE_EPOCH + 20.0;
constexpr std::int32_t SAMPLE_IMC = 1;
constexpr ScanReference SAMPLE_SCAN_REFERENCE = {4, 3068, 2, 3068, 4, 1402, 2, 1402};

// The model of the sample setting (with IMC given).
Model sample_model(std::int32_t imc = SAMPLE_IMC);

} // namespace geonav

#endif
