// The tool on a scan timeline: each line's result is the single-time run at
// its swath's time, in to-latlon, to-pixel and grid; the grid file carries
// the scan time of each line and names the timeline; bad timelines are
// refused with the file and line named.
#include "cli_run.h"

#include <gtest/gtest.h>

#include <netcdf.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace geonav::cli_test;

constexpr double START = 20557837.0; // the built-in record's epoch + 7 minutes
constexpr double PERIOD = 0.5;       // minutes per swath of 8 lines: large, to be seen

const std::vector<std::string> RATE = {"--scan-start",   "20557837", "--swath-lines", "8",
                                       "--swath-period", "0.5"};

// The time of line L (whole or fractional) on RATE's timeline.
std::string time_of(double line) {
  const double k = std::floor((line - 1.0) / 8.0);
  std::ostringstream s;
  s.precision(17);
  s << START + k * PERIOD;
  return s.str();
}

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(CliTimeline, EachLineIsTheSingleTimeRunAtItsSwathsTime) {
  const double lines[] = {4000.0, 8000.0, 8008.99, 8009.0, 12000.5};
  std::string input;
  for (double l : lines)
    input += std::to_string(l) + " 10000\n";
  const ToolRun on = run(with({"to-latlon", "--builtin-record", "--decimals", "17"}, RATE), input);
  ASSERT_EQ(on.status, 0) << on.err;
  std::istringstream got(on.out);
  std::vector<std::string> latlon;
  for (double l : lines) {
    std::string row;
    std::getline(got, row);
    const ToolRun single =
        run({"to-latlon", "--builtin-record", "--time", time_of(l), "--decimals", "17"},
            std::to_string(l) + " 10000\n");
    ASSERT_EQ(single.status, 0) << single.err;
    EXPECT_EQ(row + "\n", single.out) << "line " << l;
    // and back: the latitude/longitude of the line to its line and pixel
    latlon.push_back(row.substr(0, row.rfind(' ')));
  }
  // the swath boundary at 8009: the two sides take different times
  EXPECT_NE(run({"to-latlon", "--builtin-record", "--time", time_of(8008.99)}, "8009 10000\n").out,
            run({"to-latlon", "--builtin-record", "--time", time_of(8009.0)}, "8009 10000\n").out);
  for (std::size_t i = 0; i < latlon.size(); ++i) {
    const ToolRun back =
        run(with({"to-pixel", "--builtin-record", "--angles", "--decimals", "17"}, RATE),
            latlon[i] + "\n");
    ASSERT_EQ(back.status, 0) << back.err;
    const ToolRun single = run({"to-pixel", "--builtin-record", "--angles", "--time",
                                time_of(lines[i]), "--decimals", "17"},
                               latlon[i] + "\n");
    EXPECT_EQ(back.out, single.out) << latlon[i];
  }
}

TEST(CliTimeline, LinesOutsideTheTimelineAreNotNavigated) {
  TempFile t("instrument 1\nend 9000\n5000 20557840\n7000 20557850.5\n");
  const ToolRun r = run({"to-latlon", "--builtin-record", "--line-times", t.path()},
                        "4999 10000\n9000 10000\n8000 10000\n");
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream out(r.out);
  std::string a, b, c;
  std::getline(out, a);
  std::getline(out, b);
  std::getline(out, c);
  EXPECT_EQ(a, "nan nan 1");
  EXPECT_EQ(b, "nan nan 1");
  EXPECT_EQ(c, run({"to-latlon", "--builtin-record", "--time", "20557850.5"}, "8000 10000\n")
                   .out.substr(0, c.size()));
}

TEST(CliTimeline, BadTimelinesAreRefused) {
  TempFile repeated("instrument 1\nend 9000\n1 20557840\n1 20557850\n");
  TempFile infinite("instrument 1\nend 9000\n1 20557840\n9 inf\n");
  TempFile other("instrument 2\nend 900\n1 20557840\n");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--line-times", repeated.path()},
       repeated.path() + ":4: the first line 1 repeats the first line 1 of line 3"},
      {{"--line-times", infinite.path()},
       infinite.path() + ":4: the time 'inf' is not a finite number"},
      {{"--line-times", other.path()}, "the timeline is of instrument 2"},
      {{"--line-times", "/nonexistent/t.txt"}, "/nonexistent/t.txt: cannot open"},
      {{"--scan-start", "20557837"}, "a constant-rate scan needs --scan-start, --swath-lines"},
      {{"--line-times", repeated.path(), "--swath-lines", "8"}, "give either --line-times or"},
      {{"--scan-start", "20557837", "--swath-lines", "0", "--swath-period", "1"},
       "invalid value '0' for --swath-lines"},
      {{"--scan-start", "nan", "--swath-lines", "8"}, "invalid value 'nan' for --scan-start"},
  };
  for (const Case &c : cases) {
    const ToolRun r = run(with({"to-latlon", "--builtin-record"}, c.args), "8000 10000\n");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // the model command has no lines
  EXPECT_NE(run({"model", "--builtin-record", "--line-times", repeated.path()})
                .err.find("does not apply to model"),
            std::string::npos);
}

// The grid file: the per-line scan time and the timeline in the global
// attributes; each line's latitudes those of a single-time grid at its time.
TEST(CliTimeline, GridCarriesTheScanTimeOfEachLine) {
  const std::string path =
      std::string(GEONAV_BINARY_DIR) + "/cli-timeline-" + std::to_string(getpid()) + ".nc";
  const ToolRun r = run(with({"grid", "--builtin-record", "--lines", "4000,12000,2000", "--pixels",
                              "8000,12000,1000", "-o", path},
                             RATE));
  ASSERT_EQ(r.status, 0) << r.err;
  int id = -1, var = -1;
  ASSERT_EQ(nc_open(path.c_str(), NC_NOWRITE, &id), NC_NOERR);
  ASSERT_EQ(nc_inq_varid(id, "scan_time", &var), NC_NOERR);
  double times[5], epoch = 0.0;
  ASSERT_EQ(nc_get_var_double(id, var, times), NC_NOERR);
  nc_get_att_double(id, var, "epoch", &epoch);
  EXPECT_EQ(epoch, 20557830.0);
  int dim = -1;
  nc_inq_vardimid(id, var, &dim);
  char dim_name[NC_MAX_NAME + 1];
  nc_inq_dimname(id, dim, dim_name);
  EXPECT_STREQ(dim_name, "line");
  std::size_t n = 0;
  EXPECT_EQ(nc_inq_attlen(id, NC_GLOBAL, "timeline", &n), NC_NOERR);
  std::string timeline(n, '\0');
  nc_get_att_text(id, NC_GLOBAL, "timeline", timeline.data());
  EXPECT_NE(timeline.find("constant rate: "), std::string::npos) << timeline;
  // one time only where it holds for the whole file
  EXPECT_NE(nc_inq_attlen(id, NC_GLOBAL, "time", &n), NC_NOERR);
  float lat[25];
  nc_inq_varid(id, "latitude", &var);
  nc_get_var_float(id, var, lat);
  nc_close(id);
  std::remove(path.c_str());
  for (int i = 0; i < 5; ++i) {
    const double line = 4000.0 + 2000.0 * i;
    EXPECT_EQ(times[i], std::stod(time_of(line)));
    const ToolRun single = run({"grid", "--builtin-record", "--time", time_of(line), "--lines",
                                std::to_string(line) + "," + std::to_string(line), "--pixels",
                                "8000,12000,1000", "-o", path});
    ASSERT_EQ(single.status, 0) << single.err;
    ASSERT_EQ(nc_open(path.c_str(), NC_NOWRITE, &id), NC_NOERR);
    float row[5];
    nc_inq_varid(id, "latitude", &var);
    nc_get_var_float(id, var, row);
    nc_close(id);
    std::remove(path.c_str());
    EXPECT_EQ(std::memcmp(row, lat + 5 * i, sizeof row), 0) << "line " << line;
  }
}

TEST(CliTimeline, QuicklookDrawsOnTheTimeline) {
  const std::string path =
      std::string(GEONAV_BINARY_DIR) + "/cli-timeline-" + std::to_string(getpid()) + ".png";
  const ToolRun r = run(with({"quicklook", "--builtin-record", "--width", "64", "-o", path}, RATE));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_GT(slurp(path).size(), 100u);
  std::remove(path.c_str());
}

// time-offsets: a line per swath, and the largest offsets at the end.
TEST(CliTimeline, TimeOffsetsReportEachSwath) {
  const ToolRun r = run(with({"time-offsets", "--builtin-record", "--time", "20557837", "--swaths",
                              "100", "--first-line", "3001"},
                             RATE));
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream out(r.out);
  std::string row;
  std::vector<std::string> rows;
  while (std::getline(out, row))
    rows.push_back(row);
  ASSERT_EQ(rows.size(), 103u);
  EXPECT_EQ(rows[1], "# first_line scan_time line_offset pixel_offset");
  // the first swath is scanned at the single time: only the model's own
  // round trip, a few thousandths of a line
  std::istringstream first(rows[2]);
  double line, time, dl, dp;
  first >> line >> time >> dl >> dp;
  EXPECT_EQ(line, 3001.0);
  EXPECT_EQ(time, START);
  EXPECT_LT(dl, 0.01);
  EXPECT_NE(rows.back().find("# largest: "), std::string::npos);
  const ToolRun none = run({"time-offsets", "--builtin-record"});
  EXPECT_NE(none.status, 0);
  EXPECT_NE(none.err.find("time-offsets needs a timeline"), std::string::npos);
}

} // namespace
