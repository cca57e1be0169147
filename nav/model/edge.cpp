// The rules between a user's values and the routines': messages, names and
// the sample model (edge.h).
#include "edge.h"

#include <charconv>

namespace geonav {

// The text comes without an exponent sign convention or precision of its own: to_chars with no
// precision picks the fewest digits that read back as the same double, independent of locale. It
// writes no terminating NUL, so the string is built from the range up to the returned end; 64
// characters exceed the longest such text.
std::string shortest_text(double value) {
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

std::string latitude_error(std::string_view value) {
  return "latitude " + std::string(value) + " is outside -90 to 90 degrees";
}

// POLE is a float, so to_chars gives the shortest digits that identify the single, 1.5707964, not
// the longer digits of the same value held as a double.
std::string latitude_radians_error(std::string_view value) {
  char buffer[32];
  const std::string pole(buffer, std::to_chars(buffer, buffer + sizeof buffer, POLE).ptr);
  return "latitude " + std::string(value) + " rad is outside -" + pole + " to " + pole + " rad";
}

std::string longitude_error(std::string_view value) {
  return "longitude " + std::string(value) + " is beyond 1e6 degrees in magnitude";
}

// Latitude is tested first, so a point with both values out of range reports the latitude alone.
// LAT and LON are left untouched when a message is returned.
std::optional<std::string> latlon_radians(double lat, double lon, float &LAT, float &LON) {
  if (!std::isnan(lat) && !latitude_in_range(lat))
    return latitude_error(shortest_text(lat));
  // NaN fails every comparison, so without the isnan test a missing point would be refused as out
  // of range.
  if (!std::isnan(lon) && !longitude_in_range(lon))
    return longitude_error(shortest_text(lon));
  LAT = radians(lat);
  // A longitude of 190 is reduced to -170 before it becomes radians.
  LON = longitude_radians(lon);
  return std::nullopt;
}

namespace {

// Auto must stay first in both tables: names() leaves it out by starting at index 1. The order
// here is also the order in messages.
constexpr RecordFormat FORMATS[] = {RecordFormat::Auto, RecordFormat::Binary, RecordFormat::Text};
constexpr ByteOrder ORDERS[] = {ByteOrder::Auto, ByteOrder::Native, ByteOrder::Big,
                                ByteOrder::Little};

// "a, b or c" of the names of VALUES, the first left out unless WITH_FIRST.
template <class T, std::size_t N> std::string names(const T (&values)[N], bool with_first) {
  std::string s;
  for (std::size_t i = with_first ? 0 : 1; i < N; ++i) {
    // The separator goes before every name but the first written, and is " or " before the last.
    // FORMATS without its first gives "binary", then " or text".
    if (!s.empty())
      s += i + 1 == N ? " or " : ", ";
    s += name_of(values[i]);
  }
  return s;
}

} // namespace

const char *name_of(RecordFormat format) {
  switch (format) {
  case RecordFormat::Auto:
    return "auto";
  case RecordFormat::Binary:
    return "binary";
  case RecordFormat::Text:
    return "text";
  }
  // Reached only by a value that is none of the enumerators.
  return "";
}

const char *name_of(ByteOrder order) {
  switch (order) {
  case ByteOrder::Auto:
    return "auto";
  case ByteOrder::Native:
    return "native";
  case ByteOrder::Big:
    return "big";
  case ByteOrder::Little:
    return "little";
  }
  return "";
}

// The match is exact and case-sensitive, and takes its spellings from name_of, so the two
// directions cannot disagree.
std::optional<RecordFormat> record_format_of(std::string_view name) {
  for (RecordFormat f : FORMATS)
    if (name == name_of(f))
      return f;
  return std::nullopt;
}

std::optional<ByteOrder> byte_order_of(std::string_view name) {
  for (ByteOrder o : ORDERS)
    if (name == name_of(o))
      return o;
  return std::nullopt;
}

std::string record_format_names(bool with_auto) { return names(FORMATS, with_auto); }

std::string byte_order_names(bool with_auto) { return names(ORDERS, with_auto); }

Model sample_model(std::int32_t imc) {
  return Model::build(sample_record(), SAMPLE_TIME, SAMPLE_EPOCH, imc, SAMPLE_SCAN_REFERENCE);
}

} // namespace geonav
