// Images onto maps: an image on the instrument's line/pixel grid resampled
// onto an output grid of latitude/longitude or of any map projection, one
// pass over the output cells.
//
// For each output cell the grid gives the cell centre's latitude and
// longitude; the inverse navigation (an InverseNavigator, such as a model's
// bulk latitude/longitude -> line/pixel call) gives the fractional line and
// pixel at which the instrument sees it; the image is sampled there.
//
//   const geonav::Model m = ...;
//   geonav::ModelInverse nav(m, 1, 1);                    // instrument 1, flip 1
//   geonav::LatLonGrid grid({-150, -50, -50, 50}, 2000, 2000);
//   geonav::SourceImage img = geonav::image_view(data, 3945, 7670, -1.0f, 1, 1, 4, 4);
//   std::vector<float> out(2000 * 2000);
//   geonav::remap(img, nav, grid, {geonav::RemapMethod::Nearest}, out.data());
//
//   geonav::TimelineInverse scanned(timeline_navigator, 1, 1);   // each line at its time
//   geonav::remap(img, scanned, grid, {geonav::RemapMethod::Nearest}, out.data());
//
// Source image: row i, column j of the array holds line FIRST_LINE + i *
// LINE_STEP and pixel FIRST_PIXEL + j * PIXEL_STEP (a grid that `geonav grid`
// or a subsampled read gives). The sample of row i covers the lines within
// half a step of its own, and likewise for columns.
//
// Methods:
//   Nearest   the sample whose area contains the cell's line/pixel: row
//             floor(u + 1/2) for u = (LINE - FIRST_LINE) / LINE_STEP, column
//             likewise. A line/pixel exactly half-way between two samples
//             belongs to the one with the larger line (pixel) number.
//   Bilinear  weights from the same u and v: rows floor(u) and floor(u) + 1
//             with weights 1 - a and a for a = u - floor(u), columns
//             likewise; the value (1 - a) ((1 - b) s00 + b s01) + a ((1 - b)
//             s10 + b s11) in double. A neighbour whose weight is 0 is not
//             read, so a cell that falls on a sample row or column needs only
//             that row or column. Integer types are rounded to nearest (ties
//             to even) and clamped to the type's range.
//
// Fill: a cell gets the image's fill value where the instrument does not see
// it, where the grid has no location for it (a projection's point off its
// domain), where its line/pixel falls outside the image, or where the sample
// it takes (nearest) or one it needs (bilinear) is missing: equal to the fill
// value, or NaN for a floating-point image.
//
// Time: ModelInverse navigates every cell with the model of one time;
// TimelineInverse with the model of the swath that saw the cell, so that an
// image whose lines were scanned over many minutes is placed line by line.
//
// Threads and progress as the bulk calls have them (bulk.h): output rows are
// handed out to BulkOptions::threads workers, progress is reported after
// each completed row, BulkOptions::exact is passed on to the inverse
// navigation. The result does not depend on the thread count.
#ifndef GEONAV_REMAP_H
#define GEONAV_REMAP_H

#include "bulk.h"
#include "model.h"
#include "timeline_navigator.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace geonav {

// Arguments that cannot be remapped: the message says what is wrong.
class RemapError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// ---- Source image -------------------------------------------------------

enum class SampleType : int {
  Int8,
  UInt8,
  Int16,
  UInt16,
  Int32,
  UInt32,
  Int64,
  UInt64,
  Float32,
  Float64
};

std::size_t sample_size(SampleType type);
const char *sample_type_name(SampleType type); // "int8", ..., "float64"

template <class T> constexpr SampleType sample_type_of();
template <> constexpr SampleType sample_type_of<std::int8_t>() { return SampleType::Int8; }
template <> constexpr SampleType sample_type_of<std::uint8_t>() { return SampleType::UInt8; }
template <> constexpr SampleType sample_type_of<std::int16_t>() { return SampleType::Int16; }
template <> constexpr SampleType sample_type_of<std::uint16_t>() { return SampleType::UInt16; }
template <> constexpr SampleType sample_type_of<std::int32_t>() { return SampleType::Int32; }
template <> constexpr SampleType sample_type_of<std::uint32_t>() { return SampleType::UInt32; }
template <> constexpr SampleType sample_type_of<std::int64_t>() { return SampleType::Int64; }
template <> constexpr SampleType sample_type_of<std::uint64_t>() { return SampleType::UInt64; }
template <> constexpr SampleType sample_type_of<float>() { return SampleType::Float32; }
template <> constexpr SampleType sample_type_of<double>() { return SampleType::Float64; }

struct SourceImage {
  SampleType type = SampleType::Float32;
  const void *data = nullptr; // lines x pixels samples of `type`, row by row
  std::size_t lines = 0, pixels = 0;
  std::size_t row_stride = 0; // samples from one row to the next; 0: pixels
  double first_line = 1.0, first_pixel = 1.0;
  double line_step = 1.0, pixel_step = 1.0;
  // The fill value, one sample of `type` (set_fill).
  alignas(8) unsigned char fill[8] = {};
};

// Sets the fill value from a number, which must be a value of the image's
// type (RemapError otherwise: "fill value 3.5 is not a value of int16").
void set_fill(SourceImage &image, double value);
// The fill value as a number (exact except for 64-bit integers beyond 2^53).
double fill_value(const SourceImage &image);

template <class T>
SourceImage image_view(const T *data, std::size_t lines, std::size_t pixels, T fill,
                       double first_line = 1.0, double first_pixel = 1.0, double line_step = 1.0,
                       double pixel_step = 1.0) {
  SourceImage s;
  s.type = sample_type_of<T>();
  s.data = data;
  s.lines = lines;
  s.pixels = pixels;
  s.first_line = first_line;
  s.first_pixel = first_pixel;
  s.line_step = line_step;
  s.pixel_step = pixel_step;
  std::memcpy(s.fill, &fill, sizeof(T));
  return s;
}

// ---- Inverse navigation -------------------------------------------------

// Latitude/longitude to line/pixel for many points, in the shape of the bulk
// call bulk_ll_to_lp: radians in, fractional line and pixel out, status 0
// where the instrument sees the point. The remap calls it from several
// threads at once, each time with threads = 1 and without progress, so an
// implementation must allow concurrent calls. A navigator that knows when
// each line was scanned (a scan timeline) plugs in here.
class InverseNavigator {
public:
  virtual ~InverseNavigator() = default;
  virtual BulkResult ll_to_lp(std::size_t N, const float *LAT, const float *LON, float *LINE,
                              float *PIXEL, std::int32_t *ISTAT,
                              const BulkOptions &options) const = 0;
};

// One model, one instrument and flip: bulk_ll_to_lp on the fast path (or
// exact with BulkOptions::exact). The model must outlive it.
class ModelInverse final : public InverseNavigator {
public:
  ModelInverse(const Model &model, std::int32_t INSTR, std::int32_t IFLIP);
  BulkResult ll_to_lp(std::size_t N, const float *LAT, const float *LON, float *LINE, float *PIXEL,
                      std::int32_t *ISTAT, const BulkOptions &options) const override;

private:
  const Model &model_;
  std::int32_t instr_, iflip_;
};

// A scan timeline, one instrument and flip: each cell sampled from the swath
// that sees it. bulk_ll_to_lp on the timeline solves each point for its
// swath (timeline_navigator.h); the line and pixel are then bit for bit that
// swath's model's. Statuses as the remap reads them:
//   TIMELINE_SEEN        status 0, the swath's line/pixel
//   TIMELINE_SEEN_TWICE  status 0, the line/pixel of the swath scanned first
//                        (the one the timeline returns): the image holds the
//                        ground twice, and the earlier look is taken
//   TIMELINE_NOT_SEEN    kept (1): filled
//   TIMELINE_NO_SWATH    kept (3): filled; the image has a gap there
// A timeline of one swath that holds every line gives the single-time
// remap of that swath's model exactly. INSTR must be the timeline's
// instrument (RemapError otherwise). The timeline must outlive it.
class TimelineInverse final : public InverseNavigator {
public:
  TimelineInverse(const TimelineNavigator &timeline, std::int32_t INSTR, std::int32_t IFLIP);
  BulkResult ll_to_lp(std::size_t N, const float *LAT, const float *LON, float *LINE, float *PIXEL,
                      std::int32_t *ISTAT, const BulkOptions &options) const override;

private:
  const TimelineNavigator &timeline_;
  std::int32_t instr_, iflip_;
};

// Any callable of the bulk call's shape, such as a lambda around another
// navigator's bulk call:
//   geonav::FunctionInverse nav([&](std::size_t N, const float *LAT, ...) {
//     return bulk_ll_to_lp(other_model, 1, 1, N, LAT, LON, LINE, PIXEL, ISTAT, options);
//   });
using BulkLlToLp =
    std::function<BulkResult(std::size_t N, const float *LAT, const float *LON, float *LINE,
                             float *PIXEL, std::int32_t *ISTAT, const BulkOptions &options)>;
class FunctionInverse final : public InverseNavigator {
public:
  explicit FunctionInverse(BulkLlToLp call) : call_(std::move(call)) {}
  BulkResult ll_to_lp(std::size_t N, const float *LAT, const float *LON, float *LINE, float *PIXEL,
                      std::int32_t *ISTAT, const BulkOptions &options) const override {
    return call_(N, LAT, LON, LINE, PIXEL, ISTAT, options);
  }

private:
  BulkLlToLp call_;
};

// ---- Output grids -------------------------------------------------------

// A regular grid in some coordinates x (east) and y (north): the extent is
// that of the cells' outer edges, rows run from the top (YMAX) down and
// columns from XMIN; the cell (r, c) has its centre at
//   x = XMIN + (c + 1/2) (XMAX - XMIN) / COLUMNS,
//   y = YMAX - (r + 1/2) (YMAX - YMIN) / ROWS,
// as in a GeoTIFF's geotransform and a pyresample area's extent.
struct GridExtent {
  double xmin = 0.0, ymin = 0.0, xmax = 0.0, ymax = 0.0;
};

class MapGrid {
public:
  virtual ~MapGrid() = default;
  const GridExtent &extent() const { return extent_; }
  std::size_t rows() const { return rows_; }
  std::size_t columns() const { return columns_; }
  double x(std::size_t c) const {
    return extent_.xmin + (static_cast<double>(c) + 0.5) * (extent_.xmax - extent_.xmin) /
                              static_cast<double>(columns_);
  }
  double y(std::size_t r) const {
    return extent_.ymax - (static_cast<double>(r) + 0.5) * (extent_.ymax - extent_.ymin) /
                              static_cast<double>(rows_);
  }

  // Locates cells of one row for one worker thread (it may hold state of its
  // own, such as a PROJ context).
  class Locator {
  public:
    virtual ~Locator() = default;
    // Cells (row, column + k), k < n: latitude and longitude in radians of
    // single precision (the library's conversion of degrees), and valid[k]
    // 0 where the cell has no location.
    virtual void locate(std::size_t row, std::size_t column, std::size_t n, float *LAT, float *LON,
                        unsigned char *valid) = 0;
  };
  virtual std::unique_ptr<Locator> locator() const = 0;

protected:
  // Checks the extent (finite, XMIN < XMAX, YMIN < YMAX) and the shape (at
  // least one cell; RemapError otherwise).
  MapGrid(const GridExtent &extent, std::size_t rows, std::size_t columns);

private:
  GridExtent extent_;
  std::size_t rows_, columns_;
};

// A regular latitude/longitude grid: x is the longitude and y the latitude,
// in degrees. Latitudes lie within -90 to 90; a longitude is reduced to
// [-180, 180) exactly before it becomes radians, so grids across the
// antimeridian (XMAX beyond 180) work.
class LatLonGrid final : public MapGrid {
public:
  LatLonGrid(const GridExtent &degrees, std::size_t rows, std::size_t columns);
  std::unique_ptr<Locator> locator() const override;

private:
  std::vector<float> lon_; // per column, radians
};

// ---- Remap --------------------------------------------------------------

enum class RemapMethod { Nearest, Bilinear };

struct RemapOptions {
  RemapMethod method = RemapMethod::Nearest;
  // Throw RemapError when no cell of the window is seen by the instrument
  // (an extent it does not see at all). Off for the tiles of a larger grid,
  // some of which lie wholly off the disk.
  bool require_seen = true;
};

// A part of the output grid: ROWS x COLUMNS cells from (ROW, COLUMN); ROWS or
// COLUMNS 0 stands for the rest of the grid.
struct GridWindow {
  std::size_t row = 0, column = 0, rows = 0, columns = 0;
};

struct RemapStats {
  std::size_t cells = 0;  // cells of the window
  std::size_t seen = 0;   // cells the instrument sees
  std::size_t filled = 0; // cells given the fill value
};

// Resamples IMAGE onto the window of GRID and writes it to OUT: rows x
// columns samples of the image's type, row by row. Throws RemapError for
// arguments that cannot be remapped (null data, a window beyond the grid,
// steps that are not positive and finite, ...) and, with require_seen, when
// the instrument sees no cell; OUT is then left in an unspecified state.
RemapStats remap(const SourceImage &image, const InverseNavigator &nav, const MapGrid &grid,
                 const RemapOptions &remap_options, void *out, const GridWindow &window = {},
                 const BulkOptions &options = {});

} // namespace geonav

#endif
