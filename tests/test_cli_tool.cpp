// End-to-end tests of build/geonav: each subcommand's output equals the
// library's own results for the same record, time and points; the text and
// binary forms of a record give the same output; bad records, bad lines and
// bad command lines get their message and exit status; a long stream runs in
// bounded memory.
#include "cli_run.h"
#include "columns.h"
#include "geonav.h"
#include "numerics.h"
#include "record_io.h"
#include "statement.h"
#include "testdata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace geonav::cli_test;
using geonav::Mat42;
using geonav::OaRecord;

// ---- The library's own results, formatted as the tool writes them --------

double degrees(float radians) {
  // The expected rows are compared with the tool's output as text, so the product is formed in
  // num::ext and narrowed once by num::D. Plain float arithmetic would round differently and
  // change digits within the nine decimals that are compared.
  return geonav::num::D(geonav::num::ext(radians) * 57.29577951308232);
}
// The result is a float because the library takes its angles in single precision. The
// multiplication comes before the narrowing, so the value is rounded to float once and not at each
// step.
float radians(double degrees) {
  return geonav::num::F(geonav::num::ext(degrees) * 0.017453292519943295);
}

// Setting::args passes this number to the tool as --decimals and column() formats the expected
// values with it. Both sides must use the same number, or each comparison in the main test fails.
constexpr int DECIMALS = 9;

// Appends one value, with a blank before it unless it opens the row. In the model output the row
// starts with a name, so even its first value is written with the blank: "time" becomes "time
// 20557850.000000000".
void column(std::string &s, double v, bool first = false) {
  if (!first)
    s += ' ';
  geonav::cli::append_fixed(s, v, DECIMALS);
}

// One setting of the tool: record, time, scan reference, instrument, flip.
struct Setting {
  // Shown by SCOPED_TRACE, so that a failure tells which setting it belongs to.
  const char *name;
  // These arguments must lead the tool to the same words as the record member holds. The tool
  // reads its record through them, while apply() gives the member straight to the library.
  std::vector<std::string> record_args;
  OaRecord record;
  // Epoch and time are in minutes. The defaults lie 20 apart and equal what the tool takes for the
  // builtin record when no times are given, which lets other tests use a plain Setting against a
  // run without --time.
  double epoch = 20557830.0;
  double time = 20557850.0;
  std::int32_t imc = 1;
  // The order matters: apply() hands the eight numbers to SETCONS one by one, and args() joins
  // them in the same order for --scan-reference.
  std::array<std::int32_t, 8> ref = {4, 3068, 2, 3068, 4, 1402, 2, 1402};
  std::int32_t instr = 1;
  std::int32_t flip = 1;

  // Builds the command line that puts the tool in the same state as apply() puts the library. The
  // detectors runs pass false for with_instrument, as SNDELOC takes no instrument number.
  std::vector<std::string> args(const char *command, bool with_instrument = true) const {
    std::vector<std::string> a = {command};
    a.insert(a.end(), record_args.begin(), record_args.end());
    // Times go out as their shortest digits and not with DECIMALS places, so a fractional time
    // such as 1000.25 reaches the tool as the double that apply() uses.
    auto num = [](double v) {
      std::string s;
      geonav::cli::append_shortest(s, v);
      return s;
    };
    a.insert(a.end(), {"--epoch", num(epoch), "--time", num(time), "--imc", std::to_string(imc),
                       "--decimals", std::to_string(DECIMALS)});
    // The model depends on the record, the times and the IMC value alone, so that command gets no
    // scan reference, flip or instrument.
    if (std::string(command) != "model") {
      // The default reference becomes "4,3068,2,3068,4,1402,2,1402"; the comma is left out before
      // the first number only.
      std::string r;
      for (std::size_t k = 0; k < ref.size(); ++k)
        r += (k ? "," : "") + std::to_string(ref[k]);
      a.insert(a.end(), {"--scan-reference", r, "--flip", std::to_string(flip)});
      if (with_instrument)
        a.insert(a.end(), {"--instrument", std::to_string(instr)});
    }
    return a;
  }

  // Sets the library's blocks as the tool does; returns the subsatellite point.
  std::pair<float, float> apply() const {
    // Both calls leave their results in state shared by the whole process, which the later library
    // calls work from. A new apply() replaces the previous setting, so expected values must be
    // computed before another Setting is applied.
    geonav::SETCONS(ref[0], ref[1], ref[2], ref[3], ref[4], ref[5], ref[6], ref[7]);
    float SUBLAT = 0.0f, SUBLON = 0.0f;
    geonav::LMODEL(time, epoch, record, imc, SUBLAT, SUBLON);
    return {SUBLAT, SUBLON};
  }
};

OaRecord binary_fixture() {
  // Read without the tool's reader, so that the comparison does not rest on it.
  std::string bytes = slurp(FIXTURES + "record.bin");
  // A record is 336 words of 4 bytes, which makes 1344. This has to be an EXPECT, since
  // googletest's ASSERT macros return without a value and do not compile in a function that
  // returns one.
  EXPECT_EQ(bytes.size(), 1344u);
  OaRecord rec{};
  // The length is capped on both sides: a short file is not read past its end and leaves the
  // remaining words zero from the initialization above, and a long one does not run over the
  // record.
  std::memcpy(rec.word, bytes.data(), std::min<std::size_t>(bytes.size(), 1344));
  return rec;
}

// The settings differ in record source, instrument, flip, IMC value, scan reference and times, so
// a value that the tool drops or swaps shows up in at least one of them. The text fixture is
// paired with the words of the binary file, which makes its run a check of the text reader too.
std::vector<Setting> settings() {
  const OaRecord &builtin = geonav::testdata::builtin_record();
  const OaRecord fixture = binary_fixture();
  std::vector<Setting> s;
  // The braces fill name, record_args and record in their order of declaration, and the other
  // members keep their defaults. A member added before record would shift these values.
  s.push_back({"builtin, instrument 1", {"--builtin-record"}, builtin});
  Setting b2{"builtin, reference model, instrument 2 flipped", {"--builtin-record"}, builtin};
  b2.imc = 0;
  b2.instr = 2;
  b2.flip = -1;
  b2.ref = {4, 3068, 2, 3068, 4, 1403, 2, 1403};
  s.push_back(b2);
  Setting t{"text fixture, instrument 2", {"--record", FIXTURES + "record.txt"}, fixture};
  t.instr = 2;
  // Five hours after the epoch, against the 20 minutes of the default.
  t.time = t.epoch + 300.0;
  s.push_back(t);
  Setting b{"binary fixture, instrument 1 flipped, IMC -1",
            {"--record", FIXTURES + "record.bin"},
            fixture};
  b.flip = -1;
  b.imc = -1;
  // A small epoch with a fraction checks that times pass through the command line unrounded; the
  // time is then 499.75 minutes after it.
  b.epoch = 1000.25;
  b.time = 1500.0;
  b.ref = {4, 3000, 2, 3100, 4, 1400, 2, 1390};
  s.push_back(b);
  return s;
}

// The tests call the library inside this process to get expected values, as well as running the
// tool as a child. The fixture gives the library's report a destination that discards it, so the
// in-process calls do not write into the test's own output.
class CliTool : public ::testing::Test {
protected:
  void SetUp() override {
    sink_ = open("/dev/null", O_WRONLY);
    geonav::report::open(sink_);
  }
  void TearDown() override {
    // The report is closed before its descriptor, so that it never holds a descriptor number that
    // is already closed.
    geonav::report::close();
    close(sink_);
  }
  int sink_ = -1;
};

// Turns pairs into input lines for the tool, for example {1, 2000.25} into "1 2000.25" and a
// newline. Shortest digits are used so that the tool starts from the same doubles as the expected
// values.
std::string lines_of(const std::vector<std::pair<double, double>> &points) {
  std::string s;
  for (auto [a, b] : points) {
    geonav::cli::append_shortest(s, a);
    s += ' ';
    geonav::cli::append_shortest(s, b);
    s += '\n';
  }
  return s;
}

// Line/pixel grids over each instrument's whole scan range, corners off the
// earth, with fractional values.
std::vector<std::pair<double, double>> line_pixel_points(int instr) {
  // Seven lines by seven pixels give 49 points. Instrument 1 gets the first pair of lists and any
  // other number the second.
  std::vector<std::pair<double, double>> p;
  const std::vector<double> lines1 = {1, 2000.25, 4000, 7894.5, 10000, 12345.75, 15788};
  const std::vector<double> pixels1 = {1, 5000, 9000.5, 15341, 21000, 25000.125, 30680};
  const std::vector<double> lines2 = {1, 150, 300.5, 790, 1100, 1300, 1580};
  const std::vector<double> pixels2 = {1, 200, 400, 876.25, 1300, 1500, 1752};
  for (double l : instr == 1 ? lines1 : lines2)
    for (double px : instr == 1 ? pixels1 : pixels2)
      p.emplace_back(l, px);
  return p;
}

// Points on both sides of the earth, near the limb and at the poles.
std::vector<std::pair<double, double>> lat_lon_points() {
  // Ten latitudes by nine longitudes give 90 points. The longitude 359 lies outside [-180, 180) on
  // purpose, so that the reduction to -1 is part of what is compared.
  std::vector<std::pair<double, double>> p;
  for (double lat : {-90.0, -80.0, -50.0, -12.5, 0.0, 30.0, 60.0, 79.0, 81.3, 90.0})
    for (double lon : {-180.0, -150.0, -100.0, -75.0, -40.0, -20.0, 0.0, 100.0, 359.0})
      p.emplace_back(lat, lon);
  return p;
}

const char *const DETECTOR_INPUT =
    "1 2715 5 2580 -2.1e-5 1.4e-5 2.8e-5 5.6e-5 -2.8e-5 -5.6e-5 8.4e-5 1.12e-4 1.4e-5 4.2e-5\n"
    "1 2715 5 2580 -2.1e-5 1.4e-5\n"
    "0 0 4 1402 0 0\n"
    "2 1402 4 1402 1e-4 -1e-4 0 0 0 0 0 0 0 0\n"
    "2 1402 0 100 0 0\n";

// For each setting the tool is run once per command and the same points are then taken through the
// library here. The output is compared as one string, so a wrong digit, blank or row order fails.
TEST_F(CliTool, SubcommandsGiveTheLibrarysResults) {
  for (const Setting &s : settings()) {
    SCOPED_TRACE(s.name);

    // to-latlon: EVLN and SCPX, then LPOINT.
    auto lp = line_pixel_points(s.instr);
    ToolRun r = run(s.args("to-latlon"), lines_of(lp));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The library must hold this setting before the calls below, and each section sets it again so
    // that it does not rest on what the calls of the section before left behind.
    s.apply();
    std::string expected;
    int off_earth = 0;
    for (auto [l, px] : lp) {
      // The library works on single precision lines and pixels, so the points are narrowed before
      // the conversion to angles, not after it.
      float LINE = static_cast<float>(l), PIXEL = static_cast<float>(px);
      float NSANG = geonav::EVLN(s.instr, LINE), EWANG = geonav::SCPX(s.instr, PIXEL);
      float LAT, LON;
      std::int32_t ISTAT;
      geonav::LPOINT(s.instr, s.flip, NSANG, EWANG, LAT, LON, ISTAT);
      // When LPOINT reports a point off the earth, LAT and LON are not used: the row shows nan for
      // both, and status 1.
      column(expected, ISTAT == 0 ? degrees(LAT) : NAN, true);
      column(expected, ISTAT == 0 ? degrees(LON) : NAN);
      expected += ISTAT == 0 ? " 0\n" : " 1\n";
      off_earth += ISTAT != 0;
    }
    EXPECT_EQ(r.out, expected);
    // These two limits keep the grid useful: it must hold points on the earth and points off it,
    // or one of the two row forms would go unchecked.
    EXPECT_GT(off_earth, 0);
    EXPECT_LT(off_earth, static_cast<int>(lp.size()));

    // to-pixel: GPOINT without its trace, then EVSC2LPF.
    auto ll = lat_lon_points();
    std::vector<std::string> a = s.args("to-pixel");
    // With --angles a row has line, pixel, the two angles and a status; without it, only line and
    // pixel. The longer form lets the angles from GPOINT_SILENT be checked as well.
    a.push_back("--angles");
    r = run(a, lines_of(ll));
    ASSERT_EQ(r.status, 0) << r.err;
    s.apply();
    expected.clear();
    int hidden = 0;
    for (auto [lat, lon] : ll) {
      // The tool takes a longitude into [-180, 180) before it converts it.
      float LAT = radians(lat), LON = radians(geonav::cli::reduce_longitude(lon)), NSANG = 0,
            EWANG = 0, G = 0, LINE = 0, PIXEL = 0;
      std::int32_t ISTAT;
      geonav::GPOINT_SILENT(s.instr, s.flip, LAT, LON, NSANG, EWANG, ISTAT, G);
      // The angles are converted only for a point that is seen. For a hidden one LINE and PIXEL
      // stay at zero and are not written, as the row shows nan instead.
      if (ISTAT == 0)
        geonav::EVSC2LPF(s.instr, NSANG, EWANG, LINE, PIXEL);
      bool seen = ISTAT == 0;
      column(expected, seen ? LINE : NAN, true);
      column(expected, seen ? PIXEL : NAN);
      column(expected, seen ? degrees(NSANG) : NAN);
      column(expected, seen ? degrees(EWANG) : NAN);
      expected += seen ? " 0\n" : " 1\n";
      hidden += !seen;
    }
    EXPECT_EQ(r.out, expected);
    // As with the first grid, both seen and hidden points must occur for the comparison to cover
    // both row forms.
    EXPECT_GT(hidden, 0);
    EXPECT_LT(hidden, static_cast<int>(ll.size()));

    // detectors: SNDELOC; a detector off the earth shows nan and status 1.
    r = run(s.args("detectors", false), DETECTOR_INPUT);
    ASSERT_EQ(r.status, 0) << r.err;
    s.apply();
    expected.clear();
    std::istringstream in(DETECTOR_INPUT);
    for (std::string line; std::getline(in, line);) {
      std::istringstream cols(line);
      std::int32_t ICX, INCX, ICY, INCY;
      float SVX, SVY;
      Mat42 DOFF{}, DETLL{};
      cols >> ICX >> INCX >> ICY >> INCY >> SVX >> SVY;
      // The eight offsets fill the first column of DOFF for detectors 1 to 4, then the second
      // column. On a line of 6 columns the stream has run out, each read fails and the offset is
      // set to zero explicitly, because a read that fails at the end of the stream leaves its
      // target as it was.
      for (int j = 1; j <= 2; ++j)
        for (int i = 1; i <= 4; ++i)
          if (!(cols >> DOFF(i, j)))
            DOFF(i, j) = 0.0f;
      geonav::SNDELOC(s.flip, ICX, INCX, ICY, INCY, SVX, SVY, DOFF, DETLL);
      for (int i = 1; i <= 4; ++i) {
        // SNDELOC marks a detector off the earth with 999999 in both of its values. The test is
        // made on the raw floats, before degrees() would change the number.
        bool located = !(DETLL(i, 1) == 999999.0f && DETLL(i, 2) == 999999.0f);
        column(expected, located ? degrees(DETLL(i, 1)) : NAN, i == 1);
        column(expected, located ? degrees(DETLL(i, 2)) : NAN);
        // Each detector has its own status, so one input line gives a row of twelve columns:
        // latitude, longitude and status four times over.
        expected += located ? " 0" : " 1";
      }
      expected += '\n';
    }
    EXPECT_EQ(r.out, expected);

    // model: the members of ELCOMM that LMODEL built.
    r = run(s.args("model"));
    ASSERT_EQ(r.status, 0) << r.err;
    // The subsatellite point comes back from apply(), while the other model values are read from
    // ELCOMM, which this same call has just filled.
    auto [SUBLAT, SUBLON] = s.apply();
    const geonav::ElComm &m = geonav::ELCOMM;
    expected = "time";
    column(expected, s.time);
    expected += "\nepoch";
    column(expected, s.epoch);
    expected += "\nimc " + std::to_string(s.imc) + "\nsatpos";
    for (int i = 1; i <= 3; ++i)
      column(expected, m.SATPOS(i));
    expected += "\nsublat";
    column(expected, degrees(SUBLAT));
    expected += "\nsublon";
    column(expected, degrees(SUBLON));
    // The order is that of the tool's output lines, since the whole text is compared. The first
    // pair is written with its type so that the compiler can deduce the type of the list.
    for (auto [name, v] : {std::pair{"roll", m.ROLLANG},
                           {"pitch", m.PITCHANG},
                           {"yaw", m.YAWANG},
                           {"rollmis", m.ROLLMIS},
                           {"pitchmis", m.PITCHMIS}}) {
      expected += std::string("\n") + name;
      column(expected, v);
    }
    // The matrix is written by rows: line instmat1 holds INSTMAT(1,1) to INSTMAT(1,3).
    for (int i = 1; i <= 3; ++i) {
      expected += "\ninstmat" + std::to_string(i);
      for (int j = 1; j <= 3; ++j)
        column(expected, m.INSTMAT(i, j));
    }
    expected += '\n';
    EXPECT_EQ(r.out, expected);
  }
}

// A stream of several chunks, navigated by the worker threads while the
// next chunk is read: every output row stays with its own input line (its
// extra text, a comment passed through, "error" for a bad line), whatever
// the thread count.
TEST_F(CliTool, RowsStayWithTheirLinesAcrossChunksAndThreads) {
  std::string input;
  const int LINES = 40000; // three chunks
  for (int i = 0; i < LINES; ++i) {
    if (i % 997 == 0)
      input += "# comment " + std::to_string(i) + "\n";
    else if (i % 1009 == 0)
      input += "bad line\n";
    else
      input += std::to_string(1 + (i * 37) % 15000) + ".25 " +
               std::to_string(1 + (i * 101) % 30000) + ".5 tag" + std::to_string(i) + "\n";
  }
  ToolRun one = run({"to-latlon", "--builtin-record", "--threads", "1"}, input);
  // Status 1 is the expected result here: the bad lines are marked and the rest of the stream is
  // still processed.
  EXPECT_EQ(one.status, 1);
  std::size_t at = 0, row = 0;
  for (int i = 0; i < LINES; ++i, ++row) {
    const std::size_t end = one.out.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "row " << row;
    const std::string line = one.out.substr(at, end - at);
    // The position moves past the newline, so each turn of the loop reads exactly the next row. A
    // row that is missing, added or moved makes a later tag disagree with its index.
    at = end + 1;
    if (i % 997 == 0)
      EXPECT_EQ(line, "# comment " + std::to_string(i));
    else if (i % 1009 == 0)
      EXPECT_EQ(line, "error");
    else
      EXPECT_EQ(line.substr(line.rfind(' ') + 1), "tag" + std::to_string(i)) << line;
  }
  // Nothing may follow the last expected row.
  EXPECT_EQ(at, one.out.size());
  // The single-threaded run has been checked row by row above, so for the other thread counts it
  // is enough that output and messages are identical to it.
  for (const char *threads : {"0", "2", "16"}) {
    ToolRun r = run({"to-latlon", "--builtin-record", "--threads", threads}, input);
    EXPECT_EQ(r.status, 1) << threads;
    EXPECT_EQ(r.out, one.out) << threads;
    EXPECT_EQ(r.err, one.err) << threads;
  }
}

// The bulk calls over any number of threads, across chunk boundaries, give
// the per-point chain's results.
TEST_F(CliTool, ThreadCountAndExactEvaluationDoNotChangeResults) {
  // A grid of 150 by 150 gives 22500 points for each direction. Latitudes run from -89.5 to 89.3
  // and longitudes from -180 to 177.6, inside what the tool accepts, so the runs must end with
  // status 0.
  std::vector<std::pair<double, double>> lp, ll;
  for (int l = 0; l < 150; ++l)
    for (int p = 0; p < 150; ++p) {
      lp.emplace_back(1 + l * 106.25, 1 + p * 207.5);
      ll.emplace_back(-89.5 + l * 1.2, -180 + p * 2.4);
    }
  const std::string lp_text = lines_of(lp), ll_text = lines_of(ll);
  const std::vector<std::string> common = {"--builtin-record", "--instrument", "2", "--flip", "-1"};
  // The command, and --exact where it is used, must already be in the list: the shared options and
  // the thread count are appended after them.
  auto with = [&](std::vector<std::string> a, const char *threads) {
    a.insert(a.end(), common.begin(), common.end());
    a.insert(a.end(), {"--threads", threads});
    return a;
  };
  ToolRun latlon = run(with({"to-latlon"}, "1"), lp_text);
  ToolRun pixel = run(with({"to-pixel"}, "1"), ll_text);
  ASSERT_EQ(latlon.status, 0) << latlon.err;
  ASSERT_EQ(pixel.status, 0) << pixel.err;
  for (const char *threads : {"0", "3", "16"}) {
    EXPECT_EQ(run(with({"to-latlon"}, threads), lp_text).out, latlon.out) << threads;
    EXPECT_EQ(run(with({"to-pixel"}, threads), ll_text).out, pixel.out) << threads;
  }
  // Nor does the exact-only evaluation, at all seventeen digits.
  auto digits = [&](std::vector<std::string> a) {
    // Seventeen decimals show differences in the last bits that a coarser setting would round
    // away.
    a.insert(a.end(), {"--decimals", "17"});
    return a;
  };
  EXPECT_EQ(run(digits(with({"to-latlon", "--exact"}, "2")), lp_text).out,
            run(digits(with({"to-latlon"}, "2")), lp_text).out);
  EXPECT_EQ(run(digits(with({"to-pixel", "--exact"}, "2")), ll_text).out,
            run(digits(with({"to-pixel"}, "2")), ll_text).out);
  // The per-point chain of --angles gives the same line and pixel.
  std::istringstream angles(run(with({"to-pixel", "--angles"}, "1"), ll_text).out);
  std::istringstream plain(pixel.out);
  std::size_t n = 0;
  for (std::string a, p; std::getline(angles, a) && std::getline(plain, p); ++n) {
    std::size_t second_blank = a.find(' ', a.find(' ') + 1);
    ASSERT_EQ(a.substr(0, second_blank), p) << "line " << n + 1;
  }
  // The loop ends when either output does, so the count is needed to show that neither stopped
  // early.
  EXPECT_EQ(n, ll.size());
}

TEST_F(CliTool, ModelWithoutDecimalsWritesShortestExactDigits) {
  ToolRun r = run({"model", "--builtin-record"});
  ASSERT_EQ(r.status, 0) << r.err;
  Setting s{"builtin", {}, geonav::testdata::builtin_record()};
  // A Setting with its default times stands for the tool's own defaults, since the run above was
  // given no times.
  s.apply();
  std::string satpos = "satpos";
  for (int i = 1; i <= 3; ++i) {
    satpos += ' ';
    geonav::cli::append_shortest(satpos, geonav::ELCOMM.SATPOS(i));
  }
  std::string roll = "roll ";
  geonav::cli::append_shortest(roll, geonav::ELCOMM.ROLLANG);
  // The newlines around the text anchor it to a whole line, so extra or missing digits at the end
  // of a value are found.
  EXPECT_NE(r.out.find("\n" + satpos + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n" + roll + "\n"), std::string::npos) << r.out;
  // Searching backwards from position 0 can match only at the start, so this checks that the
  // output begins with these three lines.
  EXPECT_EQ(r.out.rfind("time 20557850\nepoch 20557830\nimc 1\n", 0), 0u) << r.out;
}

TEST_F(CliTool, TextAndBinaryRecordsGiveTheSameOutput) {
  const std::string text = FIXTURES + "record.txt", binary = FIXTURES + "record.bin";
  struct Case {
    std::vector<std::string> args;
    std::string input;
  };
  const Case cases[] = {
      {{"model"}, ""},
      {{"to-latlon", "--instrument", "2"}, lines_of(line_pixel_points(2))},
      {{"to-pixel", "--angles", "--flip", "-1"}, lines_of(lat_lon_points())},
      {{"detectors"}, DETECTOR_INPUT},
  };
  for (const Case &c : cases) {
    std::vector<std::string> t = c.args, b = c.args, forced = c.args;
    // The time is given as 20 minutes after the epoch, which is 20557850, because a record read
    // from a file has no default times.
    for (auto *a : {&t, &b, &forced})
      a->insert(a->end(), {"--epoch", "20557830", "--minutes-after-epoch", "20"});
    t.insert(t.end(), {"--record", text});
    b.insert(b.end(), {"--record", binary});
    // The second binary run names the format instead of leaving the tool to recognize it; both
    // ways must give the same result.
    forced.insert(forced.end(), {"--record", binary, "--record-format", "binary"});
    ToolRun rt = run(t, c.input), rb = run(b, c.input), rf = run(forced, c.input);
    EXPECT_EQ(rt.status, 0) << rt.err;
    // Without this check, runs that all failed to write anything would count as equal.
    EXPECT_FALSE(rt.out.empty());
    EXPECT_EQ(rt.out, rb.out) << c.args[0];
    EXPECT_EQ(rt.out, rf.out) << c.args[0];
  }
}

TEST_F(CliTool, StreamKeepsOrderAndPassesCommentsAndBlankLinesThrough) {
  Setting s{"builtin", {}, geonav::testdata::builtin_record()};
  // The input mixes what a point stream may hold: a comment ended by CR LF, an empty line, a comma
  // with a blank, a line of white space only, an indented comment, a tab between columns and a
  // last line with no newline. The comment keeps its CR in the output, the point row does not, and
  // the last row gets a newline.
  const std::string input = "# points of the day\r\n\n7894.5, 15341\n   \t\n  # indented\n"
                            "1\t1\r\n10000 20000";
  ToolRun r = run({"to-latlon", "--builtin-record", "--decimals", "9"}, input);
  ASSERT_EQ(r.status, 0) << r.err;
  // The lambda below calls the library directly, so the setting must be in place before its first
  // use in the comparison.
  s.apply();
  auto one = [](float l, float px) {
    float NSANG = geonav::EVLN(1, l), EWANG = geonav::SCPX(1, px), LAT, LON;
    std::int32_t ISTAT;
    geonav::LPOINT(1, 1, NSANG, EWANG, LAT, LON, ISTAT);
    // The returned row ends in a fixed " 0", so this helper is valid only for points on the earth.
    EXPECT_EQ(ISTAT, 0);
    std::string s;
    column(s, degrees(LAT), true);
    column(s, degrees(LON));
    return s + " 0\n";
  };
  EXPECT_EQ(r.out, "# points of the day\r\n\n" + one(7894.5f, 15341.0f) +
                       "   \t\n  # indented\nnan nan 1\n" + one(10000.0f, 20000.0f));
}

// Files from old systems end their lines with a lone CR: each point is
// navigated as with LF, none travels as the text of another.
TEST_F(CliTool, LinesEndedByALoneCrAreLines) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {{"to-latlon"}, {"3617.9241 10267.1465", "3617.9241 1", "7000 15000"}},
      {{"to-pixel"}, {"50 -150", "# a comment", "-50,-50", "0 -75"}},
      {{"detectors"},
       {"1 2715 5 2580 -2.1e-5 1.4e-5", "2 2715 5 2580 0 0 1e-5 2e-5 3e-5 4e-5 0 0 0 0"}},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("--builtin-record");
    std::string lf, cr, crlf;
    for (const std::string &line : c.lines) {
      lf += line + "\n";
      cr += line + "\r";
      crlf += line + "\r\n";
    }
    const ToolRun expected = run(args, lf);
    ASSERT_EQ(expected.status, 0) << expected.err;
    // The third input is the CR form without its final CR, so the last line is ended by the end of
    // the input alone.
    for (const std::string &input : {cr, crlf, cr.substr(0, cr.size() - 1)}) {
      const ToolRun r = run(args, input);
      EXPECT_EQ(r.status, 0) << c.args[0] << ": " << r.err;
      EXPECT_EQ(r.err, "") << c.args[0];
      // A comment line keeps its CR of a CR LF.
      std::string out = r.out;
      // With the CRs removed the rows must equal those of the LF input. A lone CR must therefore
      // have come out as a newline, or the rows would now be joined.
      for (std::size_t at; (at = out.find("\r")) != std::string::npos;)
        out.erase(at, 1);
      EXPECT_EQ(out, expected.out) << c.args[0];
    }
  }
}

TEST_F(CliTool, BadLinesAreMarkedAndTheRestIsProcessed) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string out; // "ok" stands for a navigated line
    std::string err;
  };
  // One line of more than the 65536 bytes allowed. It must cost one error row and count as one
  // line, so that the messages after it still carry the right numbers.
  const std::string too_long(70000, '1');
  const Case cases[] = {
      {{"to-latlon"},
       "7894 15341\nabc 1\n7894 15341,,x\n\n5\n1,,2\n7894 nanx\n7894 15341\n",
       "ok\nerror\nerror\n\nerror\nerror\nerror\nok\n",
       "geonav: input line 2: 'abc' is not a number\n"
       "geonav: input line 3: empty column between commas\n"
       "geonav: input line 5: expected 2 columns, line and pixel, found 1 column\n"
       "geonav: input line 6: empty column between commas\n"
       "geonav: input line 7: 'nanx' is not a number\n"},
      {{"to-pixel"},
       "95 10\n-90.5 0\n50 -150\n50 1e999\n" + too_long +
           " 1\n50 3599900\n0 -1e30\n50 1000000.5\n50 -999870\n50 inf\n",
       "error\nerror\nok\nerror\nerror\nerror\nerror\nerror\nok\nerror\n",
       "geonav: input line 1: latitude 95 is outside -90 to 90 degrees\n"
       "geonav: input line 2: latitude -90.5 is outside -90 to 90 degrees\n"
       "geonav: input line 4: '1e999' is not a number\n"
       "geonav: input line 5: line longer than 65536 bytes\n"
       "geonav: input line 6: longitude 3599900 is beyond 1e6 degrees in magnitude\n"
       "geonav: input line 7: longitude -1e30 is beyond 1e6 degrees in magnitude\n"
       "geonav: input line 8: longitude 1000000.5 is beyond 1e6 degrees in magnitude\n"
       "geonav: input line 10: 'inf' is not a number\n"},
      {{"detectors"},
       "1 2715 5 2580.5 0 0\n1 2715 5 2580 0 0 0\n1 2715 5 2580 0 x\n1 2715 5 2580 0 0\n",
       "error\nerror\nerror\nok\n",
       "geonav: input line 1: '2580.5' is not a 32-bit integer count\n"
       "geonav: input line 2: expected 6 columns, or 14 with the detector offsets, found 7 "
       "columns\n"
       "geonav: input line 3: 'x' is not a number\n"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("--builtin-record");
    ToolRun r = run(args, c.input);
    // Bad lines give status 1, as opposed to 2 for a command line or record that stops the run.
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
    // Compare the shape: navigated lines are numbers, bad ones "error".
    std::istringstream got(r.out), want(c.out);
    std::string g, w;
    int n = 0;
    // The two texts are walked together. Navigated rows are checked only for being a result
    // without nan, because their numbers are compared with the library elsewhere, while error and
    // blank rows must match exactly.
    while (std::getline(want, w)) {
      ++n;
      ASSERT_TRUE(std::getline(got, g)) << c.args[0] << " line " << n;
      if (w == "ok")
        EXPECT_TRUE(!g.empty() && g != "error" && g.find("nan") == std::string::npos) << g;
      else
        EXPECT_EQ(g, w) << c.args[0] << " line " << n;
    }
    // The tool may not write more rows than the input had lines.
    EXPECT_FALSE(std::getline(got, g)) << "extra output: " << g;
  }
}

// The tool reads its own output: a point it writes as nan (not seen, or off
// the earth) is, fed back, a point not located, not a bad line.
TEST_F(CliTool, PipelinesOfTheToolsOwnCommandsWork) {
  // Seen, on the far side of the earth, and off the edge of the disk.
  const std::string points = "50 -150\n-50 -50 name\n0 105\n# comment\n10 -75\n60 100\n";
  const std::vector<std::string> to_pixel = {"to-pixel", "--builtin-record"};
  const std::vector<std::string> to_latlon = {"to-latlon", "--builtin-record"};
  const ToolRun lp = run(to_pixel, points);
  ASSERT_EQ(lp.status, 0) << lp.err;
  // At least one point must be unseen, or the chain would not test how nan is read back.
  ASSERT_NE(lp.out.find("nan nan"), std::string::npos) << lp.out;
  const ToolRun ll = run(to_latlon, lp.out);
  EXPECT_EQ(ll.status, 0);
  EXPECT_EQ(ll.err, "");
  // The rows of to-latlon end in a status column. The way back to pixels reads only latitude and
  // longitude, so that status travels on as extra text.
  const ToolRun back = run(to_pixel, ll.out);
  EXPECT_EQ(back.status, 0);
  EXPECT_EQ(back.err, "");
  // One row per point at each step; the unseen points stay not located.
  std::istringstream a(lp.out), b(ll.out), c(back.out);
  std::string la, lb, lc;
  int rows = 0;
  while (std::getline(a, la)) {
    ASSERT_TRUE(std::getline(b, lb) && std::getline(c, lc)) << "row " << rows + 1;
    ++rows;
    if (la.starts_with("#"))
      continue;
    const bool unseen = la.starts_with("nan nan");
    // A row that was nan after the first step must be nan after each later one, and a point that
    // was seen must stay located all the way.
    EXPECT_EQ(lb.starts_with("nan nan 1"), unseen) << lb;
    EXPECT_EQ(lc.starts_with("nan nan"), unseen) << lc;
  }
  EXPECT_EQ(rows, 6);
  EXPECT_FALSE(std::getline(b, lb) || std::getline(c, lc));

  // The spellings of NaN; a word that merely begins like one is a bad line.
  struct Case {
    std::vector<std::string> args;
    std::string input, out;
    int status;
  };
  // A nan in one column makes the whole point not located, but it does not excuse the other
  // column: "nan inf" is still a bad line.
  const Case cases[] = {
      {to_latlon, "nan 1\nNaN nan\n1 -nan\n+NAN 2 x\n",
       "nan nan 1\nnan nan 1\nnan nan 1\nnan nan 1 x\n", 0},
      {to_pixel, "nan 1\n1 nan\n", "nan nan\nnan nan\n", 0},
      {{"to-pixel", "--builtin-record", "--angles"}, "nan -150\n", "nan nan nan nan 1\n", 0},
      {to_latlon, "nanx 1\n", "error\n", 1},
      {to_pixel, "nan inf\n", "error\n", 1},
  };
  for (const Case &k : cases) {
    const ToolRun r = run(k.args, k.input);
    EXPECT_EQ(r.status, k.status) << k.input << r.err;
    EXPECT_EQ(r.out, k.out) << k.input;
  }
}

// Standard error holds the first messages about bad lines and then their
// count, however many there are.
TEST_F(CliTool, MessagesAboutBadLinesAreCapped) {
  std::string input, expected_err;
  // Five bad lines more than the limit of 20, so the limit and the closing count are both tested.
  for (int i = 1; i <= 25; ++i) {
    input += "x 1\n";
    if (i <= 20)
      expected_err += "geonav: input line " + std::to_string(i) + ": 'x' is not a number\n";
  }
  input += "1000 2000\n";
  expected_err += "geonav: 25 lines could not be read; the first 20 are shown above\n";
  const ToolRun r = run({"to-latlon", "--builtin-record"}, input);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, expected_err);
  // The limit applies to the messages, not to the output: there are 25 error rows and one
  // navigated row.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 26);
}

// A grid beyond the scan range is written as asked, with one notice.
TEST_F(CliTool, GridBeyondTheScanRangeIsNoticedOnce) {
  TempFile out;
  // Both ranges begin inside the scan range and end beyond it, 15790 against 15779 and 30700
  // against 30680. Each option gets its own notice, and the run still ends with status 0.
  const ToolRun r = run({"grid", "--builtin-record", "--lines", "15779,15790", "--pixels",
                         "30680,30700", "-o", out.path()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "geonav: --lines 15779,15790 reaches beyond instrument 1's scan range (lines "
                   "1 to 15779); the lines outside it are navigated as asked\n"
                   "geonav: --pixels 30680,30700 reaches beyond instrument 1's scan range "
                   "(pixels 1 to 30680); the pixels outside it are navigated as asked\n");
  // An HDF5 file starts with a byte that is not text, followed by the letters HDF, hence the three
  // characters from position 1.
  EXPECT_EQ(slurp(out.path()).substr(1, 3), "HDF");
}

TEST_F(CliTool, BadRecordsStopBeforeAnyPoint) {
  std::string text = slurp(FIXTURES + "record.txt");
  std::string over = text;
  // find() gives the first match, so this relies on the first "15i" in the fixture being word 120,
  // the count of the pitch series. If the text were not there, replace() would throw.
  over.replace(over.find("15i"), 3, "16i");
  std::string real_count = text;
  real_count.replace(real_count.find("6i"), 2, "6.0");
  std::string bin = slurp(FIXTURES + "record.bin");
  // The binary copy is cut to 1000 of its 1344 bytes. The text copy loses its last three words,
  // which leaves 333 and makes word 334 the first one missing.
  TempFile overfull(over), real_in_count(real_count), short_bin(bin.substr(0, 1000)),
      missing(text.substr(0, text.rfind("0\n0\n0\n")));
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {"/nonexistent/record",
       "geonav: /nonexistent/record: cannot open: No such file or directory\n"},
      {overfull.path(), "geonav: " + overfull.path() +
                            ": word 120 (harmonic count of the pitch series block): 16 harmonics "
                            "exceed the block's room of 15\n"},
      {real_in_count.path(), "geonav: " + real_in_count.path() +
                                 ":80: word 65 (harmonic count of the roll series block): is an "
                                 "integer word, but '6.0' is not marked as one (write it as 6.0i "
                                 "if it is a whole number)\n"},
      {short_bin.path(), "geonav: " + short_bin.path() +
                             ": a binary record is exactly 1344 bytes (336 words of 32 bits), not "
                             "1000\n"},
      {missing.path(), "geonav: " + missing.path() +
                           ": record ends after 333 words; word 334 (amplitude of power-weighted "
                           "sinusoid 4 of the pitch misalignment series block) and those after it "
                           "are missing\n"},
  };
  for (const Case &c : cases) {
    for (const char *command : {"to-latlon", "to-pixel", "detectors", "model"}) {
      // Times are given so that the record is the only thing wrong; without them a user's record
      // would be refused for that reason. The input holds lines that would produce output if the
      // tool went on to read points.
      ToolRun r = run({command, "--record", c.path, "--epoch", "0", "--time", "0"},
                      "7894 15341\n0 0 0 0 0 0\n");
      EXPECT_EQ(r.status, 2) << command;
      EXPECT_EQ(r.out, "") << command;
      EXPECT_EQ(r.err, c.message) << command;
    }
  }
}

TEST_F(CliTool, BadCommandLinesGiveUsageAndStatus2) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"to-pixel", "--builtin-record", "--instrument", "3"},
      {"to-latlon", "--builtin-record", "--flip", "0"},
      {"to-latlon", "--builtin-record", "--threads", "-2"},
      {"to-latlon", "--builtin-record", "--frobnicate"},
      {"to-latlon", "--builtin-record", "--decimals"},
      {"to-latlon"},
      {"bogus"},
      // An unknown command stays one with --help.
      {"bogus", "--help"},
      {"grids", "--builtin-record", "--help"},
      // A user's record has no default times.
      {"to-latlon", "--record", FIXTURES + "record.txt"},
      {"grid", "--builtin-record"},
      {"record", "--builtin-record"},
  };
  // Each case must give a message, then the usage text, on standard error, with nothing on
  // standard output even though a point is waiting on standard input.
  for (const auto &args : cases) {
    ToolRun r = run(args, "7894 15341\n");
    // The first case has no arguments at all, and back() must not be called on an empty vector.
    EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args.back());
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("geonav: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("\nusage: geonav"), std::string::npos) << r.err;
  }
}

TEST_F(CliTool, HelpAndVersionGoToStandardOutput) {
  // The empty string stands for --help without a command, whose usage line says COMMAND where the
  // others name theirs.
  for (const char *command :
       {"", "model", "to-pixel", "to-latlon", "detectors", "grid", "quicklook", "record"}) {
    std::vector<std::string> args;
    if (*command)
      args.push_back(command);
    args.push_back("--help");
    ToolRun r = run(args);
    EXPECT_EQ(r.status, 0) << command;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind(std::string("usage: geonav ") + (*command ? command : "COMMAND"), 0), 0u)
        << command;
  }
  // The second case shows that --version also works after a command and its options.
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"--version"}, {"to-pixel", "--builtin-record", "--version"}}) {
    ToolRun r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "geonav 0.1.0\n");
  }
}

// What a point line holds after its columns comes out after its result, as
// it was; the result is that of the line without it.
TEST_F(CliTool, ExtraColumnsPassThroughUnchanged) {
  struct Case {
    std::vector<std::string> args;
    std::string bare; // the columns the command reads
    std::string extra;
  };
  // The extra text starts with its own separator, since that too must come through unchanged. For
  // detectors, " north edge" after 6 columns is extra text because it does not begin with a
  // number, and after all 14 columns even " 99" is.
  const Case cases[] = {
      {{"to-pixel"}, "50 -150", " Juneau"},
      {{"to-pixel", "--angles"}, "50,-150", ",Juneau, Alaska  # 58.3 N"},
      {{"to-pixel"}, "-50 -50", "\t7 \t"},
      {{"to-latlon"}, "7894.5\t15341", "  station 12"},
      {{"to-latlon"}, "1 1", " 3"}, // a point off the earth keeps its extras too
      {{"detectors"}, "1 2715 5 2580 -2.1e-5 1.4e-5", " north edge"},
      {{"detectors"},
       "1 2715 5 2580 -2.1e-5 1.4e-5 2.8e-5 5.6e-5 -2.8e-5 -5.6e-5 8.4e-5 1.12e-4 1.4e-5 4.2e-5",
       " 99 with offsets"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("--builtin-record");
    ToolRun bare = run(args, c.bare + "\n");
    ToolRun with = run(args, c.bare + c.extra + "\n");
    ASSERT_EQ(bare.status, 0) << bare.err;
    EXPECT_EQ(with.status, 0) << with.err;
    ASSERT_FALSE(bare.out.empty());
    // The expected row is the bare row without its newline, then the extra text, then the newline
    // again. Nothing is added between result and extra text, so ",Juneau" follows the last digit
    // directly.
    EXPECT_EQ(with.out, bare.out.substr(0, bare.out.size() - 1) + c.extra + "\n") << c.bare;
  }
}

// A longitude is taken into [-180, 180) exactly before it becomes single
// radians: every turn of it gives the same bits.
TEST_F(CliTool, LongitudesAreReducedExactly) {
  // Each group names one meridian in several ways. For example 999930 less 2778 turns of 360,
  // which is 1000080, gives -150, and -999870 plus 2777 turns, 999720, gives -150 as well.
  const std::vector<std::pair<std::string, std::string>> same = {
      {"50 -150", "50 210\n50 570\n50 -510\n50 -999870\n50 999930"},
      {"0 -180", "0 180\n0 540\n0 -540"},
      {"10 -100.125", "10 259.875\n10 -460.125"},
  };
  for (const auto &[reference, turns] : same) {
    ToolRun one =
        run({"to-pixel", "--builtin-record", "--angles", "--decimals", "17"}, reference + "\n");
    ToolRun many =
        run({"to-pixel", "--builtin-record", "--angles", "--decimals", "17"}, turns + "\n");
    ASSERT_EQ(many.status, 0) << many.err;
    std::istringstream lines(many.out);
    // The results are compared as text at 17 decimals, so a longitude that differed by a single
    // bit after the reduction would be likely to show.
    for (std::string l; std::getline(lines, l);)
      EXPECT_EQ(l + "\n", one.out) << reference;
  }
  // In range, nothing is touched, however small the longitude.
  for (double lon : {-180.0, -1e-300, 0.0, 1e-300, 179.99999999999997})
    EXPECT_EQ(geonav::cli::reduce_longitude(lon), lon);
  // The range is open at its upper end, so 180 becomes -180. The next double below -180 wraps to
  // the next one below 180, which shows that no rounding happens on the way.
  EXPECT_EQ(geonav::cli::reduce_longitude(180.0), -180.0);
  EXPECT_EQ(geonav::cli::reduce_longitude(-180.00000000000003), 179.99999999999997);
}

// Input files one after the other; '-' is standard input; a file that
// cannot be opened is reported, and the others are still processed.
TEST_F(CliTool, InputFilesInOrder) {
  TempFile a("50 -150\n"), b("# b\n-50,-50\n");
  // One run over all three points supplies the reference rows r1, r2 and r3, which are then
  // expected in the order of the files.
  ToolRun one = run({"to-pixel", "--builtin-record"}, "50 -150\n-50,-50\n0 100\n");
  ASSERT_EQ(one.status, 0);
  std::istringstream results(one.out);
  std::string r1, r2, r3;
  std::getline(results, r1);
  std::getline(results, r2);
  std::getline(results, r3);

  // Standard input is placed between the two files, so its row r3 must come second and the comment
  // of the last file must stay ahead of r2.
  ToolRun r = run({"to-pixel", "--builtin-record", a.path(), "-", b.path()}, "0 100\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, r1 + "\n" + r3 + "\n# b\n" + r2 + "\n");

  TempFile bad("91 0\n");
  r = run({"to-pixel", "--builtin-record", a.path(), "/nonexistent/points", bad.path(), b.path()});
  // The last input also holds a bad line, which alone would give status 1; the file that cannot be
  // opened raises it to 2. Messages for lines in a named file show its path and line number.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, r1 + "\nerror\n# b\n" + r2 + "\n");
  EXPECT_EQ(r.err, "geonav: /nonexistent/points: cannot open: No such file or directory\n"
                   "geonav: " +
                       bad.path() + ":1: latitude 91 is outside -90 to 90 degrees\n");

  // A directory opens but cannot be read.
  r = run({"to-pixel", "--builtin-record", GEONAV_BINARY_DIR, a.path()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, r1 + "\n");
  EXPECT_EQ(r.err, std::string("geonav: cannot read ") + GEONAV_BINARY_DIR + ": Is a directory\n");

  // A name that begins with '-' follows "--".
  r = run({"to-pixel", "--builtin-record", "--", "-file-that-is-not-there"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "geonav: -file-that-is-not-there: cannot open: No such file or directory\n");
}

// Reads from `fd` until a '\n' arrives or `ms` milliseconds have passed
// without one; returns what was read.
std::string read_line_within(int fd, int ms) {
  // The result may hold more than one line, or part of one if the time runs out or the other end
  // closes. An empty string means that nothing came.
  std::string got;
  while (got.find('\n') == std::string::npos) {
    struct pollfd p {
      fd, POLLIN, 0
    };
    // The limit applies to each wait and starts again after every piece that arrives. Zero means
    // the time ran out and a negative value that poll failed; both end the reading.
    if (poll(&p, 1, ms) <= 0)
      break;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    // Zero is the end of the pipe, so a closed writer ends the loop at once without using up the
    // time limit.
    if (n <= 0)
      break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

// A child running the tool with pipes for standard input and output.
struct PipedTool {
  pid_t pid = -1;
  // The parent's ends of the two pipes, with -1 for one that is already closed. finish() and the
  // destructor go by these values, so a test that closes one itself must set it to -1.
  int to = -1, from = -1;
  explicit PipedTool(const std::vector<std::string> &args, bool ignore_sigpipe = false,
                     const std::string &input_file = "") {
    int in[2], out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    pid = fork();
    if (pid == 0) {
      if (input_file.empty())
        dup2(in[0], 0);
      else
        dup2(open(input_file.c_str(), O_RDONLY), 0);
      dup2(out[1], 1);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      // The pipe ends are now duplicated as descriptors 0 and 1 and the originals must go. If the
      // child kept the write end of its own input, it would never see that input end.
      close(in[0]);
      close(in[1]);
      close(out[0]);
      close(out[1]);
      // The handling of SIGPIPE is set here because an ignored signal stays ignored through execv,
      // so the tool starts in the state the test asks for.
      signal(SIGPIPE, ignore_sigpipe ? SIG_IGN : SIG_DFL);
      std::vector<char *> argv = {const_cast<char *>(GEONAV_CLI_EXE)};
      for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
      // execv needs a null pointer after the last argument. The pointers refer to the strings in
      // args, which live until the call replaces the process.
      argv.push_back(nullptr);
      execv(GEONAV_CLI_EXE, argv.data());
      // Reached only if execv fails. _exit leaves without running the test program's exit handlers
      // or flushing its copied buffers, and 127 is the shell's usual status for a command that
      // could not be started.
      _exit(127);
    }
    // The parent gives up the child's ends. If it kept the write end of the output pipe, reading
    // from the tool would never reach the end.
    close(in[0]);
    close(out[1]);
    to = in[1];
    from = out[0];
  }
  void say(const std::string &line) {
    EXPECT_EQ(write(to, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
  int finish() {
    // The input is closed before the wait, since a tool still reading from an open pipe would
    // never finish and waitpid would block. The value returned is the raw wait status, to be
    // examined with macros such as WIFEXITED.
    if (to >= 0)
      close(to);
    if (from >= 0)
      close(from);
    to = from = -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }
  ~PipedTool() {
    // With both ends at -1 finish() has already run and the child has been collected, so it must
    // not be waited for again.
    if (to >= 0 || from >= 0)
      finish();
  }
};

// Input held open: the answer to each line arrives before the next line is
// written.
TEST_F(CliTool, InteractiveInputIsAnsweredLineByLine) {
  struct Case {
    std::vector<std::string> args;
    std::string first, second;
  };
  const Case cases[] = {
      {{"to-pixel", "--builtin-record"}, "50 -150\n", "# and\n"},
      {{"to-latlon", "--builtin-record"}, "7894.5 15341\n", "abc\n"},
      {{"detectors", "--builtin-record"}, "1 2715 5 2580 0 0\n", "1 2715 5 2580 0 0\n"},
  };
  for (const Case &c : cases) {
    PipedTool tool(c.args);
    // The pipe stays open after this line, so an answer can arrive only if the tool writes its
    // result before it has seen more input or the end of it.
    tool.say(c.first);
    const std::string answer = read_line_within(tool.from, 10000);
    EXPECT_EQ(answer.size() > 1 && answer.back() == '\n', true) << c.args[0] << ": " << answer;
    tool.say(c.second);
    // The second line is a comment, a bad line or another point depending on the case, and each of
    // these must be answered at once too.
    EXPECT_FALSE(read_line_within(tool.from, 10000).empty()) << c.args[0];
    close(tool.to);
    // Marked as closed so that finish() does not close the same number again.
    tool.to = -1;
    EXPECT_EQ(read_line_within(tool.from, 10000), "") << "nothing after the end";
    int status = tool.finish();
    // Only a normal exit is required, not status 0, because the "abc" line in one case makes the
    // status 1.
    EXPECT_TRUE(WIFEXITED(status)) << c.args[0];
  }
}

// A reader that stops reading (geonav ... | head -1) ends the tool by
// SIGPIPE with no message, whether the tool started with SIGPIPE ignored or
// not.
TEST_F(CliTool, ReaderThatGoesAwayEndsTheToolQuietly) {
  // The 200000 lines of 13 bytes make 2.6 MB of input. Their output is far more than a pipe holds,
  // so the tool is still writing when the reader leaves.
  std::string input;
  for (int i = 0; i < 200000; ++i)
    input += "7894.5 15341\n";
  TempFile in(input);
  for (bool ignored : {false, true}) {
    TempFile err;
    pid_t pid;
    int from;
    {
      int out[2];
      ASSERT_EQ(pipe(out), 0);
      pid = fork();
      if (pid == 0) {
        dup2(open(in.path().c_str(), O_RDONLY), 0);
        dup2(out[1], 1);
        dup2(open(err.path().c_str(), O_WRONLY), 2);
        // The child must not keep the read end of its own output pipe. While any reader is left,
        // writing raises no SIGPIPE.
        close(out[0]);
        close(out[1]);
        signal(SIGPIPE, ignored ? SIG_IGN : SIG_DFL);
        execl(GEONAV_CLI_EXE, GEONAV_CLI_EXE, "to-latlon", "--builtin-record", nullptr);
        _exit(127);
      }
      close(out[1]);
      from = out[0];
    }
    EXPECT_FALSE(read_line_within(from, 10000).empty());
    // This closes the last read end once the first output has arrived, as head -1 would.
    close(from);
    int status = 0;
    waitpid(pid, &status, 0);
    // The tool must have been ended by the signal itself, even when it was started with SIGPIPE
    // ignored; an ordinary exit with an error status does not pass.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE)
        << "ignored " << ignored << ", status " << status;
    EXPECT_EQ(slurp(err.path()), "") << "ignored " << ignored;
  }
}

// A model that is not finite for the time is refused before any point, with
// the time in the message.
TEST_F(CliTool, ModelThatIsNotFiniteIsRefused) {
  // The path given to grid and quicklook for their output. The check at the end of the test
  // requires that neither of them created it.
  const std::string never = GEONAV_BINARY_DIR "/cli-model-error.out";
  const std::vector<std::vector<std::string>> cases = {
      {"model", "--builtin-record", "--time", "1e308"},
      {"to-pixel", "--builtin-record", "--time", "1e308"},
      {"grid", "--builtin-record", "--time", "1e308", "-o", never},
      {"quicklook", "--builtin-record", "--time", "1e308", "-o", never},
  };
  for (const auto &args : cases) {
    ToolRun r = run(args, "50 -150\n");
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
    // Only the beginning of the message is compared; what follows it may differ without failing
    // the test.
    EXPECT_EQ(r.err.rfind("geonav: the model at time 1e+308 (epoch 20557830, IMC 1) is not "
                          "finite: ",
                          0),
              0u)
        << r.err;
  }
  EXPECT_NE(access(never.c_str(), F_OK), 0);
}

// geonav record: the sample, or a record file converted, in either form and
// byte order, reads back to the same words.
TEST_F(CliTool, RecordCommandWritesRecordsThatReadBack) {
  const OaRecord &sample = geonav::sample_record();
  const OaRecord fixture = binary_fixture();
  struct Case {
    std::vector<std::string> args;
    // A reference to one of the two records above, which therefore have to outlive the cases.
    const OaRecord &expected;
    geonav::RecordFormat format;
    geonav::ByteOrder order;
  };
  const Case cases[] = {
      {{"--builtin-record", "--format", "text"},
       sample,
       geonav::RecordFormat::Text,
       geonav::ByteOrder::Native},
      {{"--builtin-record", "--format", "binary"},
       sample,
       geonav::RecordFormat::Binary,
       geonav::ByteOrder::Native},
      {{"--builtin-record", "--format", "binary", "--byte-order", "big"},
       sample,
       geonav::RecordFormat::Binary,
       geonav::ByteOrder::Big},
      {{"--record", FIXTURES + "record.bin", "--format", "text"},
       fixture,
       geonav::RecordFormat::Text,
       geonav::ByteOrder::Native},
      {{"--record", FIXTURES + "record.txt", "--format", "binary", "--byte-order", "little"},
       fixture,
       geonav::RecordFormat::Binary,
       geonav::ByteOrder::Little},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = {"record"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ToolRun r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The output is read with the format and byte order it was asked for. The order matters only
    // to the binary form.
    const OaRecord back = c.format == geonav::RecordFormat::Text
                              ? geonav::parse_text_record(r.out, "output")
                              : geonav::parse_binary_record(r.out, "output", c.order);
    // The words are compared bit by bit, so integer words and the sign of a zero count as well as
    // the values.
    EXPECT_EQ(std::memcmp(back.word, c.expected.word, sizeof back.word), 0) << c.args[1];
  }
  // The fixture's binary form, native order, is the file itself.
  EXPECT_EQ(run({"record", "--record", FIXTURES + "record.txt", "--format", "binary"}).out,
            slurp(FIXTURES + "record.bin"));
  // A big-endian file is read in the order given.
  TempFile big(
      run({"record", "--builtin-record", "--format", "binary", "--byte-order", "big"}).out);
  ToolRun model = run({"model", "--record", big.path(), "--byte-order", "big", "--epoch",
                       "20557830", "--minutes-after-epoch", "20"});
  EXPECT_EQ(model.status, 0) << model.err;
  // The epoch and the 20 minutes given above are the builtin record's default times, so both runs
  // must describe the same model.
  EXPECT_EQ(model.out, run({"model", "--builtin-record"}).out);
}

// Results, the model and the help texts alike: standard output that is full,
// closed or open only for reading is reported with its reason and status 2,
// and nothing is written elsewhere in its place.
TEST_F(CliTool, OutputThatCannotBeWrittenIsStatus2) {
  struct Sink {
    const char *name;
    std::string path;
    Stdout kind;
    const char *reason;
  };
  TempFile read_only;
  // /dev/full accepts being opened but fails each write for lack of space. The other two sinks
  // fail because descriptor 1 is closed or not open for writing.
  const Sink sinks[] = {
      {"full", "/dev/full", Stdout::File, "No space left on device"},
      {"closed", "", Stdout::Closed, "Bad file descriptor"},
      {"read-only", read_only.path(), Stdout::ReadOnly, "Bad file descriptor"},
  };
  const std::vector<std::vector<std::string>> commands = {
      {"to-latlon", "--builtin-record"},
      {"to-pixel", "--builtin-record"},
      {"model", "--builtin-record"},
      {"--help"},
      {"to-pixel", "--help"},
  };
  TempFile in("50 -150\n"); // a line and pixel off the earth, a point seen
  for (const Sink &sink : sinks)
    for (const auto &args : commands) {
      ToolRun r = run_files(args, in.path(), sink.path, sink.kind);
      EXPECT_EQ(r.status, 2) << sink.name << " " << args[0];
      EXPECT_EQ(r.err, std::string("geonav: cannot write standard output: ") + sink.reason + "\n")
          << sink.name << " " << args[0];
    }
  // The file that was open only for reading must still be empty.
  EXPECT_EQ(slurp(read_only.path()), "");
}

// A million lines stream through in bounded memory, in order.
TEST_F(CliTool, MillionLineStreamInBoundedMemory) {
  const std::vector<std::pair<double, double>> cycle = {
      {7894.5, 15341}, {2000, 9000}, {1, 1}, {12000.25, 25000}, {10000, 5000}, {4000, 21000.5}};
  const std::size_t count = 1000000;
  std::string input;
  input.reserve(count * 16);
  std::string cycle_text = lines_of(cycle);
  for (std::size_t i = 0; i < count; i += cycle.size())
    input += cycle_text;
  // The input is made of whole cycles of 6 points, so the count is rounded up: 166667 cycles give
  // 1000002 lines.
  std::size_t lines = (count + cycle.size() - 1) / cycle.size() * cycle.size();
  TempFile in(input), out;
  // The text is in the file by now, so the test lets go of its own copy before it starts the tool.
  input.clear();
  input.shrink_to_fit();

  ToolRun big = run_files({"to-latlon", "--builtin-record"}, in.path(), out.path());
  ASSERT_EQ(big.status, 0) << big.err;

  // Every line in place: the output cycles as the input does.
  TempFile few(cycle_text);
  // The short run serves twice: its rows are the pattern for the long output, and its peak memory
  // is the base for the limit below.
  ToolRun small = run_files({"to-latlon", "--builtin-record"}, few.path());
  std::ifstream result(out.path());
  std::istringstream expected_cycle(small.out);
  std::vector<std::string> expected;
  for (std::string l; std::getline(expected_cycle, l);)
    expected.push_back(l);
  ASSERT_EQ(expected.size(), cycle.size());
  std::size_t n = 0;
  // Row n must equal row n modulo 6 of the short run. The loop stops at the first difference, as
  // reporting each wrong row could print a million failures.
  for (std::string l; std::getline(result, l); ++n)
    if (l != expected[n % expected.size()]) {
      ADD_FAILURE() << "line " << n + 1 << ": " << l;
      break;
    }
  EXPECT_EQ(n, lines);

  // Memory: the long stream needs no more than a short one, give or take
  // the chunk buffers, and stays small in absolute terms.
  EXPECT_LT(big.max_rss_kb - small.max_rss_kb, 16 * 1024);
#if !defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer adds a lot of memory of its own, so the absolute limit is left out under it
  // and only the difference between the two runs is checked.
  EXPECT_LT(big.max_rss_kb, 64 * 1024);
#endif
  std::printf("peak RSS: %ld kB for %zu lines, %ld kB for %zu lines\n", big.max_rss_kb, lines,
              small.max_rss_kb, cycle.size());
}

// Long comment lines spread over every slot of a chunk: the stream holds no
// more than its chunk's text, not the longest line each slot ever held.
TEST_F(CliTool, LongLinesDoNotAccumulateMemory) {
  // With its 60002 bytes the line stays below the limit of 65536, so it passes through as a
  // comment and is not turned into an error.
  const std::string long_line = "#" + std::string(60000, '-') + "\n";
  std::string input;
  for (int chunk = 0; chunk < 64; ++chunk) {
    // Each round puts 16 more short lines ahead of its 20 long ones than the round before, so the
    // long lines keep moving to other places in a chunk. There are 1280 long lines in all, about
    // 77 MB, far above the 8 MB of growth allowed.
    for (int k = 0; k < 16 * chunk; ++k)
      input += "#\n";
    for (int k = 0; k < 20; ++k)
      input += long_line;
  }
  input += "7894.5 15341\n";
  TempFile in(input), out;
  input.clear();
  input.shrink_to_fit();
  ToolRun r = run_files({"to-latlon", "--builtin-record"}, in.path(), out.path());
  ASSERT_EQ(r.status, 0) << r.err;
  TempFile short_in("7894.5 15341\n");
  // A run on a single point gives the memory the tool needs anyway, which is subtracted so that
  // only the growth is judged.
  ToolRun small = run_files({"to-latlon", "--builtin-record"}, short_in.path());
  EXPECT_LT(r.max_rss_kb - small.max_rss_kb, 8 * 1024)
      << r.max_rss_kb << " kB against " << small.max_rss_kb << " kB";
}

} // namespace
