// The grid product: the description of a navigated grid's variables, their
// types and attributes, and the file's global attributes, from which every
// front end makes its product (the tool's NetCDF file, the Python package's
// xarray Dataset), so that they carry the same names, types and meanings.
//
// Two grids exist. The image grid (line x pixel) holds the latitude and
// longitude at which each line and pixel sees the earth; the geographic grid
// (latitude x longitude) holds the line and pixel at which the instrument
// sees each point. Each has two coordinate variables over its two
// dimensions, two single-precision data variables over both (NaN where there
// is no result) and a status over both (0 a result, 1 none).
//
// The description is data: a front end defines every variable in the order
// given, by its type, dimensions and attributes, and fills it by its role.
#ifndef GEONAV_GRID_SCHEMA_H
#define GEONAV_GRID_SCHEMA_H

#include "model.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace geonav {

// Types of the product's values and numeric attributes.
enum class GridType { Float32, Float64, Int8, Int32 };

// An attribute: text, or one or more numbers of TYPE.
struct GridAttribute {
  std::string name;
  bool is_text = true;
  std::string text;
  GridType type = GridType::Int32;
  std::vector<double> numbers; // each exact in TYPE
};

// What a variable holds, and so how a writer fills it.
enum class GridRole {
  Rows,     // the coordinate values of the first dimension
  Columns,  // the coordinate values of the second dimension
  First,    // latitude (image grid) or line (geographic grid)
  Second,   // longitude or pixel
  Status,   // 0 a result, 1 none (on a scan timeline's geographic grid also 2, 3)
  ScanTime, // the scan time of each row's line (image grid on a scan timeline)
};

struct GridVariable {
  std::string name;
  GridType type;
  std::vector<std::string> dimensions; // names, first dimension first
  GridRole role;
  std::vector<GridAttribute> attributes; // _FillValue among them where there is one
};

// What a grid is made from, for its global attributes.
struct GridOrigin {
  bool geographic = false; // latitude x longitude to line/pixel
  std::int32_t instrument = 1;
  std::int32_t flip = 1;
  double time = 0.0;
  double epoch = 0.0;
  std::int32_t imc = 1;
  ScanReference scan_reference{};
  std::string record;  // the record's file, or what else it came from
  std::string source;  // the program and its version
  std::string history; // how the grid was asked for
  // The scan timeline the lines were navigated on (its description), and
  // the file it was read from; empty: every line at `time`.
  std::string timeline;
  std::string timeline_file;
};

struct GridSchema {
  std::string rows, columns; // dimension names
  std::vector<GridVariable> variables;
  std::vector<GridAttribute> global;
};

GridSchema grid_schema(const GridOrigin &origin);

// How the variables over both dimensions are stored: chunks of whole rows
// (of at most GRID_CHUNK_COLUMNS values; wider rows are split) and about
// GRID_CHUNK_POINTS points, compressed by shuffle and deflate at
// GRID_DEFLATE_LEVEL unless the product is asked for uncompressed.
constexpr std::size_t GRID_CHUNK_POINTS = std::size_t{1} << 17;
constexpr std::size_t GRID_CHUNK_COLUMNS = std::size_t{1} << 20;
constexpr int GRID_DEFLATE_LEVEL = 4;

struct GridChunk {
  std::size_t rows, columns;
  std::size_t points() const { return rows * columns; }
};
// The chunk of a grid of NROWS x NCOLUMNS values: never beyond the grid.
GridChunk grid_chunk(std::size_t nrows, std::size_t ncolumns);

// The product's values of N navigated points of the image grid, in place:
// LAT and LON from radians to degrees in single (units.h's degrees_single),
// NaN where ISTAT is not 0; STATUS 0 where ISTAT is 0, else 1.
void grid_product_ll(std::size_t N, float *LAT, float *LON, const std::int32_t *ISTAT,
                     std::int8_t *STATUS);
// The same for the geographic grid: LINE and PIXEL kept, NaN where ISTAT is
// not 0. On a scan TIMELINE the status is the timeline's (0 seen, 1 not
// seen, 2 seen by two swaths, with the earlier-scanned one's line and pixel,
// 3 seen by no swath consistently), and lines and pixels are kept for 0 and 2.
void grid_product_lp(std::size_t N, float *LINE, float *PIXEL, const std::int32_t *ISTAT,
                     std::int8_t *STATUS, bool timeline = false);

} // namespace geonav

#endif
