// Command-line parsing and help texts of the geonav tool.
#include "options.h"

#include "columns.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <tuple>

namespace geonav::cli {

namespace {

// Which options a subcommand takes.
enum Opt : unsigned {
  O_RECORD = 1u << 0, // --record, --record-format, --builtin-record
  O_MODEL = 1u << 1,  // --epoch, --time, --minutes-after-epoch, --imc
  O_SCAN = 1u << 2,   // --scan-reference
  O_INSTR = 1u << 3,  // --instrument
  O_FLIP = 1u << 4,   // --flip
  O_THREADS = 1u << 5,
  O_ANGLES = 1u << 6,
  O_DECIMALS = 1u << 7,
  O_INPUTS = 1u << 8,    // input file arguments
  O_OUTPUT = 1u << 9,    // --output
  O_GRID = 1u << 10,     // --lines, --pixels, --to-pixel, --lats, --lons, --no-compression
  O_PROGRESS = 1u << 11, // --progress, --no-progress
  O_PICTURE = 1u << 12,  // --width, --graticule
  O_WRITE = 1u << 13,    // --format, --byte-order and --record-byte-order of record
  O_REMAP = 1u << 14,    // the image and the output grid of remap
  O_TIMELINE = 1u << 15, // --line-times and the constant-rate scan's options
};

// What the navigating commands have in common. Detectors spells out its own list in allowed()
// instead, because it must not take O_INSTR.
constexpr unsigned NAVIGATION = O_RECORD | O_MODEL | O_SCAN | O_INSTR | O_FLIP | O_THREADS;

// The option groups of each subcommand, as a mask of Opt bits. The parser refuses an option whose
// group is missing here, and usage_text and help_text build their lines and sections from the same
// mask, so one change here moves all three together. Command::None falls out of the switch and
// gets 0, which allows nothing.
unsigned allowed(Command c) {
  switch (c) {
  case Command::Model:
    return O_RECORD | O_MODEL | O_DECIMALS;
  case Command::ToPixel:
    return NAVIGATION | O_ANGLES | O_DECIMALS | O_INPUTS | O_TIMELINE;
  case Command::ToLatlon:
    return NAVIGATION | O_DECIMALS | O_INPUTS | O_TIMELINE;
  case Command::Detectors:
    // No O_INSTR, since the command is about instrument 2's detectors, and no O_TIMELINE:
    // --instrument and --line-times are refused here with "does not apply to detectors".
    return O_RECORD | O_MODEL | O_SCAN | O_FLIP | O_THREADS | O_DECIMALS | O_INPUTS;
  case Command::Grid:
    return NAVIGATION | O_OUTPUT | O_GRID | O_PROGRESS | O_TIMELINE;
  case Command::Quicklook:
    return NAVIGATION | O_OUTPUT | O_PICTURE | O_TIMELINE;
  case Command::Record:
    // No O_MODEL: converting a record needs no epoch or time, and parse_options returns for this
    // command before it asks for them.
    return O_RECORD | O_WRITE;
  case Command::Remap:
    return NAVIGATION | O_OUTPUT | O_PROGRESS | O_INPUTS | O_REMAP | O_TIMELINE;
  case Command::TimeOffsets:
    return O_RECORD | O_MODEL | O_SCAN | O_INSTR | O_FLIP | O_THREADS | O_DECIMALS | O_TIMELINE;
  case Command::None:
    break;
  }
  return 0;
}

// The word typed for a command, also used in messages and usage lines. command_of searches through
// these same names, so a name is spelled in one place. None gives an empty string, which
// usage_text does not print.
const char *command_name(Command c) {
  switch (c) {
  case Command::Model:
    return "model";
  case Command::ToPixel:
    return "to-pixel";
  case Command::ToLatlon:
    return "to-latlon";
  case Command::Detectors:
    return "detectors";
  case Command::Grid:
    return "grid";
  case Command::Quicklook:
    return "quicklook";
  case Command::Record:
    return "record";
  case Command::Remap:
    return "remap";
  case Command::TimeOffsets:
    return "time-offsets";
  case Command::None:
    break;
  }
  return "";
}

// The reverse of command_name, by trying each command in turn. A new command has to be added to
// this list as well as to the enum, or its name is reported as unknown. None is left out of the
// list, so an empty word does not match its empty name.
std::optional<Command> command_of(std::string_view name) {
  for (Command c :
       {Command::Model, Command::ToPixel, Command::ToLatlon, Command::Detectors, Command::Grid,
        Command::Quicklook, Command::Record, Command::Remap, Command::TimeOffsets})
    if (name == command_name(c))
      return c;
  return std::nullopt;
}

// One row of the option table. The parser finds the row by the full name, tests the group bit
// against allowed(), and uses takes_value to decide whether the next argument belongs to this
// option.
struct OptionInfo {
  const char *name;
  Opt group;
  bool takes_value;
};

// The options the parser knows. A new one needs a row here and a branch in parse_options: without
// the row it is "unknown option", and with the row but no branch it would be accepted and have no
// effect. The short -o has no row because it is turned into --output before the lookup, and --help
// and --version are dealt with before the options are read.
constexpr OptionInfo OPTIONS[] = {
    {"--record", O_RECORD, true},
    {"--record-format", O_RECORD, true},
    {"--builtin-record", O_RECORD, false},
    {"--byte-order", O_RECORD, true},
    {"--format", O_WRITE, true},
    {"--record-byte-order", O_WRITE, true},
    {"--epoch", O_MODEL, true},
    {"--time", O_MODEL, true},
    {"--minutes-after-epoch", O_MODEL, true},
    {"--imc", O_MODEL, true},
    {"--scan-reference", O_SCAN, true},
    {"--instrument", O_INSTR, true},
    {"--flip", O_FLIP, true},
    {"--threads", O_THREADS, true},
    {"--exact", O_THREADS, false},
    {"--angles", O_ANGLES, false},
    {"--decimals", O_DECIMALS, true},
    {"--output", O_OUTPUT, true},
    {"--lines", O_GRID, true},
    {"--pixels", O_GRID, true},
    {"--to-pixel", O_GRID, false},
    {"--lats", O_GRID, true},
    {"--lons", O_GRID, true},
    {"--no-compression", O_GRID, false},
    {"--progress", O_PROGRESS, false},
    {"--no-progress", O_PROGRESS, false},
    {"--width", O_PICTURE, true},
    {"--graticule", O_PICTURE, true},
    {"--variable", O_REMAP, true},
    {"--band", O_REMAP, true},
    {"--image-lines", O_REMAP, true},
    {"--image-pixels", O_REMAP, true},
    {"--disk-mask", O_REMAP, false},
    {"--crs", O_REMAP, true},
    {"--extent", O_REMAP, true},
    {"--resolution", O_REMAP, true},
    {"--shape", O_REMAP, true},
    {"--method", O_REMAP, true},
    {"--output-format", O_REMAP, true},
    {"--fill", O_REMAP, true},
    {"--line-times", O_TIMELINE, true},
    {"--scan-start", O_TIMELINE, true},
    {"--swath-lines", O_TIMELINE, true},
    {"--swath-period", O_TIMELINE, true},
    {"--first-line", O_TIMELINE, true},
    {"--swaths", O_TIMELINE, true},
};

// "A,B,..." as exactly N finite numbers; false with `why` set otherwise.
bool parse_numbers(const std::string &text, std::size_t n, double *out, std::string &why) {
  // A wrong number of columns is reported by the count that was expected; the splitter's own
  // reason is dropped. Callers that accept one or two numbers rely on this and call twice, first
  // with 1 and then with 2.
  std::vector<std::string_view> columns;
  std::string reason;
  if (!split_columns(text, columns, reason) || columns.size() != n) {
    why = std::to_string(n) + " numbers separated by commas";
    return false;
  }
  for (std::size_t k = 0; k < n; ++k) {
    auto x = parse_double(columns[k]);
    if (!x) {
      why = "'" + std::string(columns[k]) + "' is not a finite number";
      return false;
    }
    // Numbers are stored as they are read, so a failure at a later column leaves the earlier ones
    // already written to `out`. Callers must not use `out` after a false return; those that try
    // one number first read it into a separate array.
    out[k] = *x;
  }
  return true;
}

// Builds the result for a bad command line: the message, then the usage of the command in
// question. It starts from a fresh ParseResult, so nothing of the half-filled options reaches the
// caller. main puts "geonav: " in front, prints it on standard error and exits with 2.
ParseResult error(Command c, const std::string &what) {
  ParseResult r;
  r.outcome = ParseResult::Outcome::Error;
  r.message = what + "\n" + usage_text(c);
  return r;
}

// "FIRST,LAST[,STEP]": the values of a grid axis; an empty optional with
// `why` set when the text is not one. With `single`, the values are stored
// as float32 (line and pixel numbers): each must be finite there, and no two
// may be the same float32.
std::optional<Axis> parse_axis(const std::string &text, bool single, std::string &why) {
  std::vector<std::string_view> columns;
  std::string reason;
  if (!split_columns(text, columns, reason) || columns.size() < 2 || columns.size() > 3) {
    why = "FIRST,LAST or FIRST,LAST,STEP";
    return std::nullopt;
  }
  // The third value is the step used when the text has two columns. "5,9" becomes first 5, last 9,
  // step 1, which gives 4 intervals and so 5 values.
  double v[3] = {0.0, 0.0, 1.0};
  for (std::size_t k = 0; k < columns.size(); ++k) {
    auto x = parse_double(columns[k]);
    if (!x) {
      why = "'" + std::string(columns[k]) + "' is not a finite number";
      return std::nullopt;
    }
    // Tested on the two bounds alone (k < 2), because the step is not stored as float32. A larger
    // bound would turn into infinity in the cast further down.
    if (single && k < 2 && std::fabs(*x) > std::numeric_limits<float>::max()) {
      why = "'" + std::string(columns[k]) +
            "' is beyond the range of float32, the type the values are stored in";
      return std::nullopt;
    }
    v[k] = *x;
  }
  // The count stays 0 until the bounds and the step have been checked and the number of values
  // worked out.
  Axis a{v[0], v[1], v[2], 0};
  // Must come before the division by the step below.
  if (a.step == 0.0) {
    why = "the step is 0";
    return std::nullopt;
  }
  // The values stop at LAST; a step of the wrong sign reaches nothing beyond
  // FIRST. The direction is told apart from the count, which may overflow.
  if ((a.step > 0 && a.last < a.first) || (a.step < 0 && a.last > a.first)) {
    // "10,1" ends here, since its step is the default 1; counting down has to be asked for, as in
    // "10,1,-1". Equal bounds pass whatever the sign of the step and give a single value.
    why = "the step does not lead from FIRST to LAST";
    return std::nullopt;
  }
  // Where LAST - FIRST overflows, each bound is divided alone.
  const double span = a.last - a.first;
  // With -1.5e308,1.5e308,1e308 the span would be 3e308, which is infinite in a double; dividing
  // each bound first gives 1.5 + 1.5 = 3 intervals, so 4 values. The direct quotient is used
  // whenever the span is finite, which spares the rounding of two divisions.
  const double intervals = std::isfinite(span) ? span / a.step : a.last / a.step - a.first / a.step;
  // Tested as a double before any conversion to an integer: an infinite quotient, from a tiny step
  // or huge bounds, must not reach the cast to size_t.
  if (!std::isfinite(intervals) || intervals > static_cast<double>(MAX_AXIS_VALUES)) {
    why = "more than " + std::to_string(MAX_AXIS_VALUES) + " values";
    return std::nullopt;
  }
  // A tiny allowance, so that 0,1,0.1 ends at 1 despite the rounding of 0.1.
  const double n = std::floor(std::max(intervals, 0.0) * (1.0 + 1e-12) + 1e-9) + 1.0;
  // A second test, because a count of values is one more than the intervals: exactly
  // MAX_AXIS_VALUES intervals pass the test above but would make one value too many.
  if (n > static_cast<double>(MAX_AXIS_VALUES)) {
    why = "more than " + std::to_string(MAX_AXIS_VALUES) + " values";
    return std::nullopt;
  }
  // The cast is in range here: n is a whole number, at least 1 and at most MAX_AXIS_VALUES.
  a.count = static_cast<std::size_t>(n);
  if (single && a.count > 1) {
    // The values must stay apart once rounded: a step beyond twice the
    // float32 spacing at the largest magnitude keeps them so; a smaller one
    // is checked value by value.
    const float top = static_cast<float>(std::max(std::fabs(a.first), std::fabs(a.last)));
    // The gap from the largest magnitude to the next float32 above it, which is the widest gap on
    // the axis. Near 30680 it is 2^-9, about 0.00195, so a step above about 0.0039 needs no walk
    // through the values. If the largest magnitude is the greatest float32, the next one is
    // infinity, the gap is infinite too, and the values are checked one by one.
    const double spacing = static_cast<double>(std::nextafter(top, INFINITY) - top);
    if (!(std::fabs(a.step) > 2.0 * spacing)) {
      float previous = static_cast<float>(a.at(0));
      // Comparing neighbours is enough: the values run in one direction and rounding keeps their
      // order, so two that round to the same float32 have nothing different between them. With
      // 16777216,16777218,1 the second value, 16777217, rounds to 16777216 and the axis is refused
      // at i = 1.
      for (std::size_t i = 1; i < a.count; ++i) {
        const float value = static_cast<float>(a.at(i));
        if (value == previous) {
          std::string shown;
          append_shortest(shown, value);
          // Positions in the message count from 1, so index i - 1 is shown as i and index i as i +
          // 1.
          why = "values " + std::to_string(i) + " and " + std::to_string(i + 1) +
                " are the same float32, " + shown +
                ", in the type the values are stored in; take a larger step";
          return std::nullopt;
        }
        previous = value;
      }
    }
  }
  return a;
}

// The note for an axis of lines or pixels that reaches beyond the
// instrument's scan range (whole lines or pixels from the first one's edge at
// 0.5 to the last one's), or an empty one.
std::string beyond_scan_range(const char *option, const Axis &a, const Axis &scan,
                              std::int32_t instrument, const char *unit) {
  // The axis may run downwards, so its ends are put in order before they are compared.
  const double low = std::min(a.first, a.last), high = std::max(a.first, a.last);
  if (low >= scan.first - 0.5 && high <= scan.last + 0.5)
    return "";
  // The ends are shown in the order and direction they were given, not as low and high.
  std::string s = std::string(option) + " ";
  append_shortest(s, a.first);
  s += ",";
  append_shortest(s, a.last);
  // The scan axis starts at 1 with step 1, so its count is also its last line or pixel number.
  // This text is a notice and not an error: parse_options adds it to the notices, main prints it,
  // and the run goes on.
  return s + " reaches beyond instrument " + std::to_string(instrument) + "'s scan range (" + unit +
         " 1 to " + std::to_string(scan.count) + "); the " + unit +
         " outside it are navigated as asked";
}

} // namespace

// The whole range of image lines of an instrument. Any number other than 1 gets instrument 2's
// range; --instrument lets through 1 and 2 alone. The count is written out beside first, last and
// step and must agree with them. GRID_HELP repeats these numbers as text, so the two have to be
// changed together.
Axis scan_lines(std::int32_t instrument) {
  return instrument == 1 ? Axis{1.0, 15779.0, 1.0, 15779} : Axis{1.0, 1578.0, 1.0, 1578};
}

// The same for pixels along a line, with the same rules on the count and the help text.
Axis scan_pixels(std::int32_t instrument) {
  return instrument == 1 ? Axis{1.0, 30680.0, 1.0, 30680} : Axis{1.0, 1754.0, 1.0, 1754};
}

// Ends with its own newline because main writes the message of a Help result exactly as it is.
std::string version_text() { return std::string("geonav ") + GEONAV_VERSION + "\n"; }

// Turns the arguments (without the program's name) into Options, in four steps: the command word,
// then --help and --version, then the options one by one, and last the checks that need several
// options together. Those checks wait for the end so that options may come in any order. The first
// problem found ends the parse with an Error result; a Run result means that the checks for the
// command have passed.
ParseResult parse_options(const std::vector<std::string> &args) {
  ParseResult result;
  Options &o = result.options;
  o.command_line = args;
  std::size_t i = 0;
  // These flags record what was typed. The fields of Options start with defaults, such as the
  // built-in record's epoch and time, so a field's value alone cannot tell an option that was
  // given from one left out.
  bool record_given = false;
  bool epoch_given = false;
  bool time_given = false;
  // Kept aside until all options are read, because --epoch may come after --minutes-after-epoch
  // and the sum needs the final epoch.
  std::optional<double> minutes_after_epoch;
  bool grid_axes_given = false;
  bool lat_lon_axes_given = false;
  bool constant_rate_given = false;

  // A command is recognised as the first word and nowhere else. The option loop then starts behind
  // it.
  if (!args.empty() && command_of(args[0])) {
    o.command = *command_of(args[0]);
    i = 1;
  }
  // A first word that is not an option names a command, even before --help.
  if (o.command == Command::None && !args.empty() && !args[0].starts_with("-"))
    return error(o.command, "unknown command '" + args[0] + "'");
  // Help and version are looked for in the whole line before any option is checked, so they win
  // over mistakes elsewhere: "grid --bogus --help" prints the help of grid. If both are present,
  // the first one decides.
  for (const std::string &a : args) {
    if (a == "--help" || a == "-h") {
      result.outcome = ParseResult::Outcome::Help;
      result.message = help_text(o.command);
      return result;
    }
    if (a == "--version") {
      // The version goes out as a Help result, which main prints on standard output with exit
      // status 0.
      result.outcome = ParseResult::Outcome::Help;
      result.message = version_text();
      return result;
    }
  }
  // Still None here means an empty command line or a first word that starts with "-".
  if (o.command == Command::None) {
    if (args.empty())
      return error(o.command, "no command given");
    // An option in front of the command lands here: "geonav --flip 1 grid" is answered with
    // "unknown command '--flip'".
    return error(o.command, "unknown command '" + args[0] + "'");
  }

  // Set by "--"; from then on each argument is an input file, even one that starts with a dash.
  bool options_end = false;
  for (; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // A lone "-" counts as an input and not as an option; for the commands that read points it
    // stands for standard input.
    if (options_end || arg == "-" || !arg.starts_with("-")) {
      if (!(allowed(o.command) & O_INPUTS))
        return error(o.command, "unknown option '" + std::string(arg) + "'");
      o.inputs.emplace_back(arg);
      continue;
    }
    // "--" has a meaning only for commands that take input files. For the others it goes on to the
    // table lookup, is not found and is reported as unknown.
    if (arg == "--" && (allowed(o.command) & O_INPUTS)) {
      options_end = true;
      continue;
    }
    std::string_view name = arg;
    // Empty optional and empty string are different cases: "--record" has no value yet and takes
    // the next argument, while "--record=" has an empty one, which the option's own branch
    // refuses.
    std::optional<std::string> value;
    // Split at the first "=", so the value may contain more of them: "--crs=+proj=ortho" gives the
    // name --crs and the value "+proj=ortho". The form is for long options; "-o=disk.png" is not
    // split and is then unknown.
    if (std::size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = std::string(arg.substr(eq + 1));
    }
    // Done before the lookup, so later messages name --output even when -o was typed.
    if (name == "-o")
      name = "--output";
    const OptionInfo *info = nullptr;
    for (const OptionInfo &candidate : OPTIONS)
      if (name == candidate.name)
        info = &candidate;
    if (!info)
      return error(o.command, "unknown option '" + std::string(arg) + "'");
    // Known options of other commands get a message of their own, apart from misspelt ones.
    if (!(allowed(o.command) & info->group))
      return error(o.command,
                   "option " + std::string(name) + " does not apply to " + command_name(o.command));
    if (info->takes_value && !value) {
      if (i + 1 >= args.size())
        return error(o.command, "option " + std::string(name) + " needs a value");
      // The next argument is taken whatever it starts with, which is how negative values such as
      // "--lats -60,60,0.5" get through. The increment keeps the loop from reading it again as an
      // option. From here on an option that takes a value has one, so the branches below use
      // *value without a test.
      value = args[++i];
    } else if (!info->takes_value && value) {
      return error(o.command, "option " + std::string(name) + " takes no value");
    }
    // Prepared for all branches, each of which adds what it would accept. Options without a value
    // also pass here, hence value_or.
    const std::string bad = "invalid value '" + value.value_or("") + "' for " + std::string(name);

    // The table has already accepted the name, so each branch has just its value to check. Giving
    // an option twice overwrites the first value: "--instrument 1 --instrument 2" leaves 2. Input
    // files add up instead.
    if (name == "--record") {
      if (value->empty())
        return error(o.command, bad);
      o.record_path = *value;
      // When a record has already been given, builtin_record tells which kind it was. A different
      // kind is refused in either order; the same kind again is accepted, and the last --record
      // path counts.
      if (record_given && o.builtin_record)
        return error(o.command, "give either --record or --builtin-record, not both");
      record_given = true;
    } else if (name == "--builtin-record") {
      if (record_given && !o.builtin_record)
        return error(o.command, "give either --record or --builtin-record, not both");
      o.builtin_record = true;
      record_given = true;
    } else if (name == "--record-format") {
      const auto format = record_format_of(*value);
      if (!format)
        return error(o.command, bad + " (" + record_format_names() + ")");
      o.record_format = *format;
    } else if (name == "--byte-order" || name == "--record-byte-order") {
      // record writes in a byte order it is told; the others may tell it
      const bool writing = o.command == Command::Record && name == "--byte-order";
      const auto given = byte_order_of(*value);
      if (!given || (writing && *given == ByteOrder::Auto))
        return error(o.command, bad + " (" + byte_order_names(!writing) + ")");
      const ByteOrder order = *given;
      // record writes in the order of --byte-order and reads its --record
      // in that of --record-byte-order; the other commands only read.
      if (o.command == Command::Record && name == "--byte-order")
        o.write_byte_order = order;
      else
        o.byte_order = order;
    } else if (name == "--format") {
      const auto format = record_format_of(*value);
      // Auto is for reading and cannot be written. Refusing it here also lets the check after the
      // loop take Auto as a sign that --format is missing.
      if (!format || *format == RecordFormat::Auto)
        return error(o.command, bad + " (" + record_format_names(false) + ")");
      o.write_format = *format;
    } else if (name == "--epoch" || name == "--time" || name == "--minutes-after-epoch") {
      auto v = parse_double(*value);
      if (!v)
        return error(o.command, bad + " (minutes, a finite number)");
      if (name == "--epoch") {
        o.epoch = *v;
        epoch_given = true;
      } else if (name == "--time") {
        o.time = *v;
        time_given = true;
      } else {
        // Not added to the epoch yet; the sum is made after the loop.
        minutes_after_epoch = *v;
      }
    } else if (name == "--imc") {
      auto v = parse_int(*value);
      if (!v)
        return error(o.command, bad + " (an integer: 0 or any other value)");
      o.imc = *v;
    } else if (name == "--instrument") {
      auto v = parse_int(*value);
      if (!v || (*v != 1 && *v != 2))
        return error(o.command, bad + " (1 or 2)");
      o.instrument = *v;
    } else if (name == "--flip") {
      auto v = parse_int(*value);
      if (!v || (*v != 1 && *v != -1))
        return error(o.command, bad + " (1 or -1)");
      o.flip = *v;
    } else if (name == "--scan-reference") {
      std::vector<std::string_view> columns;
      std::string reason;
      // All eight are needed together: there is no way to replace the reference of one instrument
      // and keep the default of the other.
      if (!split_columns(*value, columns, reason) || columns.size() != 8)
        return error(o.command,
                     bad + " (eight integers ICY1,INCY1,ICX1,INCX1,ICY2,INCY2,ICX2,INCX2)");
      for (std::size_t k = 0; k < 8; ++k) {
        auto v = parse_int(columns[k]);
        if (!v)
          return error(o.command, bad + " ('" + std::string(columns[k]) + "' is not an integer)");
        // Written straight into the options, one at a time. If a later column is bad, the partly
        // changed array does no harm, since error() returns fresh options.
        o.scan_reference[k] = *v;
      }
    } else if (name == "--decimals") {
      auto v = parse_int(*value);
      if (!v || *v < 0 || *v > MAX_DECIMALS)
        return error(o.command, bad + " (0 to " + std::to_string(MAX_DECIMALS) + ")");
      o.decimals = *v;
      // Lets a command tell a chosen precision from the default. The model command, for one,
      // prints the shortest exact digits unless --decimals is given.
      o.decimals_given = true;
    } else if (name == "--threads") {
      auto v = parse_int(*value);
      // The sign is tested before the cast to unsigned below, where -1 would turn into a huge
      // number of threads.
      if (!v || *v < 0 || *v > 1024)
        return error(o.command, bad + " (0 for one per core, or 1 to 1024)");
      o.threads = static_cast<unsigned>(*v);
    } else if (name == "--exact") {
      o.exact = true;
    } else if (name == "--angles") {
      o.angles = true;
    } else if (name == "--output") {
      if (value->empty())
        return error(o.command, bad + " (a file name)");
      o.output_path = *value;
    } else if (name == "--lines" || name == "--pixels" || name == "--lats" || name == "--lons") {
      std::string why;
      // Lines and pixels are stored as float32 and need the stricter checks of parse_axis;
      // latitudes and longitudes are stored as float64 and do not.
      auto axis = parse_axis(*value, name == "--lines" || name == "--pixels", why);
      if (!axis)
        return error(o.command, bad + " (" + why + ")");
      // Checking both ends covers the whole axis, since its values lie between them. Lines and
      // pixels are not limited here: those outside the scan range get a notice after the loop.
      for (double end : {axis->first, axis->last}) {
        if (name == "--lats" && !latitude_in_range(end))
          return error(o.command, bad + " (" + latitude_error(shortest_text(end)) + ")");
        if (name == "--lons" && !longitude_in_range(end))
          return error(o.command, bad + " (" + longitude_error(shortest_text(end)) + ")");
      }
      // The lines and pixels keep their optional, so an axis left out stays empty and is passed
      // over by the notices at the end. Which pair was given is noted as well, because --to-pixel,
      // which decides whether the pair fits, may come later on the line.
      if (name == "--lines")
        o.lines = axis;
      else if (name == "--pixels")
        o.pixels = axis;
      else if (name == "--lats")
        o.lats = *axis;
      else
        o.lons = *axis;
      (name == "--lines" || name == "--pixels" ? grid_axes_given : lat_lon_axes_given) = true;
    } else if (name == "--to-pixel") {
      o.to_pixel = true;
    } else if (name == "--no-compression") {
      o.compression = false;
    } else if (name == "--progress" || name == "--no-progress") {
      // One setting for both names, so the last of the two on the line wins.
      o.progress = name == "--progress";
    } else if (name == "--width") {
      auto v = parse_int(*value);
      // The upper limit comes from a constant, but PICTURE_HELP states it as a plain number; a
      // change to one needs the other.
      if (!v || *v < 16 || *v > MAX_QUICKLOOK_WIDTH)
        return error(o.command,
                     bad + " (16 to " + std::to_string(MAX_QUICKLOOK_WIDTH) + " picture pixels)");
      o.width = *v;
    } else if (name == "--graticule") {
      auto v = parse_double(*value);
      if (!v || *v <= 0.0 || *v > 90.0)
        return error(o.command, bad + " (degrees, above 0 and at most 90)");
      o.graticule = *v;
    } else if (name == "--variable") {
      if (value->empty())
        return error(o.command, bad + " (a variable name)");
      o.variable = *value;
    } else if (name == "--band") {
      auto v = parse_int(*value);
      if (!v || *v < 1)
        return error(o.command, bad + " (a band number from 1)");
      o.band = *v;
    } else if (name == "--image-lines" || name == "--image-pixels") {
      // The step is 1 unless a second number replaces it.
      std::array<double, 2> v{1.0, 1.0};
      std::string why;
      double one[1];
      // "5" is read on the first try and gives {5, 1}. "1,4" fails that try on its count, and the
      // second try fills both places with {1, 4}. The first try reads into `one`, so it cannot
      // disturb the default step.
      if (parse_numbers(*value, 1, one, why))
        v[0] = one[0];
      else if (!parse_numbers(*value, 2, v.data(), why))
        return error(o.command, bad + " (FIRST or FIRST,STEP)");
      // Rows and columns must advance through the image, so 0 and negative steps are refused.
      // FIRST may be any finite number.
      if (!(v[1] > 0.0))
        return error(o.command, bad + " (the step must be above 0)");
      (name == "--image-lines" ? o.image_lines : o.image_pixels) = v;
    } else if (name == "--disk-mask") {
      o.disk_mask = true;
    } else if (name == "--crs") {
      if (value->empty())
        return error(o.command, bad + " (a coordinate reference system, such as EPSG:4326)");
      o.crs = *value;
    } else if (name == "--extent") {
      // Left without initial values: it is read only after parse_numbers has filled all four.
      std::array<double, 4> v;
      std::string why;
      if (!parse_numbers(*value, 4, v.data(), why))
        return error(o.command, bad + " (XMIN,YMIN,XMAX,YMAX: " + why + ")");
      // Strict on both axes, so an empty or reversed extent does not pass. An extent across the
      // 180th meridian cannot be written with the larger longitude first: 170,-10,-170,10 is
      // refused.
      if (!(v[0] < v[2]) || !(v[1] < v[3]))
        return error(o.command, bad + " (XMIN,YMIN,XMAX,YMAX with XMIN < XMAX and YMIN < YMAX)");
      o.extent = v;
    } else if (name == "--resolution") {
      std::array<double, 2> v;
      std::string why;
      double one[1];
      // A single number serves for both directions: "0.05" gives {0.05, 0.05}. The pair is tried
      // when there is not exactly one number.
      if (parse_numbers(*value, 1, one, why))
        v = {one[0], one[0]};
      else if (!parse_numbers(*value, 2, v.data(), why))
        return error(o.command, bad + " (R or RX,RY in the CRS's units)");
      if (!(v[0] > 0.0) || !(v[1] > 0.0))
        return error(o.command, bad + " (the resolution must be above 0)");
      o.resolution = v;
    } else if (name == "--shape") {
      std::vector<std::string_view> columns;
      std::string reason;
      std::array<std::size_t, 2> v{};
      // `ok` carries the first failure through the loop and stops it, so a wrong number of
      // columns, a word that is no integer and a size out of range all end in the same message.
      bool ok = split_columns(*value, columns, reason) && columns.size() == 2;
      for (std::size_t k = 0; ok && k < 2; ++k) {
        auto n = parse_int(columns[k]);
        // The range is tested on the signed number before the cast to size_t, so a negative size
        // cannot wrap round to a large one.
        ok = n && *n >= 1 && *n <= 1000000;
        if (ok)
          v[k] = static_cast<std::size_t>(*n);
      }
      if (!ok)
        return error(o.command, bad + " (ROWS,COLUMNS, each 1 to 1000000)");
      o.shape = v;
    } else if (name == "--method") {
      if (*value != "nearest" && *value != "bilinear")
        return error(o.command, bad + " (nearest or bilinear)");
      o.bilinear = *value == "bilinear";
    } else if (name == "--output-format") {
      // Compared letter for letter: "gtiff" or "png" in small letters is refused.
      if (*value != "GTiff" && *value != "netCDF" && *value != "PNG")
        return error(o.command, bad + " (GTiff, netCDF or PNG)");
      o.output_format = *value;
    } else if (name == "--fill") {
      // NaN is taken by its spelling, apart from parse_double, because elsewhere in this parser a
      // number has to be finite while a fill value need not be.
      if (*value == "nan" || *value == "NaN") {
        o.fill = std::numeric_limits<double>::quiet_NaN();
      } else {
        auto v = parse_double(*value);
        if (!v)
          return error(o.command, bad + " (a number, or nan)");
        o.fill = *v;
      }
    } else if (name == "--line-times") {
      if (value->empty())
        return error(o.command, bad + " (a timeline file)");
      // Only the name is kept; the timeline itself is not read during parsing.
      o.line_times_path = *value;
    } else if (name == "--scan-start" || name == "--swath-period" || name == "--first-line") {
      auto v = parse_double(*value);
      if (!v)
        return error(o.command, bad + " (a finite number)");
      if (name == "--scan-start")
        o.scan_start = *v;
      else
        (name == "--swath-period" ? o.swath_period : o.first_line) = *v;
      constant_rate_given = true;
    } else if (name == "--swath-lines" || name == "--swaths") {
      auto v = parse_int(*value);
      // At least 1, for two reasons: a swath without lines would cover nothing, and a swath_lines
      // of 0 stands for "not given" in the check after the loop.
      if (!v || *v < 1)
        return error(o.command, bad + " (a whole number, at least 1)");
      if (name == "--swath-lines")
        o.swath_lines = *v;
      else
        o.swaths = static_cast<std::size_t>(*v);
      constant_rate_given = true;
    }
  }
  // Asked for before anything else, because which of the later checks apply depends on whose
  // record it is.
  if (!record_given)
    return error(o.command, "a record is needed: --record FILE or --builtin-record");
  if (time_given && minutes_after_epoch)
    return error(o.command, "give either --time or --minutes-after-epoch, not both");
  // The driver's times belong to the built-in record; a user's record comes
  // with times of its own scale.
  if (o.command == Command::Record) {
    // --format cannot set Auto, so Auto here means that the option was left out.
    if (o.write_format == RecordFormat::Auto)
      return error(o.command, "--format is needed: text or binary");
    // Returns early, as a conversion builds no model and writes to standard output: the checks on
    // times, output file, grids and timelines do not concern it.
    result.outcome = ParseResult::Outcome::Run;
    return result;
  }
  // With the built-in record the epoch and time keep their defaults when left out. For a user's
  // record those defaults would be numbers on some other time scale, so they have to be given.
  if (!o.builtin_record) {
    if (!epoch_given)
      return error(o.command, "--epoch is needed with --record: the epoch of the record, in "
                              "minutes on the record's own time scale");
    // A timeline may stand in for the time of the model, because it gives each swath a time of its
    // own. The epoch is still required.
    if (!time_given && !minutes_after_epoch && !o.has_timeline())
      return error(o.command, "--time or --minutes-after-epoch is needed with --record: the time "
                              "of the model, in minutes on the record's own time scale");
    // with a timeline, the lines' own times; NaN: the first swath's time
    // for the rest (the subsatellite point of a quicklook)
    if (!time_given && !minutes_after_epoch)
      o.time = std::numeric_limits<double>::quiet_NaN();
  }
  if (minutes_after_epoch) {
    // With epoch 20557830 and 20 minutes the time becomes 20557850. With the built-in record and
    // no --epoch, the default epoch is the one added to.
    o.time = o.epoch + *minutes_after_epoch;
    // Both numbers are finite by themselves, but their sum may still overflow.
    if (!std::isfinite(o.time))
      return error(o.command, "--epoch plus --minutes-after-epoch is not a finite number");
  }
  // Applies to grid, quicklook and remap; the other commands write to standard output.
  if ((allowed(o.command) & O_OUTPUT) && o.output_path.empty())
    return error(o.command, std::string("an output file is needed: --output FILE (") +
                                (o.command == Command::Grid    ? "NetCDF"
                                 : o.command == Command::Remap ? "GeoTIFF, NetCDF or PNG"
                                                               : "PNG") +
                                ")");
  if (o.command == Command::Remap) {
    // The two modes need opposite things: a disk mask is computed without an image, while any
    // other remap takes exactly one.
    if (o.disk_mask ? !o.inputs.empty() : o.inputs.size() != 1)
      return error(o.command, o.disk_mask ? "--disk-mask takes no image file"
                                          : "one image file is needed (or --disk-mask)");
    if (!o.extent)
      return error(o.command, "the output grid's extent is needed: --extent XMIN,YMIN,XMAX,YMAX");
    // Equal here means both or neither. One of them is enough with the extent, since each fixes
    // the number of cells, and together they could contradict each other.
    if (o.resolution.has_value() == o.shape.has_value())
      return error(o.command, "give either --resolution or --shape of the output grid");
  }
  // The axes must match the direction of the grid. The two checks after the loop catch a mismatch
  // wherever --to-pixel stood on the line, instead of leaving an axis without effect.
  if (o.to_pixel && grid_axes_given)
    return error(o.command, "--lines and --pixels do not apply to --to-pixel; give --lats and "
                            "--lons");
  if (!o.to_pixel && lat_lon_axes_given)
    return error(o.command, "--lats and --lons need --to-pixel");
  // Both describe the same thing, the time of each swath, so there must be one source for it.
  if (constant_rate_given && !o.line_times_path.empty())
    return error(o.command, "give either --line-times or a constant-rate scan (--scan-start, "
                            "--swath-lines, --swath-period), not both");
  if (o.command == Command::TimeOffsets && !o.has_timeline())
    return error(o.command, "time-offsets needs a timeline: --line-times FILE, or --scan-start, "
                            "--swath-lines and --swath-period");
  // A swath_lines of 0 cannot come from the option, which starts at 1, so it means the option was
  // left out.
  if (constant_rate_given && (!o.scan_start || o.swath_lines == 0))
    return error(o.command, "a constant-rate scan needs --scan-start, --swath-lines and "
                            "--swath-period (--first-line and --swaths are optional)");
  // Done last because the scan range depends on the instrument, and --instrument may follow
  // --lines. An axis left at its default is empty here and gives no notice.
  for (const auto &[option, axis, scan, unit] :
       {std::tuple("--lines", o.lines, scan_lines(o.instrument), "lines"),
        std::tuple("--pixels", o.pixels, scan_pixels(o.instrument), "pixels")})
    if (axis)
      if (std::string note = beyond_scan_range(option, *axis, scan, o.instrument, unit);
          !note.empty())
        o.notices.push_back(note);
  result.outcome = ParseResult::Outcome::Run;
  return result;
}

// The short reminder that error() puts under a message. Its parts follow from allowed(): for grid
// it reads "usage: geonav grid (--record FILE | --builtin-record) --output FILE [OPTIONS]", while
// to-pixel has no --output and ends in "[FILE...]".
std::string usage_text(Command c) {
  std::string s;
  if (c == Command::None)
    s = "usage: geonav "
        "{model|to-pixel|to-latlon|detectors|grid|quicklook|record|remap|time-offsets} "
        "[OPTIONS]\n";
  else
    s = std::string("usage: geonav ") + command_name(c) + " (--record FILE | --builtin-record)" +
        ((allowed(c) & O_OUTPUT) ? " --output FILE" : "") +
        (c == Command::Record ? " --format text|binary" : "") + " [OPTIONS]" +
        ((allowed(c) & O_INPUTS) ? " [FILE...]" : "") + "\n";
  // Without a command both the name and the blank after it are left out, so the hint reads 'geonav
  // --help' with one space.
  s += std::string("Try 'geonav ") + (c == Command::None ? "" : command_name(c)) +
       (c == Command::None ? "" : " ") + "--help' for more information.\n";
  return s;
}

namespace {

// The texts from here on are the sections that help_text puts together. Each ends with a newline
// so that the next can follow directly, and blank lines between groups are added there. The
// defaults and limits in them are plain text and do not follow the code, so a changed default has
// to be changed here too.
const char *const RECORD_HELP = R"(Record (one of the two is required):
  --record FILE         the orbit-and-attitude record: binary (exactly 1344
                        bytes, 336 32-bit words in the byte order of
                        --byte-order) or text (see below)
  --record-format F     auto, binary or text (default auto: a file holding bytes
                        that cannot occur in text is binary, any other is text,
                        except a 1344-byte file that does not read as text)
  --byte-order ORDER    byte order of a binary record: auto, native, big or
                        little (default auto: the order in which the words
                        read as a plausible record)
  --builtin-record      the test driver's built-in record, to try the tool
)";

// Takes the place of RECORD_HELP for the record command, where --byte-order means the order of the
// output and the order of the input has an option of its own. It also brings its own output
// section.
const char *const WRITE_RECORD_HELP = R"(Record (one of the two is required):
  --record FILE         the record to convert, binary or text
  --record-format F     auto, binary or text (default auto)
  --record-byte-order ORDER
                        byte order of a binary --record: auto, native, big or
                        little (default auto)
  --builtin-record      the test driver's built-in record, a sample to start
                        from
Output:
  --format text|binary  the form to write (required)
  --byte-order ORDER    byte order of the binary form: native, big or little
                        (default native)
  --help                this text
)";

const char *const MODEL_HELP =
    R"(Model (times are minutes on the record's own time scale, whatever its origin):
  --epoch MINUTES       epoch of the record; required with --record (default
                        20557830 with --builtin-record, the driver's)
  --time MINUTES        time of the model; --time or --minutes-after-epoch is
                        required with --record (default 20557850 with
                        --builtin-record, its epoch + 20 minutes)
  --minutes-after-epoch M
                        time of the model as M minutes after the epoch
  --imc N               0: reference model from words 5 to 11 alone; any other
                        integer: the time-dependent model (default 1)
)";

const char *const SCAN_HELP = R"(Scan geometry:
  --scan-reference ICY1,INCY1,ICX1,INCX1,ICY2,INCY2,ICX2,INCX2
                        reference positions of instruments 1 and 2 in N-S and
                        E-W cycles and increments, the scan angles' zero
                        (default 4,3068,2,3068,4,1402,2,1402, the driver's
                        start set)
)";

// This and the next texts have no heading of their own: help_text writes "Navigation:" once in
// front of whichever of them apply.
const char *const INSTR_HELP = R"(  --instrument 1|2      instrument (default 1)
)";

const char *const FLIP_HELP = R"(  --flip 1|-1           orientation flag (default 1)
)";

const char *const THREADS_HELP =
    R"(  --threads N           worker threads, 0 for one per core (default 0); the
                        results do not depend on it
  --exact               every point through the exact routines only; by
                        default a faster evaluation in double gives the same
                        results, recomputing exactly each point it cannot
                        prove equal
)";

const char *const ANGLES_HELP =
    R"(  --angles              also write the scan angles and the status (the points
                        are then navigated in one thread)
)";

// The default ranges quoted here are those of scan_lines and scan_pixels.
const char *const GRID_HELP =
    R"(Grid (values FIRST, FIRST+STEP, ... up to LAST; STEP 1 when left out):
  --lines FIRST,LAST[,STEP]
                        image lines (default the instrument's whole scan
                        range: 1,15779 for instrument 1, 1,1578 for 2)
  --pixels FIRST,LAST[,STEP]
                        image pixels (default 1,30680 for instrument 1,
                        1,1754 for 2); lines and pixels are stored as
                        float32, so a STEP too fine to keep the values apart
                        there is refused, and values beyond the scan range
                        are navigated with a notice on standard error
  --to-pixel            the reverse direction: a latitude/longitude grid to
                        image line and pixel
  --lats FIRST,LAST[,STEP]
                        latitudes in degrees, with --to-pixel (default
                        -90,90,0.1)
  --lons FIRST,LAST[,STEP]
                        longitudes in degrees, with --to-pixel (default
                        -180,179.9,0.1)
  --no-compression      store the variables uncompressed (default: deflate
                        with shuffle, in chunks of rows)
  --progress, --no-progress
                        a progress line on standard error (default: when
                        standard error is a terminal)
)";

const char *const PICTURE_HELP = R"(Picture:
  --width N             picture width in pixels, 16 to 8192 (default 1000);
                        the height follows from the scan range and the shape
                        of the instrument's pixel
  --graticule DEGREES   spacing of the latitude and longitude lines (default
                        10)
)";

const char *const REMAP_HELP = R"(Image:
  --variable NAME       the NetCDF variable to remap (default: the file's only
                        2-D variable other than coordinates)
  --band N              the band of a GDAL raster (default 1)
  --image-lines FIRST[,STEP]
                        the line of the image's first row and the lines from
                        row to row (default: the NetCDF coordinate variable
                        of its first dimension, or 1,1)
  --image-pixels FIRST[,STEP]
                        likewise for the columns
  --fill VALUE          the fill value (default the image's own: _FillValue
                        or GDAL's no-data value; NaN for a floating-point
                        image without one)
  --disk-mask           remap the instrument's disk instead of an image
Output grid:
  --crs CRS             its coordinate reference system: EPSG:4326 (the
                        default, longitude and latitude in degrees), any
                        EPSG code, a PROJ string or WKT
  --extent XMIN,YMIN,XMAX,YMAX
                        the outer edges of its cells, in the CRS's units
                        (degrees of longitude and latitude for EPSG:4326)
  --resolution R[,RY]   the cell size; the extent grows to a whole number
                        of cells from XMIN and YMAX
  --shape ROWS,COLUMNS  the number of cells instead
  --method M            nearest (default) or bilinear
  --output-format F     GTiff, netCDF or PNG (default from the file name:
                        .tif/.tiff, .nc, .png)
)";

const char *const TIMELINE_HELP =
    R"(Scan time of each line (by default every line has the model of --time):
  --line-times FILE     a timeline file: the first line of each swath and its
                        scan time, in minutes on the record's scale; every
                        line gets the model of its swath's time, and lines
                        outside the timeline are not navigated. The file:
                          instrument 1
                          end 17601         # the line after the last swath
                          1 20557837.0      # first line, time
                          9 20557837.013
  --scan-start T        a constant-rate scan instead: the first swath's time
  --swath-lines N       lines per swath
  --swath-period MIN    minutes from one swath to the next (default 0)
  --first-line L        the first swath's first line (default 1)
  --swaths N            swaths (default: to the end of the scan range)
  A point in latitude/longitude is solved for the swath that sees it: status
  2 when two swaths see it (the earlier-scanned one's line and pixel), 3 when
  no swath sees it consistently (the ground moved across a swath boundary
  against the scan).
)";

// For commands that print to standard output; those that write a file get FILE_OUTPUT_HELP
// instead. --decimals can stand in this text because the commands that receive it all take that
// option.
const char *const OUTPUT_HELP = R"(Output:
  --decimals N          digits after the decimal point, 0 to 17 (default 6)
  --help                this text
)";

const char *const FILE_OUTPUT_HELP = R"(Output:
  --output FILE, -o FILE
                        the file to write (required); it is written under a
                        temporary name beside FILE and takes FILE's name only
                        when complete, so a failed run leaves FILE as it was
  --help                this text
)";

// For the commands that read points line by line. Remap also takes an input, but it is an image,
// so help_text leaves this section out there.
const char *const STREAM_HELP =
    R"(Input and output: one point per line, from the FILEs in order or, without
any (or for '-'), from standard input; its result on the same line number of
standard output. Lines end with LF, CR LF or a lone CR. Columns are
separated by blanks, tabs or a comma. Columns after the expected ones (a
place name, an identifier) are written after the results unchanged, with the
separator before them. Blank lines and lines whose first non-blank character
is '#' pass through unchanged. A result is written as soon as its line is
navigated when no further input is waiting, so the tool answers an
interactive or slow input line by line. A coordinate given as nan, as the
tool writes a point it cannot place, makes a point that is not located (nan
and status 1), so that the output of one command can be the input of
another. A line that cannot be read is reported on standard error with its
line number (the first 20 such lines, then their count) and written as
"error"; the other lines are still processed. A stream holds at most 4 MB of
lines and results, whatever the lines hold.
)";

// The five block starts lie 55 words apart, and the listed offsets count from each of them: for
// the first block, K = 62, the integer words begin at word 65.
const char *const TEXT_RECORD_HELP = R"(Text record: one word per line, words 1 to 336 in order.
  -1.747405             a real word, in decimal
  15i                   an integer word: the count, multiple and power words
                        of the five attitude series blocks (block start
                        K = 62, 117, 172, 227, 282; words K+3, K+34, K+35,
                        K+36, K+40, K+41, K+45, K+46, K+50, K+51)
  0x19890320            raw bits, only for the unread words 1-4 and 12-14
'#' starts a comment; blank lines are skipped. A harmonic count above 15 or a
power-weighted count above 4 does not fit its block, and a real word that the
routines read must be a finite number; a record that breaks either is refused.
)";

// These numbers are a promise to scripts. main itself returns 0 for help and 2 for a bad command
// line; the status of a run is what run_tool returns.
const char *const EXIT_HELP =
    R"(Exit status: 0 when every line was navigated; 1 when some input lines could
not be read; 2 for a bad command line, an unreadable or invalid record, a model
that is not finite for the time, an input file that cannot be read, or output
that cannot be written. When the reader of standard output goes away (as in
'geonav ... | head -1'), the tool ends quietly as other tools do, by the
signal SIGPIPE (status 141 in the shell).
)";

} // namespace

// Each command's case sets its introduction, and the code after the switch appends the option
// sections its mask allows. None and Record return from inside the switch, because the shared
// sections on the model and its times do not fit them.
std::string help_text(Command c) {
  std::string s;
  switch (c) {
  case Command::None:
    // The general help lists the commands but no options, so it takes just the exit statuses from
    // the shared sections. A new command needs a line in this list by hand.
    return R"(usage: geonav COMMAND (--record FILE | --builtin-record) [OPTIONS]

Navigates the images of a geostationary weather satellite's two scanning
instruments with an orbit-and-attitude record of your own. Points stream in
on standard input, one per line, and come out in the same order on standard
output; whole grids go to NetCDF files, a picture of the disk to PNG.

Commands:
  model       the navigation model for the record and time: satellite
              position, subsatellite point, attitude and misalignment angles,
              instrument matrix
  to-pixel    latitude and longitude (degrees) to image line and pixel
  to-latlon   image line and pixel to latitude and longitude (degrees)
  detectors   the four detectors of instrument 2 from the scan-mirror position
  grid        a line x pixel grid to latitude and longitude (or a latitude x
              longitude grid to line and pixel) in a NetCDF file
  quicklook   a PNG picture of what the instrument sees: the disk, the limb,
              a graticule and the subsatellite point
  remap       an image on the instrument's line/pixel grid resampled onto a
              map grid (any CRS), written as GeoTIFF, NetCDF or PNG
  record      a record written to standard output, as text or binary: the
              built-in sample, or a record file converted
  time-offsets
              per swath of a scan timeline, how far navigation with the model
              of one time puts its lines from where their scan times do

Run 'geonav COMMAND --help' for the options of a command, 'geonav --version'
for the version.

Examples:
  geonav model --builtin-record
  echo "50 -150" | geonav to-pixel --builtin-record
  geonav to-latlon --record my.rec --epoch 20557830 --minutes-after-epoch 20 \
    --instrument 2 linepixel.txt
  geonav grid --builtin-record --lines 1,15779,10 --pixels 1,30680,10 -o disk.nc
  geonav quicklook --builtin-record -o disk.png
  geonav record --builtin-record --format text > my.rec
  geonav remap --builtin-record image.nc --crs EPSG:4326 \
    --extent -180,-80,-20,80 --resolution 0.05 -o map.tif

)" + std::string(EXIT_HELP);
  case Command::Model:
    s = R"(usage: geonav model (--record FILE | --builtin-record) [OPTIONS]

Builds the navigation model for the record and time and prints it, one
quantity per line: satpos (satellite position, earth-fixed, in equatorial
radii), sublat and sublon (subsatellite point, degrees), roll, pitch, yaw,
rollmis and pitchmis (attitude and misalignment angles, radians), and
instmat 1 to 3 (the rows of the instrument-to-earth-fixed matrix). Without
--decimals each value is written with the shortest digits that read back as
the same number. A model that is not finite for the time (a time far outside
the record's range) is refused with a message naming the time.

Example:
  geonav model --builtin-record --imc 0

)";
    break;
  case Command::ToPixel:
    s = R"(usage: geonav to-pixel (--record FILE | --builtin-record) [OPTIONS] [FILE...]

Reads "lat lon" in degrees (north and east positive) and writes "line pixel",
the fractional image line and pixel at which the instrument sees the point.
With --angles it writes "line pixel ns ew status": also the N-S and E-W scan
angles in degrees and the status, 0 for a visible point. A point on the far
side of the earth is written as nan for every value, and status 1. A latitude
must lie within -90 to 90 degrees; a longitude is taken modulo 360 into
-180 to 180 degrees, and one beyond 1e6 degrees in magnitude is a bad line.

Example:
  printf '50 -150 Juneau\n-50,-50\n' | geonav to-pixel --builtin-record --angles

)";
    break;
  case Command::ToLatlon:
    s = R"(usage: geonav to-latlon (--record FILE | --builtin-record) [OPTIONS] [FILE...]

Reads "line pixel" (fractional image line and pixel numbers) and writes
"lat lon status": the geodetic latitude and longitude in degrees where the
line of sight meets the earth, and the status, 0 when it does. A line of
sight that misses the earth is written as "nan nan 1".

Example:
  echo "1000 2000" | geonav to-latlon --builtin-record --instrument 1

)";
    break;
  case Command::Detectors:
    s = R"(usage: geonav detectors (--record FILE | --builtin-record) [OPTIONS] [FILE...]

Locates the four detectors of instrument 2. Each input line holds the
scan-mirror position of the detector-array centre and its errors:
  ICX INCX ICY INCY SVX SVY [EW1 EW2 EW3 EW4 NS1 NS2 NS3 NS4]
E-W cycles and increments, N-S cycles and increments (integers), the E-W and
N-S servo errors in radians, and optionally the E-W and then the N-S offsets
of detectors 1 to 4 in radians (zero when left out). Columns after these pass
through; after the six, the first of them must not be a number (it would be
read as an offset). The output line holds, for detectors 1 to 4,
"lat lon status": latitude and longitude in degrees and status 0, or
"nan nan 1" for a detector whose line of sight misses the earth.

Example:
  echo "1 2715 5 2580 -2.1e-5 1.4e-5 2.8e-5 5.6e-5 -2.8e-5 -5.6e-5 8.4e-5 1.12e-4 1.4e-5 4.2e-5" |
    geonav detectors --builtin-record

)";
    break;
  case Command::Grid:
    s = R"(usage: geonav grid (--record FILE | --builtin-record) --output FILE [OPTIONS]

Navigates a grid of image lines and pixels to latitude and longitude and
writes a NetCDF-4 file (CF conventions): the variables latitude and
longitude (float32, degrees_north and degrees_east, NaN where the line of
sight misses the earth), status (int8, 0 where it meets it) over the
dimensions line and pixel, whose coordinate variables hold the line and pixel
numbers navigated (float32). Global attributes name the record, time, epoch,
IMC, instrument, flip and scan reference. With --to-pixel the grid is one of
latitudes and longitudes (coordinate variables latitude and longitude,
float64, degrees) and the variables line and pixel (float32, NaN where the
point is not seen) and status. The grid is computed, compressed and written
in chunks of rows by the worker threads, so memory is bounded by the threads
(about 2 MB each, beside the libraries), not by the grid's size.

Examples:
  geonav grid --builtin-record -o disk.nc
  geonav grid --record my.rec --epoch 20557830 --time 20557850 \
    --lines 2000,14000,4 --pixels 5000,25000,4 -o part.nc
  geonav grid --builtin-record --to-pixel --lats -60,60,0.5 --lons -170,-30,0.5 -o lp.nc

)";
    break;
  case Command::Record:
    // Complete in itself: it returns with its own record and output section, then the text format,
    // which matters here because the command can write it.
    return R"(usage: geonav record (--record FILE | --builtin-record) --format text|binary [OPTIONS]

Writes a record to standard output: the built-in sample record, to start a
record of your own from, or a record file converted to the other form or
byte order. The text form names each word in a comment and reads back bit
for bit; a binary record is not written to a terminal.

Examples:
  geonav record --builtin-record --format text > my.rec
  geonav record --record my.rec --format binary --byte-order big > my.bin

)" + std::string(WRITE_RECORD_HELP) +
           "\n" + TEXT_RECORD_HELP + "\n" + EXIT_HELP;
  case Command::Remap:
    s = R"(usage: geonav remap (--record FILE | --builtin-record) IMAGE --output FILE
         --extent XMIN,YMIN,XMAX,YMAX (--resolution R | --shape ROWS,COLUMNS) [OPTIONS]

Resamples an image on the instrument's line/pixel grid onto a map grid and
writes it with its CRS and geotransform: a GeoTIFF (.tif), a CF NetCDF-4 file
with a grid_mapping variable (.nc) or a PNG picture (.png). Each output cell
takes the sample at the line and pixel where the instrument sees the cell's
centre (nearest: the sample whose area contains that line/pixel, half-way
going to the larger line or pixel number; bilinear: its four neighbours).
A cell the instrument does not see, outside the image, or whose sample is
missing gets the fill value. The image keeps its type and its fill value.

IMAGE is a NetCDF file (the variable of --variable, or its only 2-D variable;
its coordinate variables give the lines and pixels, as geonav grid writes
them) or any raster GDAL reads (band --band; line and pixel from
--image-lines and --image-pixels). With --disk-mask no image is read: the
output is 255 where the instrument sees the cell within its scan range, else
0.

With a scan timeline (--line-times, or --scan-start, --swath-lines and
--swath-period) each cell is navigated with the model of the swath that saw
it: where two swaths see it (the ground moved with the scan across their
boundary), the one scanned first; where no swath sees it consistently (it
moved against the scan, so the image misses it), the fill value. The disk
mask then shows the cells some swath sees.

Examples:
  geonav remap --builtin-record ir.nc --variable ir --extent -180,-80,-20,80 \
    --resolution 0.05 -o ir_latlon.tif
  geonav remap --builtin-record ir.tif --image-lines 1,4 --image-pixels 1,4 \
    --crs "+proj=ortho +lon_0=-100 +lat_0=20" --extent -6e6,-6e6,6e6,6e6 \
    --shape 1000,1000 --method bilinear -o ir_ortho.nc
  geonav remap --builtin-record --disk-mask --crs EPSG:3857 \
    --extent -2e7,-1.5e7,2e7,1.5e7 --shape 600,800 -o disk_mercator.png

)";
    break;
  case Command::TimeOffsets:
    s = R"(usage: geonav time-offsets (--record FILE | --builtin-record) TIMELINE [OPTIONS]

How far navigating a whole image with the model of one time (--time; with a
user's record and no --time, the first swath's time) puts its lines from
where the time of each line puts them. For each swath of the timeline it
takes its first, middle and last line at 61 pixels across the scan range,
navigates them with the swath's own model, and back to line and pixel with
the single time's model; it prints the swath's first line, its scan time
and the largest line and pixel offsets (nan where no point of the swath
sees the earth), then the largest offsets of all.

Example:
  geonav time-offsets --builtin-record --time 20557837 --scan-start 20557837 \
    --swath-lines 8 --swath-period 0.013

)";
    break;
  case Command::Quicklook:
    s = R"(usage: geonav quicklook (--record FILE | --builtin-record) --output FILE [OPTIONS]

Draws what the instrument sees over its whole scan range as a PNG picture,
line 1 at the top and pixel 1 at the left: the earth's disk (grey-blue) on
black, its limb (white), the graticule every --graticule degrees (light
grey), and the subsatellite point (a red cross). Each picture pixel covers
the same scan angle across and down, so the picture keeps the shape the
instrument sees: instrument 1's line spans 1.75 times the angle of its pixel,
instrument 2's lines and pixels are square. A look at it checks a record and
time before a day of images is processed with them.

Example:
  geonav quicklook --builtin-record --width 800 --graticule 15 -o disk.png

)";
    break;
  }
  // From here the order of the tests is the order of the sections on the screen. The record and
  // model sections need no test, since each command that gets this far takes both groups.
  unsigned a = allowed(c);
  s += RECORD_HELP;
  s += MODEL_HELP;
  if (a & O_SCAN)
    s += SCAN_HELP;
  // The heading appears once if at least one of the four groups applies. The model command has
  // none of them and so gets no empty "Navigation:" section.
  if (a & (O_INSTR | O_FLIP | O_THREADS | O_ANGLES))
    s += "Navigation:\n";
  if (a & O_INSTR)
    s += INSTR_HELP;
  if (a & O_FLIP)
    s += FLIP_HELP;
  if (a & O_THREADS)
    s += THREADS_HELP;
  if (a & O_ANGLES)
    s += ANGLES_HELP;
  if (a & O_GRID)
    s += GRID_HELP;
  if (a & O_PICTURE)
    s += PICTURE_HELP;
  if (a & O_REMAP)
    s += REMAP_HELP;
  if (a & O_TIMELINE)
    s += TIMELINE_HELP;
  // One of the two in each case, so --help is listed exactly once.
  s += (a & O_OUTPUT) ? FILE_OUTPUT_HELP : OUTPUT_HELP;
  s += "\n";
  // Remap takes an input argument but reads no stream of points, so the mask alone is not enough
  // to decide this.
  if ((a & O_INPUTS) && c != Command::Remap) {
    s += STREAM_HELP;
    s += "\n";
  }
  // Added for each command that gets here, since all of them accept a text record through
  // --record.
  s += TEXT_RECORD_HELP;
  s += "\n";
  s += EXIT_HELP;
  return s;
}

} // namespace geonav::cli
