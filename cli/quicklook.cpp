// geonav quicklook: a PNG picture of what the instrument sees over its whole
// scan range, line 1 at the top and pixel 1 at the left. Each picture pixel
// is the line of sight through its centre; the picture's height is chosen so
// that a picture pixel spans the same scan angle across and down, which
// keeps the disk round whatever the shape of the instrument's pixel.
//
// Rows are navigated in blocks (with one row above and below, which the limb
// and the graticule look at), coloured and written before the next block,
// so memory stays small at any width.
#include "bulk.h"
#include "commands.h"
#include "edge.h"
#include "output_file.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace geonav::cli {

namespace {

using Colour = std::array<unsigned char, 3>;
constexpr Colour SPACE = {0, 0, 0};
constexpr Colour EARTH = {70, 110, 150};
constexpr Colour LIMB = {255, 255, 255};
constexpr Colour GRATICULE = {200, 200, 200};
constexpr Colour SUBSATELLITE = {255, 0, 0};
// Half the length of the arms of the cross at the subsatellite point.
constexpr long CROSS_ARM = 6;
constexpr std::size_t BLOCK_ROWS = 64;

void check(BulkResult result) {
  if (result != BulkResult::OK)
    throw std::logic_error("bulk navigation refused its arguments (" +
                           std::to_string(static_cast<int>(result)) + ")");
}

// The picture's geometry: scan range, size, and the line and pixel number at
// the centre of each picture pixel.
struct Frame {
  double lines, pixels; // scan range, lines and pixels from 1
  std::size_t width, height;
  float line_at(std::size_t y) const {
    return static_cast<float>(0.5 + (static_cast<double>(y) + 0.5) * lines / height);
  }
  float pixel_at(std::size_t x) const {
    return static_cast<float>(0.5 + (static_cast<double>(x) + 0.5) * pixels / width);
  }
  // The picture pixel whose centre is nearest to a line and pixel number.
  long row_of(double line) const { return std::lround((line - 0.5) * height / lines - 0.5); }
  long column_of(double pixel) const { return std::lround((pixel - 0.5) * width / pixels - 0.5); }
};

Frame frame(const Options &o, const Model &m) {
  const std::int32_t I = o.instrument;
  Frame f;
  f.lines = static_cast<double>(scan_lines(I).count);
  f.pixels = static_cast<double>(scan_pixels(I).count);
  f.width = static_cast<std::size_t>(o.width);
  // Scan angle of the whole range down, over that across.
  const double shape =
      f.lines * static_cast<double>(m.inst().NSLINE(I)) / (f.pixels * m.inst().EWPIXL(I));
  f.height = static_cast<std::size_t>(std::max(1.0, std::round(shape * o.width)));
  return f;
}

// Writes the picture row by row, asking `row(y, rgb)` for each; returns an
// empty string or what went wrong. Only trivially destructible objects live
// in this frame, as libpng reports errors by longjmp.
std::string write_png(std::FILE *file, std::size_t width, std::size_t height,
                      const std::function<void(std::size_t, unsigned char *)> &row,
                      unsigned char *rgb) {
  static char message[256];
  message[0] = '\0';
  png_structp png = png_create_write_struct(
      PNG_LIBPNG_VER_STRING, nullptr,
      [](png_structp p, png_const_charp what) {
        std::snprintf(message, sizeof message, "%s", what);
        png_longjmp(p, 1);
      },
      nullptr);
  if (!png)
    return "cannot start the PNG writer";
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return message[0] ? message : "cannot start the PNG writer";
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (std::size_t y = 0; y < height; ++y) {
    row(y, rgb);
    png_write_row(png, rgb);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return {};
}

} // namespace

int run_quicklook(const Options &o, const Model &m, const TimelineNavigator *tl) {
  const std::int32_t INSTR = o.instrument, IFLIP = o.flip;
  const Frame f = frame(o, m);
  const double N = o.graticule;
  const bool wrap_is_line = std::fmod(180.0, N) == 0.0;

  // Where the cross of the subsatellite point goes, if it is seen.
  float sub_line, sub_pixel;
  std::int32_t sub_status;
  m.ll_to_lp(INSTR, IFLIP, m.sublat(), m.sublon(), sub_line, sub_pixel, sub_status);
  if (tl != nullptr) {
    // on a timeline, where the swath that sees it puts it
    tl->ll_to_lp(INSTR, IFLIP, m.sublat(), m.sublon(), sub_line, sub_pixel, sub_status);
    sub_status = timeline_seen(sub_status) ? 0 : 1;
  }
  const long sub_y = sub_status == 0 ? f.row_of(sub_line) : -1000;
  const long sub_x = sub_status == 0 ? f.column_of(sub_pixel) : -1000;

  std::vector<float> pixels(f.width), lines(BLOCK_ROWS + 2);
  for (std::size_t x = 0; x < f.width; ++x)
    pixels[x] = f.pixel_at(x);
  const std::size_t window = (BLOCK_ROWS + 2) * f.width;
  std::vector<float> lat(window), lon(window);
  std::vector<std::int32_t> istat(window);
  std::size_t window_first = 0, window_rows = 0; // rows held: [first, first + rows)
  const BulkOptions bulk = bulk_options(o);

  // Navigates the block of rows from y on, with one row on either side.
  auto navigate = [&](std::size_t y) {
    window_first = y == 0 ? 0 : y - 1;
    const std::size_t end = std::min(f.height, y + BLOCK_ROWS + 1);
    window_rows = end - window_first;
    for (std::size_t i = 0; i < window_rows; ++i)
      lines[i] = f.line_at(window_first + i);
    if (tl != nullptr)
      check(bulk_grid_lp_to_ll(*tl, INSTR, IFLIP, window_rows, lines.data(), f.width, pixels.data(),
                               lat.data(), lon.data(), istat.data(), bulk));
    else
      check(bulk_grid_lp_to_ll(m, INSTR, IFLIP, window_rows, lines.data(), f.width, pixels.data(),
                               lat.data(), lon.data(), istat.data(), bulk));
    // Degrees, for the graticule.
    for (std::size_t k = 0; k < window_rows * f.width; ++k)
      if (istat[k] == 0) {
        lat[k] = static_cast<float>(degrees(lat[k]));
        lon[k] = static_cast<float>(degrees(lon[k]));
      }
  };
  auto index = [&](std::size_t y, std::size_t x) { return (y - window_first) * f.width + x; };
  auto on_earth = [&](std::size_t y, std::size_t x) { return istat[index(y, x)] == 0; };
  // A graticule line runs between two neighbouring earth pixels.
  auto crosses = [&](std::size_t a, std::size_t b) {
    if (std::floor(lat[a] / N) != std::floor(lat[b] / N))
      return true;
    if (std::fabs(lon[a] - lon[b]) > 180.0f)
      return wrap_is_line; // across the 180th meridian
    return std::floor(lon[a] / N) != std::floor(lon[b] / N);
  };

  auto row = [&](std::size_t y, unsigned char *rgb) {
    if (y % BLOCK_ROWS == 0)
      navigate(y);
    for (std::size_t x = 0; x < f.width; ++x) {
      Colour c = SPACE;
      if (on_earth(y, x)) {
        c = EARTH;
        const std::size_t k = index(y, x);
        const bool limb =
            (x > 0 && !on_earth(y, x - 1)) || (x + 1 < f.width && !on_earth(y, x + 1)) ||
            (y > 0 && !on_earth(y - 1, x)) || (y + 1 < f.height && !on_earth(y + 1, x));
        if (limb)
          c = LIMB;
        else if ((x + 1 < f.width && crosses(k, index(y, x + 1))) ||
                 (y + 1 < f.height && crosses(k, index(y + 1, x))))
          c = GRATICULE;
      }
      const long dx = static_cast<long>(x) - sub_x, dy = static_cast<long>(y) - sub_y;
      if ((dx == 0 && std::labs(dy) <= CROSS_ARM) || (dy == 0 && std::labs(dx) <= CROSS_ARM))
        c = SUBSATELLITE;
      std::memcpy(rgb + 3 * x, c.data(), 3);
    }
  };

  try {
    OutputFile file(o.output_path, o.builtin_record ? "" : o.record_path);
    std::FILE *out = ::fdopen(file.release(), "wb");
    if (!out)
      throw FileError(o.output_path + ": cannot write: " + std::strerror(errno));
    std::vector<unsigned char> rgb(3 * f.width);
    std::string failure = write_png(out, f.width, f.height, row, rgb.data());
    const bool flushed = std::fflush(out) == 0 && !std::ferror(out);
    const int err = errno;
    const bool closed = std::fclose(out) == 0;
    if (failure.empty() && (!flushed || !closed))
      failure = std::strerror(err);
    if (!failure.empty())
      throw FileError(o.output_path + ": cannot write: " + failure);
    file.commit();
  } catch (const FileError &e) {
    std::fprintf(stderr, "geonav: %s\n", e.what());
    return 2;
  }
  return 0;
}

} // namespace geonav::cli
