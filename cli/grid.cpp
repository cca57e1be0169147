// geonav grid: a line x pixel grid navigated to latitude/longitude (or a
// latitude x longitude grid to line/pixel) and written to a NetCDF-4 file
// with CF attributes.
//
// The grid is worked through in blocks of at most BLOCK_POINTS points, whole
// NetCDF chunks of rows at a time: each block is navigated by one bulk call
// over the worker threads, written, and its memory used again for the next
// one. Memory therefore does not grow with the grid; it is the block's
// arrays (13 bytes a point) plus the library's chunk caches, which are set
// small, as every chunk is written whole in one go.
#include "bulk.h"
#include "columns.h"
#include "commands.h"
#include "edge.h"
#include "output_file.h"

#include <netcdf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

namespace geonav::cli {

namespace {

constexpr std::size_t BLOCK_POINTS = std::size_t{1} << 20;
// Points in one NetCDF chunk (1 MB of float32), and the chunk cache of a
// variable.
constexpr std::size_t CHUNK_POINTS = std::size_t{1} << 18;
constexpr std::size_t CHUNK_CACHE_BYTES = std::size_t{2} << 20;
constexpr int DEFLATE_LEVEL = 4;

constexpr float NaNf = std::numeric_limits<float>::quiet_NaN();

// A NetCDF call that failed, with the library's reason.
struct NcFailure {
  int status;
};

void nc(int status) {
  if (status != NC_NOERR)
    throw NcFailure{status};
}

void put_text(int ncid, int var, const char *name, const std::string &value) {
  nc(nc_put_att_text(ncid, var, name, value.size(), value.c_str()));
}

// Rows and columns of one block, and of one NetCDF chunk.
struct Tiling {
  std::size_t chunk_rows, block_rows, columns;
};

Tiling tiling(std::size_t nlines, std::size_t npixels) {
  Tiling t;
  t.columns = std::min(npixels, BLOCK_POINTS);
  // A chunk may not reach beyond the grid.
  t.chunk_rows = std::min(nlines, std::max<std::size_t>(1, CHUNK_POINTS / t.columns));
  t.block_rows = t.chunk_rows * std::max<std::size_t>(1, BLOCK_POINTS / (t.chunk_rows * t.columns));
  return t;
}

// A progress line on standard error, updated when the whole percentage
// changes.
class Progress {
public:
  Progress(bool on, std::size_t total) : on_(on), total_(total), tty_(::isatty(2) == 1) {}
  void update(std::size_t done) {
    if (!on_)
      return;
    const int percent = static_cast<int>(100.0 * static_cast<double>(done) /
                                         static_cast<double>(std::max<std::size_t>(total_, 1)));
    if (percent == shown_)
      return;
    shown_ = percent;
    std::fprintf(stderr, "%sgeonav grid: %3d%% of %zu points%s", tty_ ? "\r" : "", percent, total_,
                 tty_ ? "" : "\n");
    if (tty_ && done == total_)
      std::fputc('\n', stderr);
  }

private:
  bool on_;
  std::size_t total_;
  bool tty_;
  int shown_ = -1;
};

struct GridFile {
  int ncid = -1;
  int rows_var = -1, columns_var = -1; // coordinate variables
  int first_var = -1, second_var = -1; // latitude, longitude or line, pixel
  int status_var = -1;
  int scan_time_var = -1; // with a timeline
};

// Defines a 2-D data variable over (rows, columns), chunked by rows and
// compressed as asked.
int define_data(int ncid, const char *name, nc_type type, const int dims[2], const Tiling &t,
                bool compression) {
  int var;
  nc(nc_def_var(ncid, name, type, 2, dims, &var));
  const std::size_t chunk[2] = {t.chunk_rows, t.columns};
  nc(nc_def_var_chunking(ncid, var, NC_CHUNKED, chunk));
  if (compression)
    nc(nc_def_var_deflate(ncid, var, 1, 1, DEFLATE_LEVEL));
  nc(nc_set_var_chunk_cache(ncid, var, CHUNK_CACHE_BYTES, 7, 1.0f));
  return var;
}

// ---- The scan timeline in the grid file (geonav grid --line-times ...) ----
//
// Kept apart from the rest of the file's definition, so that it moves with
// the grid writer as a whole: the scan time of each line as a variable over
// `line` (minutes on the record's scale, NaN for a line no swath holds, the
// epoch as an attribute), the timeline named in the global attributes in
// place of the single model time, and the timeline's statuses of a
// latitude/longitude grid.
void define_timeline(GridFile &f, const Options &o, const TimelineNavigator &tl, int row_dim) {
  const int ncid = f.ncid;
  const int G = NC_GLOBAL;
  nc(nc_del_att(ncid, G, "time"));
  put_text(ncid, G, "timeline", tl.timeline().description());
  if (!o.line_times_path.empty())
    put_text(ncid, G, "timeline_file", o.line_times_path);
  if (o.to_pixel) {
    // line and pixel from the model of the swath that sees the point
    put_text(ncid, f.status_var, "long_name",
             "0 where one swath sees the point, 1 where none does, 2 where two swaths see it "
             "(the earlier-scanned one's line and pixel), 3 where no swath sees it consistently");
    const signed char flags[4] = {0, 1, 2, 3};
    nc(nc_put_att_schar(ncid, f.status_var, "flag_values", NC_BYTE, 4, flags));
    put_text(ncid, f.status_var, "flag_meanings", "seen not_seen seen_twice no_swath");
    return;
  }
  nc(nc_def_var(ncid, "scan_time", NC_DOUBLE, 1, &row_dim, &f.scan_time_var));
  put_text(ncid, f.scan_time_var, "long_name", "scan time of the line's swath");
  put_text(ncid, f.scan_time_var, "units", "minutes on the record's own time scale");
  nc(nc_put_att_double(ncid, f.scan_time_var, "epoch", NC_DOUBLE, 1, &o.epoch));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  nc(nc_put_att_double(ncid, f.scan_time_var, "_FillValue", NC_DOUBLE, 1, &nan));
}

// The scan times of the grid's lines [r0, r0 + R).
void write_scan_time(const GridFile &f, const TimelineNavigator &tl, const float *lines,
                     std::size_t r0, std::size_t R) {
  if (f.scan_time_var < 0)
    return;
  std::vector<double> times(R);
  for (std::size_t i = 0; i < R; ++i)
    times[i] = tl.timeline().time_of(lines[i]);
  nc(nc_put_vara_double(f.ncid, f.scan_time_var, &r0, &R, times.data()));
}

void define_file(GridFile &f, const Options &o, std::size_t nrows, std::size_t ncols,
                 const Tiling &t, const TimelineNavigator *tl) {
  const int ncid = f.ncid;
  const char *row_name = o.to_pixel ? "latitude" : "line";
  const char *column_name = o.to_pixel ? "longitude" : "pixel";
  int dims[2];
  nc(nc_def_dim(ncid, row_name, nrows, &dims[0]));
  nc(nc_def_dim(ncid, column_name, ncols, &dims[1]));
  const nc_type coordinate_type = o.to_pixel ? NC_DOUBLE : NC_FLOAT;
  nc(nc_def_var(ncid, row_name, coordinate_type, 1, &dims[0], &f.rows_var));
  nc(nc_def_var(ncid, column_name, coordinate_type, 1, &dims[1], &f.columns_var));

  auto image_axis = [&](int var, const char *long_name) {
    put_text(ncid, var, "long_name", long_name);
    put_text(ncid, var, "units", "1");
  };
  auto geographic = [&](int var, bool latitude) {
    put_text(ncid, var, "standard_name", latitude ? "latitude" : "longitude");
    put_text(ncid, var, "long_name", latitude ? "geodetic latitude" : "longitude");
    put_text(ncid, var, "units", latitude ? "degrees_north" : "degrees_east");
  };
  auto fill_nan = [&](int var) {
    nc(nc_put_att_float(ncid, var, "_FillValue", NC_FLOAT, 1, &NaNf));
  };

  if (o.to_pixel) {
    geographic(f.rows_var, true);
    geographic(f.columns_var, false);
    f.first_var = define_data(ncid, "line", NC_FLOAT, dims, t, o.compression);
    f.second_var = define_data(ncid, "pixel", NC_FLOAT, dims, t, o.compression);
    image_axis(f.first_var, "image line number at which the instrument sees the point");
    image_axis(f.second_var, "image pixel number at which the instrument sees the point");
    fill_nan(f.first_var);
    fill_nan(f.second_var);
  } else {
    image_axis(f.rows_var, "image line number");
    image_axis(f.columns_var, "image pixel number");
    f.first_var = define_data(ncid, "latitude", NC_FLOAT, dims, t, o.compression);
    f.second_var = define_data(ncid, "longitude", NC_FLOAT, dims, t, o.compression);
    geographic(f.first_var, true);
    geographic(f.second_var, false);
    fill_nan(f.first_var);
    fill_nan(f.second_var);
  }
  f.status_var = define_data(ncid, "status", NC_BYTE, dims, t, o.compression);
  put_text(ncid, f.status_var, "long_name",
           o.to_pixel ? "0 where the instrument sees the point, 1 where it does not"
                      : "0 where the line of sight meets the earth, 1 where it misses it");
  const signed char flags[2] = {0, 1};
  nc(nc_put_att_schar(ncid, f.status_var, "flag_values", NC_BYTE, 2, flags));
  put_text(ncid, f.status_var, "flag_meanings", o.to_pixel ? "seen not_seen" : "located missed");

  // What the grid was made from.
  const int G = NC_GLOBAL;
  put_text(ncid, G, "Conventions", "CF-1.8");
  put_text(ncid, G, "title",
           o.to_pixel ? "image line and pixel of a latitude/longitude grid"
                      : "latitude and longitude of an image line/pixel grid");
  put_text(ncid, G, "source", version_text().substr(0, version_text().size() - 1));
  std::string history = "geonav";
  for (const std::string &a : o.command_line)
    history += " " + a;
  put_text(ncid, G, "history", history);
  put_text(ncid, G, "record", o.builtin_record ? "built-in record" : o.record_path);
  nc(nc_put_att_double(ncid, G, "time", NC_DOUBLE, 1, &o.time));
  nc(nc_put_att_double(ncid, G, "epoch", NC_DOUBLE, 1, &o.epoch));
  put_text(ncid, G, "time_units", "minutes on the record's own time scale");
  nc(nc_put_att_int(ncid, G, "imc", NC_INT, 1, &o.imc));
  nc(nc_put_att_int(ncid, G, "instrument", NC_INT, 1, &o.instrument));
  nc(nc_put_att_int(ncid, G, "flip", NC_INT, 1, &o.flip));
  nc(nc_put_att_int(ncid, G, "scan_reference", NC_INT, 8, o.scan_reference.data()));
  put_text(ncid, G, "scan_reference_order", "ICY1 INCY1 ICX1 INCX1 ICY2 INCY2 ICX2 INCX2");
  if (tl != nullptr)
    define_timeline(f, o, *tl, dims[0]);
  nc(nc_enddef(ncid));
}

void check(BulkResult result) {
  if (result != BulkResult::OK)
    throw std::logic_error("bulk navigation refused its arguments (" +
                           std::to_string(static_cast<int>(result)) + ")");
}

void write_grid(GridFile &f, const Options &o, const Model &m, const Axis &rows,
                const Axis &columns, const Tiling &t, const TimelineNavigator *tl) {
  const std::int32_t INSTR = o.instrument, IFLIP = o.flip;
  const std::size_t nrows = rows.count, ncols = columns.count;
  const std::size_t block = t.block_rows * t.columns;
  std::vector<float> first(block), second(block);
  std::vector<std::int32_t> istat(block);
  std::vector<signed char> status(block);
  // Inputs of a block: line and pixel numbers, or a latitude/longitude point
  // each in radians.
  std::vector<float> row_values(t.block_rows), column_values(t.columns);
  std::vector<float> lat_in, lon_in;
  std::vector<double> row_degrees(t.block_rows), column_degrees(t.columns);
  if (o.to_pixel) {
    lat_in.resize(block);
    lon_in.resize(block);
  }
  const BulkOptions bulk = bulk_options(o);
  Progress progress(o.progress.value_or(::isatty(2) == 1), nrows * ncols);
  std::size_t done = 0;
  progress.update(0);

  for (std::size_t r0 = 0; r0 < nrows; r0 += t.block_rows) {
    const std::size_t R = std::min(t.block_rows, nrows - r0);
    for (std::size_t i = 0; i < R; ++i) {
      row_degrees[i] = rows.at(r0 + i);
      row_values[i] = o.to_pixel ? radians(row_degrees[i]) : static_cast<float>(row_degrees[i]);
    }
    for (std::size_t c0 = 0; c0 < ncols; c0 += t.columns) {
      const std::size_t C = std::min(t.columns, ncols - c0);
      for (std::size_t j = 0; j < C; ++j) {
        column_degrees[j] = columns.at(c0 + j);
        column_values[j] = o.to_pixel ? longitude_radians(column_degrees[j])
                                      : static_cast<float>(column_degrees[j]);
      }
      const std::size_t n = R * C;
      if (o.to_pixel) {
        for (std::size_t i = 0; i < R; ++i)
          for (std::size_t j = 0; j < C; ++j) {
            lat_in[i * C + j] = row_values[i];
            lon_in[i * C + j] = column_values[j];
          }
        if (tl != nullptr)
          check(bulk_ll_to_lp(*tl, INSTR, IFLIP, n, lat_in.data(), lon_in.data(), first.data(),
                              second.data(), istat.data(), bulk));
        else
          check(bulk_ll_to_lp(m, INSTR, IFLIP, n, lat_in.data(), lon_in.data(), first.data(),
                              second.data(), istat.data(), bulk));
        for (std::size_t k = 0; k < n; ++k)
          if (tl != nullptr ? !timeline_seen(istat[k]) : istat[k] != 0)
            first[k] = second[k] = NaNf;
      } else {
        if (tl != nullptr)
          check(bulk_grid_lp_to_ll(*tl, INSTR, IFLIP, R, row_values.data(), C, column_values.data(),
                                   first.data(), second.data(), istat.data(), bulk));
        else
          check(bulk_grid_lp_to_ll(m, INSTR, IFLIP, R, row_values.data(), C, column_values.data(),
                                   first.data(), second.data(), istat.data(), bulk));
        for (std::size_t k = 0; k < n; ++k) {
          const bool located = istat[k] == 0;
          first[k] = located ? degrees_single(first[k]) : NaNf;
          second[k] = located ? degrees_single(second[k]) : NaNf;
        }
      }
      // a timeline's four statuses of a point (define_timeline), else 0 or 1
      const bool timeline_statuses = tl != nullptr && o.to_pixel;
      for (std::size_t k = 0; k < n; ++k)
        status[k] = timeline_statuses ? static_cast<signed char>(istat[k]) : istat[k] == 0 ? 0 : 1;

      const std::size_t start[2] = {r0, c0}, count[2] = {R, C};
      nc(nc_put_vara_float(f.ncid, f.first_var, start, count, first.data()));
      nc(nc_put_vara_float(f.ncid, f.second_var, start, count, second.data()));
      nc(nc_put_vara_schar(f.ncid, f.status_var, start, count, status.data()));
      if (r0 == 0) {
        if (o.to_pixel)
          nc(nc_put_vara_double(f.ncid, f.columns_var, &c0, &C, column_degrees.data()));
        else
          nc(nc_put_vara_float(f.ncid, f.columns_var, &c0, &C, column_values.data()));
      }
      done += n;
      progress.update(done);
    }
    if (o.to_pixel)
      nc(nc_put_vara_double(f.ncid, f.rows_var, &r0, &R, row_degrees.data()));
    else
      nc(nc_put_vara_float(f.ncid, f.rows_var, &r0, &R, row_values.data()));
    if (tl != nullptr)
      write_scan_time(f, *tl, row_values.data(), r0, R);
  }
}

} // namespace

int run_grid(const Options &o, const Model &m, const TimelineNavigator *tl) {
  const Axis rows = o.to_pixel ? o.lats : o.lines.value_or(scan_lines(o.instrument));
  const Axis columns = o.to_pixel ? o.lons : o.pixels.value_or(scan_pixels(o.instrument));
  const Tiling t = tiling(rows.count, columns.count);
  try {
    OutputFile file(o.output_path, o.builtin_record ? "" : o.record_path);
    // The NetCDF library opens the file by its name itself.
    ::close(file.release());
    GridFile f;
    try {
      nc(nc_create(file.temporary_path().c_str(), NC_NETCDF4 | NC_CLOBBER, &f.ncid));
      define_file(f, o, rows.count, columns.count, t, tl);
      write_grid(f, o, m, rows, columns, t, tl);
      const int ncid = f.ncid;
      f.ncid = -1;
      nc(nc_close(ncid));
    } catch (const NcFailure &e) {
      if (f.ncid >= 0)
        nc_close(f.ncid);
      std::fprintf(stderr, "geonav: %s: cannot write: %s\n", o.output_path.c_str(),
                   nc_strerror(e.status));
      return 2;
    }
    file.commit();
  } catch (const FileError &e) {
    std::fprintf(stderr, "geonav: %s\n", e.what());
    return 2;
  }
  return 0;
}

} // namespace geonav::cli
