// Command line of the geonav tool: the subcommand, its options, and the help
// texts that describe them.
#ifndef GEONAV_CLI_OPTIONS_H
#define GEONAV_CLI_OPTIONS_H

#include "edge.h"
#include "record_io.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace geonav::cli {

using geonav::ByteOrder;
using geonav::RecordFormat;

enum class Command {
  None,
  Model,
  ToPixel,
  ToLatlon,
  Detectors,
  Grid,
  Quicklook,
  Record,
  Remap,
  TimeOffsets
};

// Defaults of --builtin-record: the test driver's epoch, model time and start
// set of reference positions, so that --builtin-record alone reproduces the
// driver's setting. A user's record has no default times.
constexpr double DEFAULT_EPOCH = SAMPLE_EPOCH;
constexpr double DEFAULT_TIME = SAMPLE_TIME;
constexpr std::array<std::int32_t, 8> DEFAULT_SCAN_REFERENCE = SAMPLE_SCAN_REFERENCE;
constexpr int DEFAULT_DECIMALS = 6;
constexpr int MAX_DECIMALS = 17;
constexpr int DEFAULT_QUICKLOOK_WIDTH = 1000;
constexpr int MAX_QUICKLOOK_WIDTH = 8192;
constexpr double DEFAULT_GRATICULE = 10.0;

// Values FIRST, FIRST + STEP, ... up to LAST of a grid axis.
struct Axis {
  double first = 0.0;
  double last = 0.0;
  double step = 1.0;
  std::size_t count = 0; // number of values, at least 1
  // Value i; never beyond LAST, which the rounding of i x STEP could pass.
  double at(std::size_t i) const {
    const double v = first + static_cast<double>(i) * step;
    return step > 0 ? (v > last ? last : v) : (v < last ? last : v);
  }
};

// The most values of one grid axis.
constexpr std::size_t MAX_AXIS_VALUES = 100000000;

struct Options {
  Command command = Command::None;
  std::string record_path;
  bool builtin_record = false;
  RecordFormat record_format = RecordFormat::Auto;
  ByteOrder byte_order = ByteOrder::Auto; // of a binary record read
  // record: the form and byte order of the record written
  RecordFormat write_format = RecordFormat::Auto; // Auto: not given
  ByteOrder write_byte_order = ByteOrder::Native;
  double epoch = DEFAULT_EPOCH;
  double time = DEFAULT_TIME;
  std::int32_t imc = SAMPLE_IMC;
  std::int32_t instrument = 1;
  std::int32_t flip = 1;
  std::array<std::int32_t, 8> scan_reference = DEFAULT_SCAN_REFERENCE;
  int decimals = DEFAULT_DECIMALS;
  bool decimals_given = false;
  unsigned threads = 0; // 0: one per core
  bool exact = false;   // bulk calls: exact routines only, no fast path
  bool angles = false;  // to-pixel: also the scan angles and the status
  // Point streams: the input files in order; empty for standard input alone
  // ("-" stands for standard input).
  std::vector<std::string> inputs;
  // grid and quicklook
  std::string output_path;
  std::optional<Axis> lines, pixels; // unset: the instrument's whole scan range
  bool to_pixel = false;             // grid: latitude/longitude grid to line/pixel
  Axis lats{-90.0, 90.0, 0.1, 1801};
  Axis lons{-180.0, 179.9, 0.1, 3600};
  bool compression = true;
  std::optional<bool> progress; // unset: when standard error is a terminal
  int width = DEFAULT_QUICKLOOK_WIDTH;
  double graticule = DEFAULT_GRATICULE;
  std::vector<std::string> command_line; // for the grid file's history
  // remap: the image (the one input file), where it lies in line/pixel, and
  // the output grid
  std::string variable; // of a NetCDF image; empty: the only 2-D one
  int band = 1;         // of a GDAL raster
  std::optional<std::array<double, 2>> image_lines, image_pixels; // FIRST, STEP
  bool disk_mask = false; // remap the instrument's disk instead
  std::string crs = "EPSG:4326";
  std::optional<std::array<double, 4>> extent;     // XMIN, YMIN, XMAX, YMAX
  std::optional<std::array<double, 2>> resolution; // X, Y
  std::optional<std::array<std::size_t, 2>> shape; // ROWS, COLUMNS
  bool bilinear = false;
  std::string output_format; // GTiff, netCDF or PNG; empty: from the file name
  std::optional<double> fill;
  // The scan timeline: a swath table file (--line-times), or a constant-rate
  // scan (--scan-start, --swath-lines, --swath-period, --first-line,
  // --swaths); neither: every line at --time, as before.
  std::string line_times_path;
  std::optional<double> scan_start;
  std::int32_t swath_lines = 0;
  double swath_period = 0.0;
  double first_line = 1.0;
  std::size_t swaths = 0; // 0: up to the end of the instrument's scan range
  bool has_timeline() const { return !line_times_path.empty() || scan_start.has_value(); }
  // Said once on standard error before the run: what is done as asked but
  // may not be what was meant (lines beyond the scan range).
  std::vector<std::string> notices;
};

struct ParseResult {
  enum class Outcome { Run, Help, Error };
  Outcome outcome = Outcome::Error;
  Options options;
  std::string message; // the help or version text, or what is wrong with the command line
};

// Parses argv[1..]: the subcommand first, then its options ("--name VALUE"
// or "--name=VALUE") and, for the point streams, input files. --help or
// --version anywhere asks for the help of the subcommand given (of the tool
// when the first argument is an option), or the version; a first argument
// that is neither a command nor an option is an unknown command all the same.
ParseResult parse_options(const std::vector<std::string> &args);

// The help text of a subcommand, or of the tool for Command::None.
std::string help_text(Command command);
// The short usage lines printed after a command-line error.
std::string usage_text(Command command);
// The text of --version.
std::string version_text();

// Each instrument's whole scan range in lines and pixels: the mirror's 9 N-S
// and 5 E-W scan cycles, rounded up to whole lines and pixels.
Axis scan_lines(std::int32_t instrument);
Axis scan_pixels(std::int32_t instrument);

} // namespace geonav::cli

#endif
