// Command-line parsing and help texts of the geonav tool.
#include "options.h"

#include "columns.h"

#include <cmath>
#include <optional>
#include <string_view>

namespace geonav::cli {

namespace {

// Which options a subcommand takes.
enum Opt : unsigned {
  O_RECORD = 1u << 0, // --record, --record-format, --builtin-record
  O_MODEL = 1u << 1,  // --epoch, --time, --imc
  O_SCAN = 1u << 2,   // --scan-reference
  O_INSTR = 1u << 3,  // --instrument
  O_FLIP = 1u << 4,   // --flip
  O_THREADS = 1u << 5,
  O_ANGLES = 1u << 6,
  O_DECIMALS = 1u << 7,
};

unsigned allowed(Command c) {
  switch (c) {
  case Command::Model:
    return O_RECORD | O_MODEL | O_DECIMALS;
  case Command::ToPixel:
    return O_RECORD | O_MODEL | O_SCAN | O_INSTR | O_FLIP | O_THREADS | O_ANGLES | O_DECIMALS;
  case Command::ToLatlon:
    return O_RECORD | O_MODEL | O_SCAN | O_INSTR | O_FLIP | O_THREADS | O_DECIMALS;
  case Command::Detectors:
    return O_RECORD | O_MODEL | O_SCAN | O_FLIP | O_DECIMALS;
  case Command::None:
    break;
  }
  return 0;
}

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
  case Command::None:
    break;
  }
  return "";
}

std::optional<Command> command_of(std::string_view name) {
  for (Command c : {Command::Model, Command::ToPixel, Command::ToLatlon, Command::Detectors})
    if (name == command_name(c))
      return c;
  return std::nullopt;
}

struct OptionInfo {
  const char *name;
  Opt group;
  bool takes_value;
};

constexpr OptionInfo OPTIONS[] = {
    {"--record", O_RECORD, true},
    {"--record-format", O_RECORD, true},
    {"--builtin-record", O_RECORD, false},
    {"--epoch", O_MODEL, true},
    {"--time", O_MODEL, true},
    {"--imc", O_MODEL, true},
    {"--scan-reference", O_SCAN, true},
    {"--instrument", O_INSTR, true},
    {"--flip", O_FLIP, true},
    {"--threads", O_THREADS, true},
    {"--angles", O_ANGLES, false},
    {"--decimals", O_DECIMALS, true},
};

ParseResult error(Command c, const std::string &what) {
  ParseResult r;
  r.outcome = ParseResult::Outcome::Error;
  r.message = what + "\n" + usage_text(c);
  return r;
}

} // namespace

ParseResult parse_options(const std::vector<std::string> &args) {
  ParseResult result;
  Options &o = result.options;
  std::size_t i = 0;
  bool record_given = false;

  if (!args.empty() && command_of(args[0])) {
    o.command = *command_of(args[0]);
    i = 1;
  }
  for (const std::string &a : args)
    if (a == "--help" || a == "-h") {
      result.outcome = ParseResult::Outcome::Help;
      result.message = help_text(o.command);
      return result;
    }
  if (o.command == Command::None) {
    if (args.empty())
      return error(o.command, "no command given");
    return error(o.command, "unknown command '" + args[0] + "'");
  }

  for (; i < args.size(); ++i) {
    std::string_view arg = args[i];
    std::string_view name = arg;
    std::optional<std::string> value;
    if (std::size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = std::string(arg.substr(eq + 1));
    }
    const OptionInfo *info = nullptr;
    for (const OptionInfo &candidate : OPTIONS)
      if (name == candidate.name)
        info = &candidate;
    if (!info)
      return error(o.command, "unknown option '" + std::string(arg) + "'");
    if (!(allowed(o.command) & info->group))
      return error(o.command,
                   "option " + std::string(name) + " does not apply to " + command_name(o.command));
    if (info->takes_value && !value) {
      if (i + 1 >= args.size())
        return error(o.command, "option " + std::string(name) + " needs a value");
      value = args[++i];
    } else if (!info->takes_value && value) {
      return error(o.command, "option " + std::string(name) + " takes no value");
    }
    const std::string bad = "invalid value '" + value.value_or("") + "' for " + std::string(name);

    if (name == "--record") {
      if (value->empty())
        return error(o.command, bad);
      o.record_path = *value;
      if (record_given && o.builtin_record)
        return error(o.command, "give either --record or --builtin-record, not both");
      record_given = true;
    } else if (name == "--builtin-record") {
      if (record_given && !o.builtin_record)
        return error(o.command, "give either --record or --builtin-record, not both");
      o.builtin_record = true;
      record_given = true;
    } else if (name == "--record-format") {
      if (*value == "auto")
        o.record_format = RecordFormat::Auto;
      else if (*value == "binary")
        o.record_format = RecordFormat::Binary;
      else if (*value == "text")
        o.record_format = RecordFormat::Text;
      else
        return error(o.command, bad + " (auto, binary or text)");
    } else if (name == "--epoch" || name == "--time") {
      auto v = parse_double(*value);
      if (!v)
        return error(o.command, bad + " (minutes, a finite number)");
      (name == "--epoch" ? o.epoch : o.time) = *v;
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
      if (!split_columns(*value, columns, reason) || columns.size() != 8)
        return error(o.command,
                     bad + " (eight integers ICY1,INCY1,ICX1,INCX1,ICY2,INCY2,ICX2,INCX2)");
      for (std::size_t k = 0; k < 8; ++k) {
        auto v = parse_int(columns[k]);
        if (!v)
          return error(o.command, bad + " ('" + std::string(columns[k]) + "' is not an integer)");
        o.scan_reference[k] = *v;
      }
    } else if (name == "--decimals") {
      auto v = parse_int(*value);
      if (!v || *v < 0 || *v > MAX_DECIMALS)
        return error(o.command, bad + " (0 to " + std::to_string(MAX_DECIMALS) + ")");
      o.decimals = *v;
      o.decimals_given = true;
    } else if (name == "--threads") {
      auto v = parse_int(*value);
      if (!v || *v < 0 || *v > 1024)
        return error(o.command, bad + " (0 for one per core, or 1 to 1024)");
      o.threads = static_cast<unsigned>(*v);
    } else if (name == "--angles") {
      o.angles = true;
    }
  }
  if (!record_given)
    return error(o.command, "a record is needed: --record FILE or --builtin-record");
  result.outcome = ParseResult::Outcome::Run;
  return result;
}

std::string usage_text(Command c) {
  std::string s;
  if (c == Command::None)
    s = "usage: geonav {model|to-pixel|to-latlon|detectors} [OPTIONS]\n";
  else
    s = std::string("usage: geonav ") + command_name(c) +
        " (--record FILE | --builtin-record) [OPTIONS]\n";
  s += std::string("Try 'geonav ") + (c == Command::None ? "" : command_name(c)) +
       (c == Command::None ? "" : " ") + "--help' for more information.\n";
  return s;
}

namespace {

const char *const RECORD_HELP = R"(Record (one of the two is required):
  --record FILE         the orbit-and-attitude record: binary (exactly 1344
                        bytes, 336 native-order 32-bit words) or text (see
                        below)
  --record-format F     auto, binary or text (default auto: a file holding bytes
                        that cannot occur in text is binary, any other is text,
                        except a 1344-byte file that does not read as text)
  --builtin-record      the test driver's built-in record, to try the tool
)";

const char *const MODEL_HELP = R"(Model:
  --epoch MINUTES       epoch of the record (default 20557830, the driver's)
  --time MINUTES        time of the model (default 20557850, epoch + 20 minutes)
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

const char *const INSTR_HELP = R"(  --instrument 1|2      instrument (default 1)
)";

const char *const FLIP_HELP = R"(  --flip 1|-1           orientation flag (default 1)
)";

const char *const THREADS_HELP =
    R"(  --threads N           worker threads, 0 for one per core (default 0); the
                        results do not depend on it
)";

const char *const ANGLES_HELP =
    R"(  --angles              also write the scan angles and the status (the points
                        are then navigated in one thread)
)";

const char *const OUTPUT_HELP = R"(Output:
  --decimals N          digits after the decimal point, 0 to 17 (default 6)
  --help                this text
)";

const char *const STREAM_HELP =
    R"(Input and output: one point per line on standard input, its result on the
same line number of standard output. Columns are separated by blanks, tabs or
a comma. Blank lines and lines whose first non-blank character is '#' pass
through unchanged. A line that cannot be read is reported on standard error
with its line number and written as "error"; the other lines are still
processed.
)";

const char *const TEXT_RECORD_HELP = R"(Text record: one word per line, words 1 to 336 in order.
  -1.747405             a real word, in decimal
  15i                   an integer word: the count, multiple and power words
                        of the five attitude series blocks (block start
                        K = 62, 117, 172, 227, 282; words K+3, K+34, K+35,
                        K+36, K+40, K+41, K+45, K+46, K+50, K+51)
  0x19890320            raw bits, only for the unread words 1-4 and 12-14
'#' starts a comment; blank lines are skipped. A harmonic count above 15 or a
power-weighted count above 4 does not fit its block and is refused.
)";

const char *const EXIT_HELP =
    R"(Exit status: 0 when every line was navigated; 1 when some input lines could
not be read; 2 for a bad command line, an unreadable or invalid record, or
output that cannot be written.
)";

} // namespace

std::string help_text(Command c) {
  std::string s;
  switch (c) {
  case Command::None:
    return R"(usage: geonav COMMAND (--record FILE | --builtin-record) [OPTIONS]

Navigates the images of a geostationary weather satellite's two scanning
instruments with an orbit-and-attitude record of your own. Points stream in
on standard input, one per line, and come out in the same order on standard
output.

Commands:
  model       the navigation model for the record and time: satellite
              position, subsatellite point, attitude and misalignment angles,
              instrument matrix
  to-pixel    latitude and longitude (degrees) to image line and pixel
  to-latlon   image line and pixel to latitude and longitude (degrees)
  detectors   the four detectors of instrument 2 from the scan-mirror position

Run 'geonav COMMAND --help' for the options of a command.

Examples:
  geonav model --builtin-record
  echo "50 -150" | geonav to-pixel --builtin-record
  geonav to-latlon --record my.rec --instrument 2 < linepixel.txt

)" + std::string(EXIT_HELP);
  case Command::Model:
    s = R"(usage: geonav model (--record FILE | --builtin-record) [OPTIONS]

Builds the navigation model for the record and time and prints it, one
quantity per line: satpos (satellite position, earth-fixed, in equatorial
radii), sublat and sublon (subsatellite point, degrees), roll, pitch, yaw,
rollmis and pitchmis (attitude and misalignment angles, radians), and
instmat 1 to 3 (the rows of the instrument-to-earth-fixed matrix). Without
--decimals each value is written with the shortest digits that read back as
the same number.

Example:
  geonav model --builtin-record --imc 0

)";
    break;
  case Command::ToPixel:
    s = R"(usage: geonav to-pixel (--record FILE | --builtin-record) [OPTIONS] < LATLON

Reads "lat lon" in degrees (north and east positive) and writes "line pixel",
the fractional image line and pixel at which the instrument sees the point.
With --angles it writes "line pixel ns ew status": also the N-S and E-W scan
angles in degrees and the status, 0 for a visible point. A point on the far
side of the earth is written as nan for every value, and status 1.

Example:
  printf '50 -150\n-50,-50\n' | geonav to-pixel --builtin-record --angles

)";
    break;
  case Command::ToLatlon:
    s = R"(usage: geonav to-latlon (--record FILE | --builtin-record) [OPTIONS] < LINEPIXEL

Reads "line pixel" (fractional image line and pixel numbers) and writes
"lat lon status": the geodetic latitude and longitude in degrees where the
line of sight meets the earth, and the status, 0 when it does. A line of
sight that misses the earth is written as "nan nan 1".

Example:
  echo "1000 2000" | geonav to-latlon --builtin-record --instrument 1

)";
    break;
  case Command::Detectors:
    s = R"(usage: geonav detectors (--record FILE | --builtin-record) [OPTIONS] < POSITIONS

Locates the four detectors of instrument 2. Each input line holds the
scan-mirror position of the detector-array centre and its errors:
  ICX INCX ICY INCY SVX SVY [EW1 EW2 EW3 EW4 NS1 NS2 NS3 NS4]
E-W cycles and increments, N-S cycles and increments (integers), the E-W and
N-S servo errors in radians, and optionally the E-W and then the N-S offsets
of detectors 1 to 4 in radians (zero when left out). The output line holds,
for detectors 1 to 4, "lat lon status": latitude and longitude in degrees and
status 0, or "nan nan 1" for a detector whose line of sight misses the earth.

Example:
  echo "1 2715 5 2580 -2.1e-5 1.4e-5 2.8e-5 5.6e-5 -2.8e-5 -5.6e-5 8.4e-5 1.12e-4 1.4e-5 4.2e-5" |
    geonav detectors --builtin-record

)";
    break;
  }
  unsigned a = allowed(c);
  s += RECORD_HELP;
  s += MODEL_HELP;
  if (a & O_SCAN)
    s += SCAN_HELP;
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
  s += OUTPUT_HELP;
  s += "\n";
  if (c != Command::Model) {
    s += STREAM_HELP;
    s += "\n";
  }
  s += TEXT_RECORD_HELP;
  s += "\n";
  s += EXIT_HELP;
  return s;
}

} // namespace geonav::cli
