// The geonav tool's command line and point columns: what is accepted, what
// is refused with which message, and how columns split and numbers print.
#include "columns.h"
#include "options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using geonav::cli::Command;
using geonav::cli::ParseResult;
using Outcome = geonav::cli::ParseResult::Outcome;

// Splits a command line at blanks only, with no quoting, so an argument that holds a blank cannot
// be written this way; GridAxes passes its list of arguments directly for that reason. An empty
// line gives an empty vector, which is how RefusedCommandLines reaches "no command given".
std::vector<std::string> words(const std::string &line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < line.size()) {
    std::size_t j = line.find(' ', i);
    // The last word has no blank after it. Taking the end of the line instead lets i pass
    // line.size() and ends the loop; with npos left in j, j + 1 would wrap to 0 and the split
    // would start over without end.
    if (j == std::string::npos)
      j = line.size();
    // A leading or doubled blank gives j == i and adds no word. For "a  b", i goes 0, 2, 3: "a" is
    // taken, the second blank is skipped, then "b" is taken.
    if (j > i)
      out.push_back(line.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

TEST(CliOptions, DefaultsAreTheDriverSetting) {
  ParseResult r = geonav::cli::parse_options(words("to-latlon --builtin-record"));
  // The parser's message is streamed into the failure, so an unexpected refusal shows its reason.
  // ASSERT ends the test here, before the options of a refused line are compared.
  ASSERT_EQ(r.outcome, Outcome::Run) << r.message;
  const auto &o = r.options;
  EXPECT_EQ(o.command, Command::ToLatlon);
  EXPECT_TRUE(o.builtin_record);
  EXPECT_EQ(o.epoch, 20557830.0);
  // 20 minutes after the default epoch; neither time was given on the command line.
  EXPECT_EQ(o.time, 20557850.0);
  EXPECT_EQ(o.imc, 1);
  EXPECT_EQ(o.instrument, 1);
  EXPECT_EQ(o.flip, 1);
  EXPECT_EQ(o.scan_reference, (std::array<std::int32_t, 8>{4, 3068, 2, 3068, 4, 1402, 2, 1402}));
  EXPECT_EQ(o.decimals, 6);
  // Tells a default of 6 from a 6 that the user typed: the value alone would look the same.
  EXPECT_FALSE(o.decimals_given);
}

// Mixes "--name=value" with "--name value". In the second form a value may begin with a minus, as
// in "--imc -7" and "--flip -1", and must still be taken as the option's value and not as a new
// option.
TEST(CliOptions, ValuesInBothSpellings) {
  ParseResult r = geonav::cli::parse_options(
      words("to-pixel --record=r.bin --record-format binary --epoch 100.5 --time=-3e2 --imc -7 "
            "--instrument=2 --flip -1 --scan-reference 4,3068,2,3068,4,1403,2,1403 --decimals 3 "
            "--threads 4 --angles"));
  ASSERT_EQ(r.outcome, Outcome::Run) << r.message;
  const auto &o = r.options;
  EXPECT_EQ(o.command, Command::ToPixel);
  EXPECT_EQ(o.record_path, "r.bin");
  EXPECT_EQ(o.record_format, geonav::RecordFormat::Binary);
  EXPECT_EQ(o.epoch, 100.5);
  EXPECT_EQ(o.time, -300.0);
  EXPECT_EQ(o.imc, -7);
  EXPECT_EQ(o.instrument, 2);
  EXPECT_EQ(o.flip, -1);
  // The one number in the list that differs from the default, 1402 there, so it shows that the
  // list was read and not left at its default.
  EXPECT_EQ(o.scan_reference[5], 1403);
  EXPECT_EQ(o.decimals, 3);
  EXPECT_TRUE(o.decimals_given);
  EXPECT_EQ(o.threads, 4u);
  EXPECT_TRUE(o.angles);
}

// Times: --builtin-record has the driver's; a user's record needs both, the
// time either absolute or after the epoch.
TEST(CliOptions, Times) {
  struct Case {
    const char *args;
    double epoch, time;
  };
  // The offset is added to whichever epoch ends up in force: 20557830 + 90 = 20557920 with the
  // driver's, 100 - 2.5 = 97.5 with a given one. The last row puts the offset before --epoch, so
  // the sum can only be made once the whole line is read: 7 + 0.25 = 7.25. These numbers are exact
  // in binary, which is why plain equality works below.
  const Case cases[] = {
      {"model --builtin-record", 20557830.0, 20557850.0},
      {"model --builtin-record --minutes-after-epoch 90", 20557830.0, 20557920.0},
      {"model --builtin-record --epoch 100 --minutes-after-epoch -2.5", 100.0, 97.5},
      {"model --record r --epoch 1e3 --time 1500", 1000.0, 1500.0},
      {"model --record r --minutes-after-epoch 0.25 --epoch 7", 7.0, 7.25},
  };
  for (const Case &c : cases) {
    ParseResult r = geonav::cli::parse_options(words(c.args));
    ASSERT_EQ(r.outcome, Outcome::Run) << c.args << ": " << r.message;
    EXPECT_EQ(r.options.epoch, c.epoch) << c.args;
    EXPECT_EQ(r.options.time, c.time) << c.args;
  }
}

TEST(CliOptions, GridAxes) {
  struct Case {
    const char *value;
    std::size_t count;
    double last_value;
  };
  // The step is 1 when left out, and LAST is reached only if the step lands on it: 1,10,4 gives 1,
  // 5, 9. The decimal steps guard against rounding: in doubles 0.3 / 0.1 comes out just below 3,
  // so cutting it off would lose the fourth value, and 3 * 0.1 is not equal to 0.3, yet the last
  // value has to be exactly 0.3.
  const Case cases[] = {
      {"1,15779", 15779, 15779.0}, {"1,10,4", 3, 9.0},
      {"0,1,0.1", 11, 1.0},        {"10,1,-3", 4, 1.0},
      {"2.5,2.5", 1, 2.5},         {"-90,90,0.1", 1801, 90.0},
      {"0,0.3,0.1", 4, 0.3},       {"1, 30680, 0.5", 61359, 30680.0},
  };
  for (const Case &c : cases) {
    // The arguments are listed one by one because the last case has blanks inside its value, which
    // words() would break into three arguments. The same value goes to both axes, so it has to be
    // acceptable as lines and as pixels.
    ParseResult r = geonav::cli::parse_options(
        {"grid", "--builtin-record", "-o", "g.nc", "--lines", c.value, "--pixels", c.value});
    ASSERT_EQ(r.outcome, Outcome::Run) << c.value << ": " << r.message;
    // Both axes are dereferenced below, so the test stops here if either is not set.
    ASSERT_TRUE(r.options.lines && r.options.pixels);
    EXPECT_EQ(r.options.lines->count, c.count) << c.value;
    EXPECT_EQ(r.options.lines->at(c.count - 1), c.last_value) << c.value;
  }
  // Near float32's resolution the values are checked one by one: these stay
  // apart.
  ParseResult fine = geonav::cli::parse_options(
      words("grid --builtin-record -o g.nc --lines 15000,15001,0.001 --pixels 0,1,1e-7"));
  // Float32 values near 15000 lie 2^-10, about 0.00098, apart, so a step of 0.001 just keeps
  // neighbours distinct; the step of 0.0001 in RefusedCommandLines does not. Just below 1 the
  // spacing is about 6e-8, less than the 1e-7 asked for, and the roughly ten million pixels stay
  // under the limit of 100000000 values.
  EXPECT_EQ(fine.outcome, Outcome::Run) << fine.message;
  // Without --lines and --pixels: the instrument's whole scan range.
  EXPECT_EQ(geonav::cli::scan_lines(1).count, 15779u);
  EXPECT_EQ(geonav::cli::scan_pixels(1).count, 30680u);
  EXPECT_EQ(geonav::cli::scan_lines(2).count, 1578u);
  EXPECT_EQ(geonav::cli::scan_pixels(2).count, 1754u);
  ParseResult r = geonav::cli::parse_options(
      words("grid --builtin-record --to-pixel --lats 60,-60,-0.5 --lons 100,300,2 --output=lp.nc "
            "--no-compression --no-progress --threads 3"));
  ASSERT_EQ(r.outcome, Outcome::Run) << r.message;
  EXPECT_TRUE(r.options.to_pixel);
  // Both ends count: 120 / 0.5 + 1 = 241 latitudes, taken from north to south by the negative
  // step, and 200 / 2 + 1 = 101 longitudes.
  EXPECT_EQ(r.options.lats.count, 241u);
  EXPECT_EQ(r.options.lons.count, 101u);
  EXPECT_FALSE(r.options.compression);
  EXPECT_EQ(r.options.progress, false);
  EXPECT_EQ(r.options.output_path, "lp.nc");
}

// Lines and pixels beyond the instrument's scan range are navigated as
// asked, with one notice for each axis.
TEST(CliOptions, AxesBeyondTheScanRangeAreNoticed) {
  struct Case {
    const char *args;
    std::vector<std::string> notices;
  };
  // Half a pixel beyond the first and last centre is still inside the range, so 0.5 to 30680.5
  // gives no notice while 0 does. A notice repeats FIRST,LAST in the order given but leaves out
  // the step: 1800,0,-2 is reported as 1800,0. When both axes reach beyond, the notice for lines
  // comes first.
  const Case cases[] = {
      {"--lines 1,15779 --pixels 0.5,30680.5", {}},
      {"--lines 1,20000",
       {"--lines 1,20000 reaches beyond instrument 1's scan range (lines 1 to 15779); the lines "
        "outside it are navigated as asked"}},
      {"--instrument 2 --lines 1,1578 --pixels 1800,0,-2",
       {"--pixels 1800,0 reaches beyond instrument 2's scan range (pixels 1 to 1754); the pixels "
        "outside it are navigated as asked"}},
      {"--lines -5,1 --pixels 0,1",
       {"--lines -5,1 reaches beyond instrument 1's scan range "
        "(lines 1 to 15779); the lines outside it are navigated as "
        "asked",
        "--pixels 0,1 reaches beyond instrument 1's scan range "
        "(pixels 1 to 30680); the pixels outside it are navigated as "
        "asked"}},
  };
  for (const Case &c : cases) {
    ParseResult r =
        geonav::cli::parse_options(words(std::string("grid --builtin-record -o g.nc ") + c.args));
    // Reaching beyond the range is no error: the outcome stays Run, and the notices travel with
    // the options.
    ASSERT_EQ(r.outcome, Outcome::Run) << c.args << ": " << r.message;
    EXPECT_EQ(r.options.notices, c.notices) << c.args;
  }
}

// Point streams take input files after their options.
TEST(CliOptions, InputFiles) {
  ParseResult r = geonav::cli::parse_options(
      words("to-latlon a.txt --builtin-record - --instrument 2 b.txt -- --c.txt"));
  ASSERT_EQ(r.outcome, Outcome::Run) << r.message;
  // A single "-" is kept as an input of its own. The "--" is dropped and ends the options, so
  // "--c.txt" after it is a file name. Before it, options and files may be mixed, as --instrument
  // 2 between two inputs shows.
  EXPECT_EQ(r.options.inputs, (std::vector<std::string>{"a.txt", "-", "b.txt", "--c.txt"}));
  EXPECT_EQ(r.options.instrument, 2);
}

// Help is given even where the rest of the line would be refused: --instrument 3 is an error in
// RefusedCommandLines, but not with --help after it. A line without a command, as with "-h", works
// too.
TEST(CliOptions, HelpWinsAnywhere) {
  for (const char *line : {"--help", "model --help", "to-pixel --instrument 3 --help", "-h"}) {
    ParseResult r = geonav::cli::parse_options(words(line));
    EXPECT_EQ(r.outcome, Outcome::Help) << line;
  }
  // The help returned is that of the command named on the line, not the general one.
  EXPECT_EQ(geonav::cli::parse_options(words("detectors --help")).message,
            geonav::cli::help_text(Command::Detectors));
}

// Each line must end in Error with the exact first line of its message. Changing the wording of a
// message in the parser therefore means changing its row here.
TEST(CliOptions, RefusedCommandLines) {
  struct Case {
    const char *args;
    const char *message; // first line of the message
  };
  // Some rows also fix which check speaks first. For -1e308,1e308,1e306 the span overflows a
  // double, although only 201 values are meant, so the message must name the float32 range and not
  // the count. For 15000,15001,0.0001 the count of 10001 is allowed, but 15000.0001 rounds to
  // 15000 in float32, so values 1 and 2 coincide. With 10,1 the default step of 1 is not turned
  // round to suit a falling range.
  const Case cases[] = {
      {"", "no command given"},
      {"navigate --builtin-record", "unknown command 'navigate'"},
      {"--builtin-record to-pixel", "unknown command '--builtin-record'"},
      {"to-pixel", "a record is needed: --record FILE or --builtin-record"},
      {"to-pixel --builtin-record --verbose", "unknown option '--verbose'"},
      {"model --builtin-record extra", "unknown option 'extra'"},
      {"to-pixel --builtin-record --instrument 3", "invalid value '3' for --instrument (1 or 2)"},
      {"to-pixel --builtin-record --instrument one",
       "invalid value 'one' for --instrument (1 or 2)"},
      {"to-pixel --builtin-record --flip 0", "invalid value '0' for --flip (1 or -1)"},
      {"to-latlon --builtin-record --flip 2", "invalid value '2' for --flip (1 or -1)"},
      {"to-latlon --builtin-record --threads -1",
       "invalid value '-1' for --threads (0 for one per core, or 1 to 1024)"},
      {"to-latlon --builtin-record --decimals 18", "invalid value '18' for --decimals (0 to 17)"},
      {"to-latlon --builtin-record --epoch nan",
       "invalid value 'nan' for --epoch (minutes, a finite number)"},
      {"to-latlon --builtin-record --time", "option --time needs a value"},
      {"to-latlon --builtin-record --imc 1.5",
       "invalid value '1.5' for --imc (an integer: 0 or any other value)"},
      {"to-latlon --builtin-record --scan-reference 4,3068,2,3068",
       "invalid value '4,3068,2,3068' for --scan-reference (eight integers "
       "ICY1,INCY1,ICX1,INCX1,ICY2,INCY2,ICX2,INCX2)"},
      {"to-latlon --builtin-record --scan-reference 4,3068,2,3068,4,1402,2,x",
       "invalid value '4,3068,2,3068,4,1402,2,x' for --scan-reference ('x' is not an integer)"},
      {"to-latlon --builtin-record --record-format csv",
       "invalid value 'csv' for --record-format (auto, binary or text)"},
      {"to-latlon --builtin-record --record r.txt",
       "give either --record or --builtin-record, not both"},
      {"to-latlon --record r.txt --builtin-record",
       "give either --record or --builtin-record, not both"},
      {"to-latlon --builtin-record --angles", "option --angles does not apply to to-latlon"},
      {"to-pixel --builtin-record --angles=yes", "option --angles takes no value"},
      {"model --builtin-record --instrument 1", "option --instrument does not apply to model"},
      {"detectors --builtin-record --instrument 2",
       "option --instrument does not apply to detectors"},
      // An unknown command is one with --help or --version too.
      {"grdi --help", "unknown command 'grdi'"},
      {"bogus --version", "unknown command 'bogus'"},
      // A user's record comes without times.
      {"to-pixel --record r.bin",
       "--epoch is needed with --record: the epoch of the record, in minutes on the record's own "
       "time scale"},
      {"to-pixel --record r.bin --epoch 0",
       "--time or --minutes-after-epoch is needed with --record: the time of the model, in "
       "minutes on the record's own time scale"},
      {"to-pixel --builtin-record --time 5 --minutes-after-epoch 5",
       "give either --time or --minutes-after-epoch, not both"},
      {"model --builtin-record --epoch 1e308 --minutes-after-epoch 1e308",
       "--epoch plus --minutes-after-epoch is not a finite number"},
      {"to-pixel --builtin-record --byte-order middle",
       "invalid value 'middle' for --byte-order (auto, native, big or little)"},
      // grid and quicklook
      {"grid --builtin-record", "an output file is needed: --output FILE (NetCDF)"},
      {"quicklook --builtin-record", "an output file is needed: --output FILE (PNG)"},
      {"grid --builtin-record -o g.nc --lines 1,10,0",
       "invalid value '1,10,0' for --lines (the step is 0)"},
      {"grid --builtin-record -o g.nc --lines 10,1",
       "invalid value '10,1' for --lines (the step does not lead from FIRST to LAST)"},
      {"grid --builtin-record -o g.nc --pixels 1", "invalid value '1' for --pixels (FIRST,LAST or "
                                                   "FIRST,LAST,STEP)"},
      {"grid --builtin-record -o g.nc --pixels 1,x",
       "invalid value '1,x' for --pixels ('x' is not a finite number)"},
      {"grid --builtin-record -o g.nc --pixels 0,1e9,1",
       "invalid value '0,1e9,1' for --pixels (more than 100000000 values)"},
      // Values that float32, the type of the stored lines and pixels, cannot
      // hold or tell apart, and counts that overflow: the real cause.
      {"grid --builtin-record -o g.nc --lines 15000,15001,0.0001",
       "invalid value '15000,15001,0.0001' for --lines (values 1 and 2 are the same float32, "
       "15000, in the type the values are stored in; take a larger step)"},
      {"grid --builtin-record -o g.nc --lines 1e39,1e39",
       "invalid value '1e39,1e39' for --lines ('1e39' is beyond the range of float32, the type "
       "the values are stored in)"},
      {"grid --builtin-record -o g.nc --pixels 1,100,5e-324",
       "invalid value '1,100,5e-324' for --pixels (more than 100000000 values)"},
      {"grid --builtin-record -o g.nc --lines -1e308,1e308,1e306",
       "invalid value '-1e308,1e308,1e306' for --lines ('-1e308' is beyond the range of float32, "
       "the type the values are stored in)"},
      {"grid --builtin-record -o g.nc --to-pixel --lats -90,90,1e-300",
       "invalid value '-90,90,1e-300' for --lats (more than 100000000 values)"},
      {"grid --builtin-record -o g.nc --to-pixel --lats -91,0",
       "invalid value '-91,0' for --lats (latitude -91 is outside -90 to 90 degrees)"},
      {"grid --builtin-record -o g.nc --to-pixel --lons 0,2e6",
       "invalid value '0,2e6' for --lons (longitude 2e+06 is beyond 1e6 degrees in magnitude)"},
      {"grid --builtin-record -o g.nc --lats 0,1", "--lats and --lons need --to-pixel"},
      {"grid --builtin-record -o g.nc --to-pixel --lines 1,2",
       "--lines and --pixels do not apply to --to-pixel; give --lats and --lons"},
      {"grid --builtin-record -o g.nc --angles", "option --angles does not apply to grid"},
      {"grid --builtin-record -o g.nc extra", "unknown option 'extra'"},
      {"quicklook --builtin-record -o q.png --width 15",
       "invalid value '15' for --width (16 to 8192 picture pixels)"},
      {"quicklook --builtin-record -o q.png --graticule 0",
       "invalid value '0' for --graticule (degrees, above 0 and at most 90)"},
      {"quicklook --builtin-record -o q.png --progress",
       "option --progress does not apply to quicklook"},
      // record
      {"record --builtin-record", "--format is needed: text or binary"},
      {"record --builtin-record --format csv", "invalid value 'csv' for --format (binary or text)"},
      {"record --builtin-record --format binary --byte-order auto",
       "invalid value 'auto' for --byte-order (native, big or little)"},
      {"record --builtin-record --format text --time 5", "option --time does not apply to record"},
      {"model --builtin-record --format text", "option --format does not apply to model"},
  };
  for (const Case &c : cases) {
    ParseResult r = geonav::cli::parse_options(words(c.args));
    EXPECT_EQ(r.outcome, Outcome::Error) << c.args;
    // Only the text before the first line break is compared. Without a line break, find gives npos
    // and substr keeps the whole message.
    EXPECT_EQ(r.message.substr(0, r.message.find('\n')), c.message) << c.args;
    // The usage text has to come with every refusal, whatever its cause.
    EXPECT_NE(r.message.find("usage: geonav"), std::string::npos) << c.args;
  }
}

TEST(CliOptions, EveryHelpDescribesItsOptionsWithAnExample) {
  struct Case {
    Command command;
    std::vector<const char *> options;
  };
  const Case cases[] = {
      {Command::Model,
       {"--record", "--record-format", "--builtin-record", "--epoch", "--time", "--imc",
        "--decimals", "--help"}},
      {Command::ToPixel,
       {"--record", "--builtin-record", "--epoch", "--time", "--imc", "--scan-reference",
        "--instrument", "--flip", "--threads", "--angles", "--decimals"}},
      {Command::ToLatlon,
       {"--record", "--builtin-record", "--scan-reference", "--instrument", "--flip", "--threads",
        "--decimals"}},
      {Command::Detectors,
       {"--record", "--builtin-record", "--scan-reference", "--flip", "--decimals"}},
      {Command::Grid,
       {"--record", "--byte-order", "--builtin-record", "--epoch", "--time",
        "--minutes-after-epoch", "--instrument", "--flip", "--threads", "--lines", "--pixels",
        "--to-pixel", "--lats", "--lons", "--no-compression", "--progress", "--output"}},
      {Command::Quicklook,
       {"--record", "--builtin-record", "--epoch", "--time", "--instrument", "--width",
        "--graticule", "--output"}},
      {Command::Record,
       {"--record", "--record-byte-order", "--builtin-record", "--format", "--byte-order"}},
  };
  for (const Case &c : cases) {
    std::string help = geonav::cli::help_text(c.command);
    // The line break in front asks for the heading at the start of a line, not for the word
    // somewhere in the text.
    EXPECT_NE(help.find("\nExample"), std::string::npos);
    // An option is looked for with two blanks before it, as at the head of an entry; a mention
    // after a single blank within a sentence does not count.
    for (const char *option : c.options)
      EXPECT_NE(help.find(std::string("  ") + option), std::string::npos) << option;
  }
  EXPECT_NE(geonav::cli::help_text(Command::None).find("Examples:"), std::string::npos);
}

// The general help lists every command that the usage line names, and each
// of them has a help of its own.
TEST(CliOptions, GeneralHelpListsEveryCommand) {
  const std::string usage = geonav::cli::usage_text(Command::None);
  // The command names are read from the usage text itself, between the braces and separated by
  // '|', so a command added there is tested here without a list to maintain.
  const std::size_t open = usage.find('{'), close = usage.find('}');
  ASSERT_NE(open, std::string::npos);
  ASSERT_NE(close, std::string::npos);
  const std::string general = geonav::cli::help_text(Command::None);
  for (std::size_t b = open + 1; b < close;) {
    std::size_t e = usage.find('|', b);
    // The last name has no '|' before the closing brace, and any '|' found after the brace belongs
    // to something else; in both cases the name ends at the brace.
    if (e == std::string::npos || e > close)
      e = close;
    const std::string name = usage.substr(b, e - b);
    // Steps over the separator. After the last name e equals close, so b passes it and the loop
    // ends.
    b = e + 1;
    const std::size_t at = general.find("\n  " + name);
    ASSERT_NE(at, std::string::npos) << name;
    // The 3 covers the line break and two blanks that were searched for with the name, so this is
    // the character right after it. It must be a blank or a line break, or the match would be only
    // the beginning of a longer name.
    const char after = general[at + 3 + name.size()];
    EXPECT_TRUE(after == ' ' || after == '\n') << name;
    const ParseResult r = geonav::cli::parse_options({name, "--help"});
    EXPECT_EQ(r.outcome, Outcome::Help) << name;
    // rfind with position 0 can match only at the very start, so this asks whether the message
    // begins with the command's own usage line.
    EXPECT_EQ(r.message.rfind("usage: geonav " + name, 0), 0u) << name;
  }
}

TEST(CliColumns, SplitOnBlanksTabsAndCommas) {
  struct Case {
    const char *line;
    std::vector<std::string> columns; // empty with ok false: refused
    bool ok;
  };
  // Blanks, tabs and a CR around a comma belong to the one separator, so "50 , -150" followed by
  // CR has two columns. Only commas can enclose an empty column: two in a row, or one at either
  // end of the line, refuse the line, while repeated tabs do not.
  const Case cases[] = {
      {"50 -150", {"50", "-150"}, true}, {"  50\t\t-150  ", {"50", "-150"}, true},
      {"50,-150", {"50", "-150"}, true}, {"50 , -150\r", {"50", "-150"}, true},
      {"1,2 3", {"1", "2", "3"}, true},  {"50,,-150", {}, false},
      {",50,-150", {}, false},           {"50,-150,", {}, false},
  };
  for (const Case &c : cases) {
    std::vector<std::string_view> columns;
    std::string reason;
    bool ok = geonav::cli::split_columns(c.line, columns, reason);
    EXPECT_EQ(ok, c.ok) << c.line;
    if (ok) {
      // The columns are string_views, which own no text, so the line has to outlive them; here it
      // is a literal. They are copied into strings to compare with the expected ones.
      EXPECT_EQ(std::vector<std::string>(columns.begin(), columns.end()), c.columns) << c.line;
    } else {
      EXPECT_EQ(reason, "empty column between commas");
    }
  }
}

// A line passes through when it is empty, holds only blanks, or has '#' as its first character
// after any blanks. A '#' behind data does not count, so "1 # trailing" is still a line of
// columns.
TEST(CliColumns, PassThroughLines) {
  for (const char *line : {"", "   ", "\t\r", "# comment", "   # indented, 1 2"})
    EXPECT_TRUE(geonav::cli::is_pass_through(line)) << line;
  for (const char *line : {"1 2", "x", "1 # trailing"})
    EXPECT_FALSE(geonav::cli::is_pass_through(line)) << line;
}

TEST(CliColumns, Numbers) {
  // Where a flag is false, the number beside it is only a filler and is not compared.
  struct Case {
    const char *text;
    bool real_ok;
    double real;
    bool int_ok;
    std::int32_t integer;
  };
  // The whole text must be a finite decimal number with at most one sign. 1e999 overflows a double
  // and is refused, not turned into infinity. 2147483648 is one more than an int32 can hold, so it
  // parses as a real only, while -2147483648 is exactly the smallest int32 and passes as both.
  const Case cases[] = {
      {"50", true, 50.0, true, 50},
      {"+50", true, 50.0, true, 50},
      {"-1.5e-3", true, -1.5e-3, false, 0},
      {".5", true, 0.5, false, 0},
      {"1e", false, 0, false, 0},
      {"abc", false, 0, false, 0},
      {"nan", false, 0, false, 0},
      {"inf", false, 0, false, 0},
      {"1e999", false, 0, false, 0},
      {"+-1", false, 0, false, 0},
      {"2147483648", true, 2147483648.0, false, 0},
      {"-2147483648", true, -2147483648.0, true, INT32_MIN},
      {"0x10", false, 0, false, 0},
      {"", false, 0, false, 0},
  };
  for (const Case &c : cases) {
    auto real = geonav::cli::parse_double(c.text);
    EXPECT_EQ(real.has_value(), c.real_ok) << c.text;
    // Dereferences only a value that is there; if the parser and the table disagree, the check
    // above has already reported it.
    if (real && c.real_ok) {
      EXPECT_EQ(*real, c.real) << c.text;
    }
    auto integer = geonav::cli::parse_int(c.text);
    EXPECT_EQ(integer.has_value(), c.int_ok) << c.text;
    if (integer && c.int_ok) {
      EXPECT_EQ(*integer, c.integer) << c.text;
    }
  }
  // A single is rounded once from the decimal text.
  EXPECT_EQ(geonav::cli::parse_float("0.1"), 0.1f);
  // 1e39 is an ordinary double but lies beyond the largest float, about 3.4e38, so it is refused
  // and does not become infinity.
  EXPECT_FALSE(geonav::cli::parse_float("1e39").has_value());
}

TEST(CliColumns, FixedOutput) {
  struct Case {
    double value;
    int decimals;
    const char *text;
  };
  // 1.25 and 0.5 are exact in binary and so true ties, which go to the even digit: "1.2" and "0".
  // With no decimals there is no point either. A negative value that rounds to zero keeps its
  // sign, and a NaN prints as "nan" whatever the decimals.
  const Case cases[] = {
      {1.25, 1, "1.2"}, {-150.0, 4, "-150.0000"}, {0.5, 0, "0"},
      {NAN, 6, "nan"},  {-1e-9, 3, "-0.000"},
  };
  for (const Case &c : cases) {
    // Starts empty for each case, because append_fixed adds to what the string already holds.
    std::string out;
    geonav::cli::append_fixed(out, c.value, c.decimals);
    EXPECT_EQ(out, c.text);
  }
  // The largest doubles still fit, with every decimal asked for.
  std::string big;
  geonav::cli::append_fixed(big, -1.7976931348623157e308, 17);
  // Sign, 309 digits before the point, the point and 17 decimals: 328 characters.
  EXPECT_EQ(big.size(), 1u + 309u + 1u + 17u);
}

// A line ends at LF, CR LF or a lone CR; the CR of a CR LF stays in the
// line (a blank to the columns), a lone CR does not.
TEST(CliColumns, LineReaderEndsLinesAtLfCrLfAndLoneCr) {
  // A line that with its CR fills the reader's buffer of 64 KiB.
  const std::string x(65535, 'x');
  struct Case {
    const char *what;
    std::string input;
    std::vector<std::string> lines;
  };
  // In the two refill cases 65535 letters and the CR make exactly 65536 bytes, so whether an LF
  // follows is known only after the next read. In "empty lines" the first CR is followed by
  // another CR and stands alone, giving ""; the two CR LF pairs each leave a CR in their line; the
  // final CR gives "". A line end at the end of the input adds no further line, and an unended "7
  // 8" is still returned.
  const Case cases[] = {
      {"CR", "1 2\r3 4\r5 6\r", {"1 2", "3 4", "5 6"}},
      {"CR LF", "1 2\r\n3 4\r\n", {"1 2\r", "3 4\r"}},
      {"mixed", "1 2\r3 4\n5 6\r\n7 8", {"1 2", "3 4", "5 6\r", "7 8"}},
      {"empty lines", "\r\r\n\r\n\r", {"", "\r", "\r", ""}},
      {"CR LF across a refill", x + "\r\ny", {x + "\r", "y"}},
      {"CR across a refill", x + "\ry", {x, "y"}},
  };
  for (const Case &c : cases) {
    // Names the case in any failure below, since the strings compared can be 64 KiB long.
    SCOPED_TRACE(c.what);
    // An in-memory file gives the reader a real descriptor without a file to clean up on disk.
    const int fd = memfd_create("stream", MFD_CLOEXEC);
    ASSERT_EQ(write(fd, c.input.data(), c.input.size()), static_cast<ssize_t>(c.input.size()));
    // Writing left the offset at the end of the file; without going back, the reader would meet
    // the end of input at once.
    lseek(fd, 0, SEEK_SET);
    geonav::cli::LineReader reader(fd);
    std::string line;
    bool too_long = false;
    std::vector<std::string> got;
    while (reader.next(line, too_long)) {
      EXPECT_FALSE(too_long);
      got.push_back(line);
    }
    EXPECT_EQ(got, c.lines);
    close(fd);
  }
}

TEST(CliColumns, LineReaderCutsLongLinesAndKeepsTheLastOne) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::size_t max = geonav::cli::LineReader::MAX_LINE;
  std::string input = "a\n\n" + std::string(max + 10, 'x') + "\nb\r\nlast";
  // The pipe holds 64 KiB; write from a child so that the reader can drain it.
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    ssize_t ignored = write(fds[1], input.data(), input.size());
    (void)ignored;
    // _exit leaves the child at once, so it neither runs the rest of the tests nor flushes output
    // buffers copied from the parent.
    _exit(0);
  }
  // The reader sees the end of input only when every write end of the pipe is closed. With this
  // copy open in the parent, the loop below would wait forever after "last".
  close(fds[1]);
  geonav::cli::LineReader reader(fds[0]);
  std::string line;
  bool too_long = false;
  std::vector<std::pair<std::string, bool>> got;
  // A line of more than 10 characters is recorded as "long:" with its length, which keeps a
  // failure readable and still checks where the line was cut.
  while (reader.next(line, too_long))
    got.emplace_back(line.size() > 10 ? "long:" + std::to_string(line.size()) : line, too_long);
  close(fds[0]);
  // Collects the child after the pipe has been drained; waiting before reading could block both
  // sides, with the child stuck on a full pipe.
  waitpid(child, nullptr, 0);
  // The long line is cut to MAX_LINE and flagged, and its 10 surplus characters are dropped
  // instead of showing up as a line of their own. The flag must be false again for the very next
  // line.
  std::vector<std::pair<std::string, bool>> expected = {{"a", false},
                                                        {"", false},
                                                        {"long:" + std::to_string(max), true},
                                                        {"b\r", false},
                                                        {"last", false}};
  EXPECT_EQ(got, expected);
}

} // namespace
