// Remap of an image on the instrument's line/pixel grid onto an output grid:
// output rows handed out to worker threads; in each row, chunks of cells
// located by the grid, navigated to line/pixel by the inverse navigation, and
// sampled.
#include "remap.h"

#include "edge.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>

namespace geonav {

namespace {

// Cells located and navigated at a time by one worker.
constexpr std::size_t CHUNK_CELLS = 1024;

// For floating types a NaN sample counts as missing whatever the fill is. The isnan test also
// makes a NaN fill work, because NaN == NaN is false.
template <class T> bool is_missing(T s, T fill) {
  if constexpr (std::is_floating_point_v<T>)
    return std::isnan(s) || s == fill;
  else
    return s == fill;
}

// A bilinear value in double stored in T: integers rounded to nearest, ties
// to even, and clamped to the type's range.
template <class T> T store(double v) {
  if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(v);
  } else {
    // With the default rounding mode 2.5 becomes 2 and 3.5 becomes 4.
    const double r = std::nearbyint(v);
    constexpr double lo = static_cast<double>(std::numeric_limits<T>::lowest());
    // The largest double not above the type's maximum (2^63 - 1 and 2^64 - 1
    // are not doubles; their nearest double is one above the maximum).
    constexpr double hi = sizeof(T) < 8         ? static_cast<double>(std::numeric_limits<T>::max())
                          : std::is_signed_v<T> ? 0x1p63
                                                : 0x1p64;
    // The clamp comes before the cast because converting an out-of-range double to an integer type
    // is undefined. The upper test is >= since for 64-bit types hi itself is already one too
    // large.
    if (r <= lo)
      return std::numeric_limits<T>::lowest();
    if (r >= hi)
      return std::numeric_limits<T>::max();
    return static_cast<T>(r);
  }
}

// The samples of one chunk of cells: LINE, PIXEL, ISTAT and VALID from the
// location and navigation, OUT the chunk's output samples. Returns the cells
// filled.
template <class T>
std::size_t sample(const SourceImage &img, RemapMethod method, std::size_t n, const float *LINE,
                   const float *PIXEL, const std::int32_t *ISTAT, const unsigned char *valid,
                   T *out) {
  const T *data = static_cast<const T *>(img.data);
  T fill;
  // The fill is kept as raw bytes of the sample type, so it is copied out rather than read through
  // a cast pointer.
  std::memcpy(&fill, img.fill, sizeof(T));
  // The stride counts samples, not bytes; 0 means that the rows follow each other without a gap.
  const std::size_t stride = img.row_stride != 0 ? img.row_stride : img.pixels;
  const double L = static_cast<double>(img.lines), P = static_cast<double>(img.pixels);
  std::size_t filled = 0;
  for (std::size_t k = 0; k < n; ++k) {
    T value = fill;
    // Only status 0 is sampled. TimelineInverse turns TIMELINE_SEEN_TWICE into 0 beforehand, so
    // those cells are sampled too.
    if (valid[k] && ISTAT[k] == 0) {
      const double u = (static_cast<double>(LINE[k]) - img.first_line) / img.line_step;
      const double v = (static_cast<double>(PIXEL[k]) - img.first_pixel) / img.pixel_step;
      if (method == RemapMethod::Nearest) {
        // Halves go up, so u = 1.5 takes row 2. A row index is accepted for u from -0.5 up to, but
        // not including, L - 0.5: half a sample beyond the first and last rows.
        const double i = std::floor(u + 0.5), j = std::floor(v + 0.5);
        // The bounds are tested on the doubles, before the casts to size_t, because a negative or
        // huge index could not be converted. A NaN fails the comparisons and leaves the cell at
        // the fill.
        if (i >= 0.0 && i < L && j >= 0.0 && j < P) {
          const T s = data[static_cast<std::size_t>(i) * stride + static_cast<std::size_t>(j)];
          if (!is_missing(s, fill))
            value = s;
        }
      } else {
        // Bilinear sampling has no half-sample border as Nearest has: u must lie between 0 and L -
        // 1. At u = L - 1 exactly, a is 0 and i1 stays on the last row, so the cell is still
        // sampled; at L - 0.5 it is filled.
        const double i0 = std::floor(u), j0 = std::floor(v);
        const double a = u - i0, b = v - j0;
        // Rows and columns needed: the second only with a weight above 0.
        const double i1 = a > 0.0 ? i0 + 1.0 : i0, j1 = b > 0.0 ? j0 + 1.0 : j0;
        if (i0 >= 0.0 && i1 < L && j0 >= 0.0 && j1 < P) {
          const T *r0 = data + static_cast<std::size_t>(i0) * stride;
          const T *r1 = data + static_cast<std::size_t>(i1) * stride;
          const std::size_t c0 = static_cast<std::size_t>(j0), c1 = static_cast<std::size_t>(j1);
          const T s00 = r0[c0], s01 = r0[c1], s10 = r1[c0], s11 = r1[c1];
          // One missing neighbour makes the whole cell missing. With a zero weight the second row
          // or column is the first one again, so a neighbour that does not contribute cannot void
          // the cell.
          if (!is_missing(s00, fill) && !is_missing(s01, fill) && !is_missing(s10, fill) &&
              !is_missing(s11, fill)) {
            // 64-bit integer samples beyond 2^53 are weighted as their nearest double
            const double d00 = static_cast<double>(s00);
            // A term with zero weight is set to 0.0 instead of being read, because 0 times an
            // infinite sample would be NaN and spoil the sum.
            const double d01 = b > 0.0 ? static_cast<double>(s01) : 0.0;
            const double d10 = a > 0.0 ? static_cast<double>(s10) : 0.0;
            const double d11 = a > 0.0 && b > 0.0 ? static_cast<double>(s11) : 0.0;
            // Interpolates along the pixels in both rows, then between the rows. For s00 = 10, s01
            // = 20, s10 = 30, s11 = 40 with b = 0.5 and a = 0.25, top is 15, bottom is 35 and the
            // value is 20.
            const double top = (1.0 - b) * d00 + b * d01;
            const double bottom = (1.0 - b) * d10 + b * d11;
            value = store<T>((1.0 - a) * top + a * bottom);
          }
        }
      }
    }
    // The count goes by the value written, not by the branch taken, so it agrees with what a
    // reader of the output finds missing.
    if (is_missing(value, fill))
      ++filled;
    out[k] = value;
  }
  return filled;
}

// Turns the run-time sample type into the template argument of sample(). The image data and OUT
// are both taken as arrays of that type, so the output has the image's type.
std::size_t sample_chunk(const SourceImage &img, RemapMethod method, std::size_t n,
                         const float *LINE, const float *PIXEL, const std::int32_t *ISTAT,
                         const unsigned char *valid, void *out) {
  switch (img.type) {
  case SampleType::Int8:
    return sample(img, method, n, LINE, PIXEL, ISTAT, valid, static_cast<std::int8_t *>(out));
  case SampleType::UInt8:
    return sample(img, method, n, LINE, PIXEL, ISTAT, valid, static_cast<std::uint8_t *>(out));
  case SampleType::Int16:
    return sample(img, method, n, LINE, PIXEL, ISTAT, valid, static_cast<std::int16_t *>(out));
  case SampleType::UInt16:
    return sample(img, method, n, LINE, PIXEL, ISTAT, valid, static_cast<std::uint16_t *>(out));
  case SampleType::Int32:
    return sample(img, method, n, LINE, PIXEL, ISTAT, valid, static_cast<std::int32_t *>(out));
  case SampleType::UInt32:
    return sample(img, method, n, LINE, PIXEL, ISTAT, valid, static_cast<std::uint32_t *>(out));
  case SampleType::Int64:
    return sample(img, method, n, LINE, PIXEL, ISTAT, valid, static_cast<std::int64_t *>(out));
  case SampleType::UInt64:
    return sample(img, method, n, LINE, PIXEL, ISTAT, valid, static_cast<std::uint64_t *>(out));
  case SampleType::Float32:
    return sample(img, method, n, LINE, PIXEL, ISTAT, valid, static_cast<float *>(out));
  case SampleType::Float64:
    return sample(img, method, n, LINE, PIXEL, ISTAT, valid, static_cast<double *>(out));
  }
  // Not reached from remap(), which refuses unknown types with valid_type() before any worker
  // starts.
  return 0;
}

// Holds only while the enumerators run consecutively from Int8 to Float64; sample_type_name() also
// uses the value as an index into its table and needs the same order.
bool valid_type(SampleType t) {
  return static_cast<int>(t) >= static_cast<int>(SampleType::Int8) &&
         static_cast<int>(t) <= static_cast<int>(SampleType::Float64);
}

// Formats a number for error messages, so that 0.1 appears as 0.1 and not as 0.10000000000000001.
// Seventeen digits always read back as the same double, so the loop ends with an exact form at the
// latest there.
std::string shortest(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  // The shortest of the %.Ng forms that reads back as v.
  for (int p = 1; p <= 17; ++p) {
    std::snprintf(buf, sizeof buf, "%.*g", p, v);
    // NaN never compares equal to itself, so it needs its own test to end the loop.
    if (std::strtod(buf, nullptr) == v || std::isnan(v))
      break;
  }
  return buf;
}

// Stores V as the image's fill only if T holds it exactly; otherwise returns false and leaves the
// fill bytes as they were.
template <class T> bool store_fill(SourceImage &img, double v) {
  T t;
  if constexpr (std::is_floating_point_v<T>) {
    t = static_cast<T>(v);
    // The value must survive the trip through T: for float, -999.0 passes, but 0.1 is refused
    // because its nearest float is a different double. NaN is let through explicitly, as it would
    // fail the comparison.
    if (!std::isnan(v) && static_cast<double>(t) != v)
      return false;
  } else {
    constexpr double lo = static_cast<double>(std::numeric_limits<T>::lowest());
    constexpr double hi = sizeof(T) < 8         ? static_cast<double>(std::numeric_limits<T>::max())
                          : std::is_signed_v<T> ? 0x1p63
                                                : 0x1p64;
    // Accepts whole numbers within the type's range. For uint8 the bound is v < 256, so 255
    // passes, 256 fails the range and 255.5 fails the trunc test. For 64-bit types hi is already
    // one above the maximum, so nothing is added. NaN fails the range test.
    if (!(v >= lo && v < hi + (sizeof(T) < 8 ? 1.0 : 0.0)) || std::trunc(v) != v)
      return false;
    t = static_cast<T>(v);
  }
  std::memcpy(img.fill, &t, sizeof(T));
  return true;
}

template <class T> double read_fill(const SourceImage &img) {
  T t;
  std::memcpy(&t, img.fill, sizeof(T));
  // A 64-bit integer fill beyond 2^53 may come back rounded to the nearest double.
  return static_cast<double>(t);
}

} // namespace

// Bytes per sample, by which remap() places each chunk in the output array; 0 for an unknown type.
std::size_t sample_size(SampleType type) {
  switch (type) {
  case SampleType::Int8:
  case SampleType::UInt8:
    return 1;
  case SampleType::Int16:
  case SampleType::UInt16:
    return 2;
  case SampleType::Int32:
  case SampleType::UInt32:
  case SampleType::Float32:
    return 4;
  case SampleType::Int64:
  case SampleType::UInt64:
  case SampleType::Float64:
    return 8;
  }
  return 0;
}

const char *sample_type_name(SampleType type) {
  static const char *const names[] = {"int8",   "uint8", "int16",  "uint16",  "int32",
                                      "uint32", "int64", "uint64", "float32", "float64"};
  return valid_type(type) ? names[static_cast<int>(type)] : "unknown type";
}

void set_fill(SourceImage &img, double v) {
  // An unknown sample type matches no case, so ok stays false and the call throws as for an
  // unsuitable value.
  bool ok = false;
  switch (img.type) {
  case SampleType::Int8:
    ok = store_fill<std::int8_t>(img, v);
    break;
  case SampleType::UInt8:
    ok = store_fill<std::uint8_t>(img, v);
    break;
  case SampleType::Int16:
    ok = store_fill<std::int16_t>(img, v);
    break;
  case SampleType::UInt16:
    ok = store_fill<std::uint16_t>(img, v);
    break;
  case SampleType::Int32:
    ok = store_fill<std::int32_t>(img, v);
    break;
  case SampleType::UInt32:
    ok = store_fill<std::uint32_t>(img, v);
    break;
  case SampleType::Int64:
    ok = store_fill<std::int64_t>(img, v);
    break;
  case SampleType::UInt64:
    ok = store_fill<std::uint64_t>(img, v);
    break;
  case SampleType::Float32:
    ok = store_fill<float>(img, v);
    break;
  case SampleType::Float64:
    ok = store_fill<double>(img, v);
    break;
  }
  if (!ok)
    throw RemapError("fill value " + shortest(v) + " is not a value of " +
                     sample_type_name(img.type));
}

double fill_value(const SourceImage &img) {
  switch (img.type) {
  case SampleType::Int8:
    return read_fill<std::int8_t>(img);
  case SampleType::UInt8:
    return read_fill<std::uint8_t>(img);
  case SampleType::Int16:
    return read_fill<std::int16_t>(img);
  case SampleType::UInt16:
    return read_fill<std::uint16_t>(img);
  case SampleType::Int32:
    return read_fill<std::int32_t>(img);
  case SampleType::UInt32:
    return read_fill<std::uint32_t>(img);
  case SampleType::Int64:
    return read_fill<std::int64_t>(img);
  case SampleType::UInt64:
    return read_fill<std::uint64_t>(img);
  case SampleType::Float32:
    return read_fill<float>(img);
  case SampleType::Float64:
    return read_fill<double>(img);
  }
  // An unknown type gives 0.0 here, whereas set_fill() throws for it.
  return 0.0;
}

ModelInverse::ModelInverse(const Model &model, std::int32_t INSTR, std::int32_t IFLIP)
    : model_(model), instr_(INSTR), iflip_(IFLIP) {
  // Checked once at construction, so that a wrong instrument is reported before a remap starts.
  if (INSTR != 1 && INSTR != 2)
    throw RemapError("instrument " + std::to_string(INSTR) + " is neither 1 nor 2");
}

BulkResult ModelInverse::ll_to_lp(std::size_t N, const float *LAT, const float *LON, float *LINE,
                                  float *PIXEL, std::int32_t *ISTAT,
                                  const BulkOptions &options) const {
  return bulk_ll_to_lp(model_, instr_, iflip_, N, LAT, LON, LINE, PIXEL, ISTAT, options);
}

TimelineInverse::TimelineInverse(const TimelineNavigator &timeline, std::int32_t INSTR,
                                 std::int32_t IFLIP)
    : timeline_(timeline), instr_(INSTR), iflip_(IFLIP) {
  if (INSTR != 1 && INSTR != 2)
    throw RemapError("instrument " + std::to_string(INSTR) + " is neither 1 nor 2");
  // A timeline's swaths are laid out in the lines of one instrument, so points of the other cannot
  // be looked up in it.
  if (INSTR != timeline.instrument())
    throw RemapError("instrument " + std::to_string(INSTR) +
                     " is not the timeline's: its lines are of instrument " +
                     std::to_string(timeline.instrument()));
}

BulkResult TimelineInverse::ll_to_lp(std::size_t N, const float *LAT, const float *LON, float *LINE,
                                     float *PIXEL, std::int32_t *ISTAT,
                                     const BulkOptions &options) const {
  const BulkResult r =
      bulk_ll_to_lp(timeline_, instr_, iflip_, N, LAT, LON, LINE, PIXEL, ISTAT, options);
  // The samplers and the seen count know only status 0 as seen. A point seen twice has a valid
  // line and pixel, those of the swath scanned first, so statuses 0, 2, 3, 1 become 0, 0, 3, 1.
  if (r == BulkResult::OK)
    for (std::size_t k = 0; k < N; ++k)
      if (ISTAT[k] == TIMELINE_SEEN_TWICE)
        ISTAT[k] = 0;
  return r;
}

MapGrid::MapGrid(const GridExtent &e, std::size_t rows, std::size_t columns)
    : extent_(e), rows_(rows), columns_(columns) {
  if (!std::isfinite(e.xmin) || !std::isfinite(e.xmax) || !std::isfinite(e.ymin) ||
      !std::isfinite(e.ymax))
    throw RemapError("the grid's extent is not finite");
  // Equal bounds are refused as well as reversed ones.
  if (!(e.xmin < e.xmax) || !(e.ymin < e.ymax))
    throw RemapError("the grid's extent is empty: XMIN " + shortest(e.xmin) + ", XMAX " +
                     shortest(e.xmax) + ", YMIN " + shortest(e.ymin) + ", YMAX " +
                     shortest(e.ymax) + " (XMIN < XMAX and YMIN < YMAX are needed)");
  // Must precede the next check, which divides by columns.
  if (rows == 0 || columns == 0)
    throw RemapError("the grid has no cells (" + std::to_string(rows) + " rows, " +
                     std::to_string(columns) + " columns)");
  // Dividing instead of multiplying keeps the test itself from overflowing. Afterwards rows *
  // columns fits in size_t, for windows of the grid too.
  if (rows > PTRDIFF_MAX / columns)
    throw RemapError("the grid has more cells than memory can hold");
}

namespace {

// Locates cells without a projection: a row has one latitude, and the longitudes come from the
// grid's table, so every cell is valid. It holds references to the grid and its table and must not
// outlive them.
class LatLonLocator final : public MapGrid::Locator {
public:
  LatLonLocator(const MapGrid &grid, const std::vector<float> &lon) : grid_(grid), lon_(lon) {}
  void locate(std::size_t row, std::size_t column, std::size_t n, float *LAT, float *LON,
              unsigned char *valid) override {
    const float lat = radians(grid_.y(row));
    for (std::size_t k = 0; k < n; ++k) {
      LAT[k] = lat;
      LON[k] = lon_[column + k];
      valid[k] = 1;
    }
  }

private:
  const MapGrid &grid_;
  const std::vector<float> &lon_;
};

} // namespace

LatLonGrid::LatLonGrid(const GridExtent &e, std::size_t rows, std::size_t columns)
    : MapGrid(e, rows, columns) {
  // The base constructor has already refused infinite, NaN and reversed bounds, so checking the
  // two outer ends is enough.
  if (e.ymin < -90.0 || e.ymax > 90.0)
    throw RemapError("the latitudes of the grid run from " + shortest(e.ymin) + " to " +
                     shortest(e.ymax) + " degrees, beyond -90 to 90");
  if (std::fabs(e.xmin) > 1e6 || std::fabs(e.xmax) > 1e6)
    throw RemapError("the longitudes of the grid lie beyond 1e6 degrees");
  // The longitudes are the same in every row, so they are converted once here and shared read-only
  // by all locators.
  lon_.resize(columns);
  for (std::size_t c = 0; c < columns; ++c)
    lon_[c] = longitude_radians(x(c));
}

std::unique_ptr<MapGrid::Locator> LatLonGrid::locator() const {
  return std::make_unique<LatLonLocator>(*this, lon_);
}

// Checks everything first, then lets the workers take rows one at a time until none is left. OUT
// holds the window only, row after row without gaps, in the image's sample type. An error found by
// the checks leaves OUT untouched; one raised after the work does not.
RemapStats remap(const SourceImage &img, const InverseNavigator &nav, const MapGrid &grid,
                 const RemapOptions &ro, void *out, const GridWindow &window,
                 const BulkOptions &options) {
  // Checks of the image and the window.
  if (!valid_type(img.type))
    throw RemapError("the image's sample type is not known");
  if (img.lines == 0 || img.pixels == 0)
    throw RemapError("the image is empty (" + std::to_string(img.lines) + " lines, " +
                     std::to_string(img.pixels) + " pixels)");
  if (img.data == nullptr)
    throw RemapError("the image has no data");
  // A shorter stride would make neighbouring rows overlap.
  if (img.row_stride != 0 && img.row_stride < img.pixels)
    throw RemapError("the image's row stride is less than its width");
  for (double s : {img.line_step, img.pixel_step})
    if (!(s > 0.0) || !std::isfinite(s))
      throw RemapError("the image's line and pixel steps must be positive and finite, not " +
                       shortest(s));
  if (!std::isfinite(img.first_line) || !std::isfinite(img.first_pixel))
    throw RemapError("the image's first line and pixel must be finite");
  if (ro.method != RemapMethod::Nearest && ro.method != RemapMethod::Bilinear)
    throw RemapError("unknown remap method");
  GridWindow w = window;
  // Must come before the subtractions below, which would wrap around for a start beyond the grid.
  if (w.row >= grid.rows() || w.column >= grid.columns())
    throw RemapError("the window starts beyond the grid");
  // Zero means the rest of the grid: in a grid of 1080 rows, a window starting at row 1000 gets
  // 80.
  if (w.rows == 0)
    w.rows = grid.rows() - w.row;
  if (w.columns == 0)
    w.columns = grid.columns() - w.column;
  // Compared with what remains rather than by adding start and size, as that sum could wrap
  // around.
  if (w.rows > grid.rows() - w.row || w.columns > grid.columns() - w.column)
    throw RemapError("the window reaches beyond the grid");
  if (out == nullptr)
    throw RemapError("no output array");

  const std::size_t size = sample_size(img.type);
  unsigned char *const base = static_cast<unsigned char *>(out);
  std::atomic<std::size_t> next{0}, seen{0}, filled{0};
  std::atomic<int> failure{static_cast<int>(BulkResult::OK)};
  std::mutex lock;
  std::size_t done = 0;
  // The rows are already spread over the workers, so each navigation call stays in its worker's
  // thread. The caller's progress function is not handed on; it is called below, per output row.
  BulkOptions inner;
  inner.threads = 1;
  inner.exact = options.exact;

  // Each worker's locator and scratch arrays, made here in the calling
  // thread, so that a failure to make one is reported before any work.
  struct Worker {
    std::unique_ptr<MapGrid::Locator> locator;
    std::vector<float> lat, lon, line, pixel;
    std::vector<std::int32_t> istat;
    std::vector<unsigned char> valid;
  };
  // At least one thread is needed: workers[0] belongs to the calling thread, and threads - 1
  // helpers are started.
  const unsigned threads = bulk_thread_count(options.threads, w.rows);
  std::vector<Worker> workers(threads);
  for (Worker &k : workers) {
    k.locator = grid.locator();
    for (auto *v : {&k.lat, &k.lon, &k.line, &k.pixel})
      v->resize(CHUNK_CELLS);
    k.istat.resize(CHUNK_CELLS);
    k.valid.resize(CHUNK_CELLS);
  }

  auto work = [&](Worker &k) {
    std::size_t my_seen = 0, my_filled = 0;
    // Each fetch_add hands out a different row, so no two workers write the same output. Relaxed
    // order suffices because the counter guards no other data; the joins make the results visible
    // to the calling thread.
    for (std::size_t r; (r = next.fetch_add(1, std::memory_order_relaxed)) < w.rows;) {
      for (std::size_t c = 0; c < w.columns; c += CHUNK_CELLS) {
        // The last chunk of a row may be shorter: 2500 columns are done as 1024, 1024 and 452.
        const std::size_t n = std::min(CHUNK_CELLS, w.columns - c);
        // The locator is given positions in the whole grid, while the output offset below is
        // counted from the window's corner.
        k.locator->locate(w.row + r, w.column + c, n, k.lat.data(), k.lon.data(), k.valid.data());
        // A cell without a location is navigated at (0, 0) and filled.
        for (std::size_t q = 0; q < n; ++q)
          if (!k.valid[q])
            k.lat[q] = k.lon[q] = 0.0f;
        const BulkResult res = nav.ll_to_lp(n, k.lat.data(), k.lon.data(), k.line.data(),
                                            k.pixel.data(), k.istat.data(), inner);
        if (res != BulkResult::OK) {
          failure.store(static_cast<int>(res));
          // Moves the counter past the last row, so the other workers stop once they finish the
          // row in hand.
          next.store(w.rows);
          break;
        }
        // Counts cells the instrument sees, whether or not the image covers them. A cell can
        // therefore be both seen and filled.
        for (std::size_t q = 0; q < n; ++q)
          my_seen += k.valid[q] && k.istat[q] == 0;
        my_filled += sample_chunk(img, ro.method, n, k.line.data(), k.pixel.data(), k.istat.data(),
                                  k.valid.data(), base + (r * w.columns + c) * size);
      }
      if (options.progress) {
        // The lock keeps calls of the progress function from overlapping and makes DONE rise by
        // one each time. The function may run in any worker's thread, and the other workers wait
        // for it when they finish a row.
        std::lock_guard<std::mutex> guard(lock);
        ++done;
        options.progress(done, w.rows, options.user);
      }
    }
    // Totals are gathered locally and added once per worker, which spares the shared counters an
    // update per chunk.
    seen += my_seen;
    filled += my_filled;
  };

  std::vector<std::thread> helpers;
  try {
    helpers.reserve(threads - 1);
    // Starts at 1 because workers[0] is left to the calling thread.
    for (unsigned t = 1; t < threads; ++t)
      helpers.emplace_back(work, std::ref(workers[t]));
  } catch (const std::system_error &) {
    // Fewer helpers; the calling thread works through the rest.
  }
  work(workers[0]);
  // The helpers use this function's local variables by reference, so they must have ended before
  // the totals are read or the function returns.
  for (std::thread &t : helpers)
    t.join();

  if (failure.load() != static_cast<int>(BulkResult::OK))
    throw RemapError("the inverse navigation refused its arguments (" +
                     std::to_string(failure.load()) + ")");
  RemapStats stats{w.rows * w.columns, seen.load(), filled.load()};
  // Tested only after the work, when OUT has already been written; with no cell seen it holds
  // nothing but the fill.
  if (ro.require_seen && stats.seen == 0)
    throw RemapError("the instrument sees no cell of the output grid: its extent lies off the "
                     "earth's disk as the instrument sees it");
  return stats;
}

} // namespace geonav
