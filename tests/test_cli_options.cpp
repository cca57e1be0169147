// The geonav tool's command line and point columns: what is accepted, what
// is refused with which message, and how columns split and numbers print.
#include "columns.h"
#include "options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using geonav::cli::Command;
using geonav::cli::ParseResult;
using Outcome = geonav::cli::ParseResult::Outcome;

std::vector<std::string> words(const std::string &line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < line.size()) {
    std::size_t j = line.find(' ', i);
    if (j == std::string::npos)
      j = line.size();
    if (j > i)
      out.push_back(line.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

TEST(CliOptions, DefaultsAreTheDriverSetting) {
  ParseResult r = geonav::cli::parse_options(words("to-latlon --builtin-record"));
  ASSERT_EQ(r.outcome, Outcome::Run) << r.message;
  const auto &o = r.options;
  EXPECT_EQ(o.command, Command::ToLatlon);
  EXPECT_TRUE(o.builtin_record);
  EXPECT_EQ(o.epoch, 20557830.0);
  EXPECT_EQ(o.time, 20557850.0);
  EXPECT_EQ(o.imc, 1);
  EXPECT_EQ(o.instrument, 1);
  EXPECT_EQ(o.flip, 1);
  EXPECT_EQ(o.scan_reference, (std::array<std::int32_t, 8>{4, 3068, 2, 3068, 4, 1402, 2, 1402}));
  EXPECT_EQ(o.decimals, 6);
  EXPECT_FALSE(o.decimals_given);
}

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
  EXPECT_EQ(o.scan_reference[5], 1403);
  EXPECT_EQ(o.decimals, 3);
  EXPECT_TRUE(o.decimals_given);
  EXPECT_EQ(o.threads, 4u);
  EXPECT_TRUE(o.angles);
}

TEST(CliOptions, HelpWinsAnywhere) {
  for (const char *line : {"--help", "model --help", "to-pixel --instrument 3 --help", "-h"}) {
    ParseResult r = geonav::cli::parse_options(words(line));
    EXPECT_EQ(r.outcome, Outcome::Help) << line;
  }
  EXPECT_EQ(geonav::cli::parse_options(words("detectors --help")).message,
            geonav::cli::help_text(Command::Detectors));
}

TEST(CliOptions, RefusedCommandLines) {
  struct Case {
    const char *args;
    const char *message; // first line of the message
  };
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
  };
  for (const Case &c : cases) {
    ParseResult r = geonav::cli::parse_options(words(c.args));
    EXPECT_EQ(r.outcome, Outcome::Error) << c.args;
    EXPECT_EQ(r.message.substr(0, r.message.find('\n')), c.message) << c.args;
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
  };
  for (const Case &c : cases) {
    std::string help = geonav::cli::help_text(c.command);
    EXPECT_NE(help.find("Example:"), std::string::npos);
    for (const char *option : c.options)
      EXPECT_NE(help.find(std::string("  ") + option), std::string::npos) << option;
  }
  EXPECT_NE(geonav::cli::help_text(Command::None).find("Examples:"), std::string::npos);
}

TEST(CliColumns, SplitOnBlanksTabsAndCommas) {
  struct Case {
    const char *line;
    std::vector<std::string> columns; // empty with ok false: refused
    bool ok;
  };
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
      EXPECT_EQ(std::vector<std::string>(columns.begin(), columns.end()), c.columns) << c.line;
    } else {
      EXPECT_EQ(reason, "empty column between commas");
    }
  }
}

TEST(CliColumns, PassThroughLines) {
  for (const char *line : {"", "   ", "\t\r", "# comment", "   # indented, 1 2"})
    EXPECT_TRUE(geonav::cli::is_pass_through(line)) << line;
  for (const char *line : {"1 2", "x", "1 # trailing"})
    EXPECT_FALSE(geonav::cli::is_pass_through(line)) << line;
}

TEST(CliColumns, Numbers) {
  struct Case {
    const char *text;
    bool real_ok;
    double real;
    bool int_ok;
    std::int32_t integer;
  };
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
  EXPECT_FALSE(geonav::cli::parse_float("1e39").has_value());
}

TEST(CliColumns, FixedOutput) {
  struct Case {
    double value;
    int decimals;
    const char *text;
  };
  const Case cases[] = {
      {1.25, 1, "1.2"}, {-150.0, 4, "-150.0000"}, {0.5, 0, "0"},
      {NAN, 6, "nan"},  {-1e-9, 3, "-0.000"},
  };
  for (const Case &c : cases) {
    std::string out;
    geonav::cli::append_fixed(out, c.value, c.decimals);
    EXPECT_EQ(out, c.text);
  }
  // The largest doubles still fit, with every decimal asked for.
  std::string big;
  geonav::cli::append_fixed(big, -1.7976931348623157e308, 17);
  EXPECT_EQ(big.size(), 1u + 309u + 1u + 17u);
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
    _exit(0);
  }
  close(fds[1]);
  geonav::cli::LineReader reader(fds[0]);
  std::string line;
  bool too_long = false;
  std::vector<std::pair<std::string, bool>> got;
  while (reader.next(line, too_long))
    got.emplace_back(line.size() > 10 ? "long:" + std::to_string(line.size()) : line, too_long);
  close(fds[0]);
  waitpid(child, nullptr, 0);
  std::vector<std::pair<std::string, bool>> expected = {{"a", false},
                                                        {"", false},
                                                        {"long:" + std::to_string(max), true},
                                                        {"b\r", false},
                                                        {"last", false}};
  EXPECT_EQ(got, expected);
}

} // namespace
