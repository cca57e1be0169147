// The grid product's description and values; see grid_schema.h.
#include "grid_schema.h"

#include "timeline_navigator.h"
#include "units.h"

#include <algorithm>
#include <limits>

namespace geonav {

namespace {

GridAttribute text(const char *name, std::string value) {
  GridAttribute a;
  a.name = name;
  a.text = std::move(value);
  return a;
}

// Values are passed as doubles whatever the type, which holds every 32-bit integer exactly; the
// type argument records how they are to be stored.
GridAttribute numbers(const char *name, GridType type, std::vector<double> values) {
  GridAttribute a;
  a.name = name;
  a.is_text = false;
  a.type = type;
  a.numbers = std::move(values);
  return a;
}

// This is the NaN that grid_product_ll and grid_product_lp put at points without a result. Its
// type must equal that of the variable carrying it, so the Float64 scan_time builds its own.
GridAttribute fill_nan() {
  return numbers("_FillValue", GridType::Float32, {std::numeric_limits<double>::quiet_NaN()});
}

// Attributes of a latitude or longitude, coordinate or data.
std::vector<GridAttribute> geographic(bool latitude) {
  // Only what coordinates and data have in common stands here; the caller adds an axis for a
  // coordinate or a fill value for data.
  return {text("standard_name", latitude ? "latitude" : "longitude"),
          text("long_name", latitude ? "geodetic latitude" : "longitude"),
          text("units", latitude ? "degrees_north" : "degrees_east")};
}

} // namespace

// The variables are pushed in a fixed order: the row coordinate, the column coordinate, the two
// data variables, status and, for an image grid with a timeline, scan_time. A geographic grid has
// latitude and longitude as coordinates and line and pixel as data; an image grid swaps the two
// pairs.
GridSchema grid_schema(const GridOrigin &o) {
  GridSchema s;
  s.rows = o.geographic ? "latitude" : "line";
  s.columns = o.geographic ? "longitude" : "pixel";
  const std::vector<std::string> rows{s.rows}, columns{s.columns}, both{s.rows, s.columns};

  if (o.geographic) {
    std::vector<GridAttribute> lat = geographic(true), lon = geographic(false);
    lat.push_back(text("axis", "Y"));
    lon.push_back(text("axis", "X"));
    s.variables.push_back({"latitude", GridType::Float64, rows, GridRole::Rows, lat});
    s.variables.push_back({"longitude", GridType::Float64, columns, GridRole::Columns, lon});
    auto image = [](const char *what) {
      return std::vector<GridAttribute>{
          text("long_name",
               std::string("image ") + what + " number at which the instrument sees the point"),
          text("units", "1")};
    };
    s.variables.push_back({"line", GridType::Float32, both, GridRole::First, image("line")});
    s.variables.push_back({"pixel", GridType::Float32, both, GridRole::Second, image("pixel")});
    // Indices 2 and 3 are the line and pixel just pushed, so this depends on the order of the
    // pushes above. The coordinates get no fill value, since CF allows no missing values in them.
    for (int i : {2, 3})
      s.variables[i].attributes.insert(s.variables[i].attributes.begin(), fill_nan());
  } else {
    s.variables.push_back(
        {"line",
         GridType::Float32,
         rows,
         GridRole::Rows,
         {text("long_name", "image line number"), text("units", "1"), text("axis", "Y")}});
    s.variables.push_back(
        {"pixel",
         GridType::Float32,
         columns,
         GridRole::Columns,
         {text("long_name", "image pixel number"), text("units", "1"), text("axis", "X")}});
    // Here latitude and longitude are data over both dimensions, so they take a fill value in
    // place of an axis.
    std::vector<GridAttribute> lat = geographic(true), lon = geographic(false);
    lat.insert(lat.begin(), fill_nan());
    lon.insert(lon.begin(), fill_nan());
    s.variables.push_back({"latitude", GridType::Float32, both, GridRole::First, lat});
    s.variables.push_back({"longitude", GridType::Float32, both, GridRole::Second, lon});
  }
  // A non-empty timeline text is what selects the timeline form throughout this function.
  const bool timeline = !o.timeline.empty();
  // The values and the words of flag_meanings pair up by position, and must match the STATUS that
  // the grid_product functions write: 0 for a result, 1 for none.
  std::vector<GridAttribute> status = {
      text("long_name", o.geographic
                            ? "0 where the instrument sees the point, 1 where it does not"
                            : "0 where the line of sight meets the earth, 1 where it misses it"),
      numbers("flag_values", GridType::Int8, {0, 1}),
      text("flag_meanings", o.geographic ? "seen not_seen" : "located missed")};
  // Only the geographic grid needs four values, because a point on the earth may be seen by
  // several swaths, while a line and pixel belong to one. grid_product_lp passes these codes
  // through unchanged when its timeline flag is set.
  if (timeline && o.geographic)
    status = {text("long_name", "0 where one swath sees the point, 1 where none does, 2 where two "
                                "swaths see it (the earlier-scanned one's line and pixel), 3 "
                                "where no swath sees it consistently"),
              numbers("flag_values", GridType::Int8, {0, 1, 2, 3}),
              text("flag_meanings", "seen not_seen seen_twice no_swath")};
  // The latitude and longitude of each status value are auxiliary coordinates
  // of the image grid.
  if (!o.geographic)
    status.push_back(
        text("coordinates", timeline ? "latitude longitude scan_time" : "latitude longitude"));
  // Status carries no fill value, as every point gets a code.
  s.variables.push_back({"status", GridType::Int8, both, GridRole::Status, status});
  // Status is not touched by this loop because its coordinates attribute, already set above, names
  // scan_time too; a second attribute of that name would be a duplicate.
  if (timeline && !o.geographic) {
    // each line's scan time: an auxiliary coordinate of the data over the
    // lines and pixels
    for (GridVariable &v : s.variables)
      if (v.role == GridRole::First || v.role == GridRole::Second)
        v.attributes.push_back(text("coordinates", "scan_time"));
    s.variables.push_back(
        {"scan_time",
         GridType::Float64,
         rows,
         GridRole::ScanTime,
         {numbers("_FillValue", GridType::Float64, {std::numeric_limits<double>::quiet_NaN()}),
          text("long_name", "scan time of the line's swath"),
          text("units", "minutes on the record's own time scale"),
          numbers("epoch", GridType::Float64, {o.epoch})}});
  }

  // Widened to double because numbers() takes doubles; the order is the one spelled out in
  // scan_reference_order below.
  const std::vector<double> ref(o.scan_reference.begin(), o.scan_reference.end());
  // A timeline has no single model time, so the timeline attribute takes the place of time, while
  // epoch is written in both cases.
  s.global = {
      text("Conventions", "CF-1.8"),
      text("title", o.geographic ? "image line and pixel of a latitude/longitude grid"
                                 : "latitude and longitude of an image line/pixel grid"),
      text("source", o.source),
      text("history", o.history),
      text("record", o.record),
      timeline ? text("timeline", o.timeline) : numbers("time", GridType::Float64, {o.time}),
      numbers("epoch", GridType::Float64, {o.epoch}),
      text("time_units", "minutes on the record's own time scale"),
      numbers("imc", GridType::Int32, {static_cast<double>(o.imc)}),
      numbers("instrument", GridType::Int32, {static_cast<double>(o.instrument)}),
      numbers("flip", GridType::Int32, {static_cast<double>(o.flip)}),
      numbers("scan_reference", GridType::Int32, ref),
      text("scan_reference_order", "ICY1 INCY1 ICX1 INCX1 ICY2 INCY2 ICX2 INCX2"),
  };
  if (!o.timeline_file.empty())
    s.global.push_back(text("timeline_file", o.timeline_file));
  return s;
}

// Columns are settled first, and rows then take what the point budget leaves. The division rounds
// down, so a chunk stays within GRID_CHUNK_POINTS unless the quotient is 0 and is raised to one
// row. The outer limits of 1 keep the divisor above zero and give an empty grid a chunk of 1 by 1.
GridChunk grid_chunk(std::size_t nrows, std::size_t ncolumns) {
  GridChunk c;
  c.columns = std::max<std::size_t>(1, std::min(ncolumns, GRID_CHUNK_COLUMNS));
  c.rows = std::max<std::size_t>(
      1, std::min(nrows, std::max<std::size_t>(1, GRID_CHUNK_POINTS / c.columns)));
  return c;
}

// Works in place, turning radians into degrees, so it must run just once on a given block: a
// second pass would scale the values again.
void grid_product_ll(std::size_t N, float *LAT, float *LON, const std::int32_t *ISTAT,
                     std::int8_t *STATUS) {
  constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
  for (std::size_t k = 0; k < N; ++k) {
    // Any nonzero ISTAT counts as a miss: a code of 5 gives NaN in both arrays and a STATUS of 1.
    const bool located = ISTAT[k] == 0;
    LAT[k] = located ? degrees_single(LAT[k]) : NaN;
    LON[k] = located ? degrees_single(LON[k]) : NaN;
    STATUS[k] = located ? 0 : 1;
  }
}

// The line and pixel need no conversion, so seen points keep their values and only the others are
// overwritten with NaN.
void grid_product_lp(std::size_t N, float *LINE, float *PIXEL, const std::int32_t *ISTAT,
                     std::int8_t *STATUS, bool timeline) {
  constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
  for (std::size_t k = 0; k < N; ++k) {
    // With a timeline a nonzero code can still carry a line and pixel, as for a point seen twice,
    // so timeline_seen decides instead of a test against 0.
    const bool seen = timeline ? timeline_seen(ISTAT[k]) : ISTAT[k] == 0;
    if (!seen)
      LINE[k] = PIXEL[k] = NaN;
    // Timeline codes are kept as they are, so 2 stays 2; without a timeline every nonzero code
    // becomes 1, the only other value the schema then declares.
    STATUS[k] = timeline ? static_cast<std::int8_t>(ISTAT[k]) : seen ? 0 : 1;
  }
}

} // namespace geonav
