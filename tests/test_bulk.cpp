// Bulk navigation against the per-point chain: same bits for every point,
// on and off the earth and across the limb, for any thread count.
#include "bulk.h"
#include "geonav.h"
#include "statement.h"
#include "testdata.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace geonav;

// The driver's scan constants and its time-dependent model, which has
// non-zero misalignment angles, so that the orientation flag matters.
class Bulk : public ::testing::Test {
protected:
  // Runs once, before the first test of the suite. Both calls write the process-wide blocks, and
  // RestoreBlocks takes its copy at each test's start, after this setup, so putting the blocks
  // back between tests keeps this model in place.
  static void SetUpTestSuite() {
    SETCONS(4, 3068, 2, 3068, 4, 1402, 2, 1402);
    const double EPOCH = 20557830.0;
    const double T = EPOCH + 20.0;
    const std::int32_t IMC = 1;
    float SUBLAT = 0.0f, SUBLON = 0.0f;
    // LMODEL's trace line is of no interest here.
    const int devnull = ::open("/dev/null", O_WRONLY);
    // The report goes to /dev/null only while LMODEL runs. The descriptor is opened before report
    // gets it and closed only after report has let go of it. The report then goes back to
    // descriptor 1, standard output, for whatever runs later in the process.
    report::open(devnull);
    LMODEL(T, EPOCH, testdata::rec, IMC, SUBLAT, SUBLON);
    report::close();
    ::close(devnull);
    report::open(1);
  }
};

// The two selectors that the per-point routines and the bulk calls both take. SETTINGS crosses
// both instruments with both flip signs, so a bulk path that mishandles one combination cannot
// hide behind the others.
struct Setting {
  std::int32_t INSTR;
  std::int32_t IFLIP;
};
constexpr Setting SETTINGS[] = {{1, 1}, {1, -1}, {2, 1}, {2, -1}};
// One thread, an odd count that seldom divides the rows evenly, and 0, which leaves the count to
// the library (the cores of the machine, as the BulkThreads test expects).
constexpr unsigned THREADS[] = {1, 3, 0};

// Results are compared by bit pattern because float equality is both too weak and too strong here:
// 0.0f equals -0.0f although their bits differ, and a NaN never equals itself although its bits
// may match.
std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

// Per-point chain, line/pixel to latitude/longitude.
void chain_lp_to_ll(Setting s, float LINE, float PIXEL, float &LAT, float &LON,
                    std::int32_t &ISTAT) {
  // The reference path: line and pixel are each turned into a scan angle, and the pair goes to
  // LPOINT. The outputs are whatever LPOINT leaves, also for a point off the earth, so the bulk
  // calls must reproduce those values too.
  const float NSANG = EVLN(s.INSTR, LINE);
  const float EWANG = SCPX(s.INSTR, PIXEL);
  LPOINT(s.INSTR, s.IFLIP, NSANG, EWANG, LAT, LON, ISTAT);
}

bool on_earth(Setting s, float LINE, float PIXEL) {
  float LAT, LON;
  std::int32_t ISTAT;
  chain_lp_to_ll(s, LINE, PIXEL, LAT, LON, ISTAT);
  return ISTAT == 0;
}

// Lines and pixels over the whole scan range of the instrument, plus a run of
// pixels a hundredth of a pixel apart across the limb of the centre line and
// the same for lines across the limb of the centre pixel.
void scan_grid(Setting s, std::vector<float> &lines, std::vector<float> &pixels) {
  // EVSC2LPF turns scan angles into line and pixel, so the range follows from the instrument's own
  // constants. The first angle falls from 0.2 to -0.2 where the second rises from -0.2 to 0.2,
  // which gives two opposite corners of the scan.
  float line_lo, pixel_lo, line_hi, pixel_hi;
  EVSC2LPF(s.INSTR, 0.2f, -0.2f, line_lo, pixel_lo);
  EVSC2LPF(s.INSTR, -0.2f, 0.2f, line_hi, pixel_hi);
  float line_mid, pixel_mid;
  EVSC2LPF(s.INSTR, 0.0f, 0.0f, line_mid, pixel_mid);
  lines.clear();
  pixels.clear();
  // 41 evenly spaced values on each axis. With the 41 limb steps, the two limb values and the
  // centre added below, each axis ends with 85 values, which makes 7225 grid points.
  for (int i = 0; i <= 40; ++i) {
    lines.push_back(line_lo + (line_hi - line_lo) * static_cast<float>(i) / 40);
    pixels.push_back(pixel_lo + (pixel_hi - pixel_lo) * static_cast<float>(i) / 40);
  }
  // Limb of the centre line, east side: on earth at pixel_mid, off at pixel_hi.
  float in = pixel_mid, out = pixel_hi;
  // Bisection with the rule that in is on earth and out is off it. A float has a 24-bit
  // significand, so 60 halvings are more than the interval needs: once the two are neighbouring
  // floats, mid rounds to one of them and further rounds change nothing.
  for (int k = 0; k < 60; ++k) {
    const float mid = in + (out - in) / 2;
    (on_earth(s, line_mid, mid) ? in : out) = mid;
  }
  // From 0.2 pixel before the limb to 0.2 beyond it. Between 8192 and 16384 floats lie about 0.001
  // apart, so at values of that size steps of 0.01 stay distinct.
  for (int k = -20; k <= 20; ++k)
    pixels.push_back(in + 0.01f * static_cast<float>(k));
  pixels.push_back(in);
  // The tightest pair the search found: in is the last value on earth and out the first one off
  // it. The loop above already added in (at k = 0) but steps right over out, and the repeated
  // value does no harm.
  pixels.push_back(out);
  // Limb of the centre pixel, south side.
  in = line_mid, out = line_hi;
  for (int k = 0; k < 60; ++k) {
    const float mid = in + (out - in) / 2;
    (on_earth(s, mid, pixel_mid) ? in : out) = mid;
  }
  for (int k = -20; k <= 20; ++k)
    lines.push_back(in + 0.01f * static_cast<float>(k));
  lines.push_back(in);
  lines.push_back(out);
  // The limb pixels were searched for on exactly this line, and the limb lines on exactly this
  // pixel. Both centres must be in the grid, or the limb values would not be paired with the
  // coordinate they were found for.
  lines.push_back(line_mid);
  pixels.push_back(pixel_mid);
}

TEST_F(Bulk, GridMatchesPerPointChain) {
  for (const Setting s : SETTINGS) {
    std::vector<float> lines, pixels;
    scan_grid(s, lines, pixels);
    const std::size_t n = lines.size() * pixels.size();
    std::vector<float> LAT0(n), LON0(n);
    std::vector<std::int32_t> ISTAT0(n);
    std::size_t located = 0;
    for (std::size_t l = 0; l < lines.size(); ++l)
      for (std::size_t p = 0; p < pixels.size(); ++p) {
        const std::size_t i = l * pixels.size() + p;
        chain_lp_to_ll(s, lines[l], pixels[p], LAT0[i], LON0[i], ISTAT0[i]);
        located += ISTAT0[i] == 0;
      }
    // The grid must hold both kinds of point to show anything.
    ASSERT_GT(located, n / 10);
    ASSERT_LT(located, n);
    for (const unsigned threads : THREADS) {
      SCOPED_TRACE(testing::Message()
                   << "INSTR " << s.INSTR << " IFLIP " << s.IFLIP << " threads " << threads);
      // Filled with -1 so that a point the call skips shows up: a status of -1 matches neither of
      // the values 0 and 1 that a written point gets.
      std::vector<float> LAT(n, -1.0f), LON(n, -1.0f);
      std::vector<std::int32_t> ISTAT(n, -1);
      ASSERT_EQ(bulk_grid_lp_to_ll(s.INSTR, s.IFLIP, lines.size(), lines.data(), pixels.size(),
                                   pixels.data(), LAT.data(), LON.data(), ISTAT.data(), {threads}),
                BulkResult::OK);
      for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(bits(LAT[i]), bits(LAT0[i])) << "point " << i;
        ASSERT_EQ(bits(LON[i]), bits(LON0[i])) << "point " << i;
        ASSERT_EQ(ISTAT[i], ISTAT0[i]) << "point " << i;
      }
    }
  }
}

TEST_F(Bulk, PointArraysMatchPerPointChain) {
  for (const Setting s : SETTINGS) {
    // The grid's points as flat arrays, in an order that mixes on and off.
    std::vector<float> lines, pixels, LINE, PIXEL;
    scan_grid(s, lines, pixels);
    // Pixels form the outer loop here, the other way round from the grid test, so neighbouring
    // points differ in line. A bulk row of points therefore has no common line that could be
    // worked out once and reused.
    for (const float p : pixels)
      for (const float l : lines) {
        LINE.push_back(l);
        PIXEL.push_back(p);
      }
    const std::size_t n = LINE.size();
    ASSERT_GT(n, 2 * BULK_ROW_POINTS); // several rows, the last one short
    std::vector<float> LAT0(n), LON0(n);
    std::vector<std::int32_t> ISTAT0(n);
    for (std::size_t i = 0; i < n; ++i)
      chain_lp_to_ll(s, LINE[i], PIXEL[i], LAT0[i], LON0[i], ISTAT0[i]);
    for (const unsigned threads : THREADS) {
      SCOPED_TRACE(testing::Message()
                   << "INSTR " << s.INSTR << " IFLIP " << s.IFLIP << " threads " << threads);
      std::vector<float> LAT(n), LON(n);
      std::vector<std::int32_t> ISTAT(n);
      ASSERT_EQ(bulk_lp_to_ll(s.INSTR, s.IFLIP, n, LINE.data(), PIXEL.data(), LAT.data(),
                              LON.data(), ISTAT.data(), {threads}),
                BulkResult::OK);
      for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(bits(LAT[i]), bits(LAT0[i])) << "point " << i;
        ASSERT_EQ(bits(LON[i]), bits(LON0[i])) << "point " << i;
        ASSERT_EQ(ISTAT[i], ISTAT0[i]) << "point " << i;
      }
    }
  }
}

// Per-point chain, latitude/longitude to line/pixel; a hidden point keeps
// the scan-angle failure value.
void chain_ll_to_lp(Setting s, float LAT, float LON, float &LINE, float &PIXEL,
                    std::int32_t &ISTAT) {
  float NSANG, EWANG, G;
  GPOINT_SILENT(s.INSTR, s.IFLIP, LAT, LON, NSANG, EWANG, ISTAT, G);
  LINE = NSANG;
  PIXEL = EWANG;
  // Line and pixel are computed only for a visible point. For a hidden one the two angles pass
  // through unchanged, and converting them would replace the failure value that callers look for.
  if (ISTAT == 0)
    EVSC2LPF(s.INSTR, NSANG, EWANG, LINE, PIXEL);
}

TEST_F(Bulk, EarthPointsMatchPerPointChain) {
  // The whole globe every 3 degrees, the poles and the antimeridian included,
  // and the equator in float steps across both limbs.
  std::vector<float> LAT, LON;
  const float rad = 0.017453292f;
  // 61 latitudes by 121 longitudes make 7381 points. Both -180 and 180 are in the list, so the
  // antimeridian is given with each sign. The limb points added below bring the total to 7413.
  for (int la = -90; la <= 90; la += 3)
    for (int lo = -180; lo <= 180; lo += 3) {
      LAT.push_back(static_cast<float>(la) * rad);
      LON.push_back(static_cast<float>(lo) * rad);
    }
  const Setting probe{1, 1};
  // Visibility on the equator for the probe setting alone. The limb longitudes found with it are
  // then used for all four settings, where they are simply further points to compare.
  const auto visible = [&](float lon) {
    float line, pixel;
    std::int32_t istat;
    chain_ll_to_lp(probe, 0.0f, lon, line, pixel, istat);
    return istat == 0;
  };
  float SUBLON = -1.747405f; // the record's reference longitude, in view
  ASSERT_TRUE(visible(SUBLON));
  // Three radians to either side lie beyond the limb, which gives the search a hidden end. On the
  // west side far is about -4.747, so the search hands the chain longitudes below -pi without
  // wrapping them.
  for (const float far : {SUBLON + 3.0f, SUBLON - 3.0f}) {
    float in = SUBLON, out = far;
    for (int k = 0; k < 60; ++k) {
      const float mid = in + (out - in) / 2;
      (visible(mid) ? in : out) = mid;
    }
    // Starting from the two neighbouring floats at the limb, x walks back towards the visible side
    // and y on towards the hidden side, one representable value at a time. Each limb gets 16
    // points, 32 in all.
    for (float x = in, y = out, k = 0; k < 8; ++k) {
      LAT.push_back(0.0f);
      LON.push_back(x);
      LAT.push_back(0.0f);
      LON.push_back(y);
      x = std::nextafter(x, SUBLON);
      y = std::nextafter(y, far);
    }
  }
  const std::size_t n = LAT.size();
  for (const Setting s : SETTINGS) {
    std::vector<float> LINE0(n), PIXEL0(n);
    std::vector<std::int32_t> ISTAT0(n);
    std::size_t seen = 0;
    for (std::size_t i = 0; i < n; ++i) {
      chain_ll_to_lp(s, LAT[i], LON[i], LINE0[i], PIXEL0[i], ISTAT0[i]);
      seen += ISTAT0[i] == 0;
    }
    // Both kinds of point must be present, or a test that compares only hidden or only visible
    // points would pass without proving much. With 7413 points, more than 926 have to be seen.
    ASSERT_GT(seen, n / 8);
    ASSERT_LT(seen, n);
    for (const unsigned threads : THREADS) {
      SCOPED_TRACE(testing::Message()
                   << "INSTR " << s.INSTR << " IFLIP " << s.IFLIP << " threads " << threads);
      std::vector<float> LINE(n), PIXEL(n);
      std::vector<std::int32_t> ISTAT(n);
      ASSERT_EQ(bulk_ll_to_lp(s.INSTR, s.IFLIP, n, LAT.data(), LON.data(), LINE.data(),
                              PIXEL.data(), ISTAT.data(), {threads}),
                BulkResult::OK);
      for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(bits(LINE[i]), bits(LINE0[i])) << "point " << i;
        ASSERT_EQ(bits(PIXEL[i]), bits(PIXEL0[i])) << "point " << i;
        ASSERT_EQ(ISTAT[i], ISTAT0[i]) << "point " << i;
        // The chain and the bulk call could agree on a wrong value, so the failure value of hidden
        // points is also checked outright.
        if (ISTAT[i] != 0) {
          EXPECT_EQ(LINE[i], 99999.0f);
          EXPECT_EQ(PIXEL[i], 99999.0f);
        }
      }
    }
  }
}

TEST_F(Bulk, OutputsMayBeTheInputArrays) {
  const Setting s{1, 1};
  std::vector<float> lines, pixels;
  scan_grid(s, lines, pixels);
  std::vector<float> LINE, PIXEL;
  for (const float l : lines)
    for (const float p : pixels) {
      LINE.push_back(l);
      PIXEL.push_back(p);
    }
  const std::size_t n = LINE.size();
  std::vector<float> LAT(n), LON(n);
  std::vector<std::int32_t> ISTAT(n);
  // This call writes to separate arrays and serves as the reference. It must come first, because
  // the next call overwrites its own inputs.
  ASSERT_EQ(
      bulk_lp_to_ll(1, 1, n, LINE.data(), PIXEL.data(), LAT.data(), LON.data(), ISTAT.data(), {4}),
      BulkResult::OK);
  // Latitude over the lines, longitude over the pixels.
  std::vector<std::int32_t> ISTAT2(n);
  // Output i lands on input i, so the call must have read a point before it writes it, and must
  // not go back to an input once its row is stored. Four threads make sure that rows running side
  // by side do not disturb each other either.
  ASSERT_EQ(bulk_lp_to_ll(1, 1, n, LINE.data(), PIXEL.data(), LINE.data(), PIXEL.data(),
                          ISTAT2.data(), {4}),
            BulkResult::OK);
  EXPECT_EQ(std::memcmp(LINE.data(), LAT.data(), n * sizeof(float)), 0);
  EXPECT_EQ(std::memcmp(PIXEL.data(), LON.data(), n * sizeof(float)), 0);
  EXPECT_EQ(ISTAT2, ISTAT);

  // And back: line over the latitude, pixel over the longitude.
  std::vector<float> LINE2(n), PIXEL2(n);
  ASSERT_EQ(bulk_ll_to_lp(1, 1, n, LAT.data(), LON.data(), LINE2.data(), PIXEL2.data(),
                          ISTAT.data(), {4}),
            BulkResult::OK);
  // Run last for the same reason: LINE2 and PIXEL2 had to be computed while LAT and LON still held
  // the latitudes and longitudes.
  ASSERT_EQ(
      bulk_ll_to_lp(1, 1, n, LAT.data(), LON.data(), LAT.data(), LON.data(), ISTAT2.data(), {4}),
      BulkResult::OK);
  EXPECT_EQ(std::memcmp(LINE2.data(), LAT.data(), n * sizeof(float)), 0);
  EXPECT_EQ(std::memcmp(PIXEL2.data(), LON.data(), n * sizeof(float)), 0);
}

struct ProgressLog {
  std::vector<std::size_t> done;
  std::size_t total = 0;
  bool total_changed = false;
};

// Takes no lock although the vector is shared, so the test relies on the reports coming one at a
// time even when several threads do the rows.
void log_progress(std::size_t rows_done, std::size_t rows_total, void *user) {
  auto &log = *static_cast<ProgressLog *>(user);
  // The first report has nothing to be compared with, since total still holds its starting 0. From
  // the second on, a different total sets the flag for good.
  if (!log.done.empty() && rows_total != log.total)
    log.total_changed = true;
  log.total = rows_total;
  log.done.push_back(rows_done);
}

TEST_F(Bulk, ProgressCountsEveryRowOnceInOrder) {
  // Three full rows and five points over make four rows, which is where the 4 of the point calls
  // comes from. In the grid a row is one line, so there the count is NLINES whatever the number of
  // pixels.
  const std::size_t NLINES = 37, NPIXELS = 50, NPOINTS = 3 * BULK_ROW_POINTS + 5;
  std::vector<float> line(NLINES, 7893.0f), pixel(NPOINTS, 15341.0f);
  std::vector<float> a(NPOINTS), b(NPOINTS);
  std::vector<std::int32_t> st(NPOINTS);
  struct Case {
    const char *call;
    std::size_t rows;
  };
  for (const unsigned threads : {1u, 4u}) {
    // The order matters a little: ll_to_lp takes its angles from b, which the calls before it
    // filled. Its line and pixel go to the same array because only the reports are checked here,
    // not the values.
    for (const Case c : {Case{"grid", NLINES}, Case{"lp_to_ll", 4}, Case{"ll_to_lp", 4}}) {
      SCOPED_TRACE(testing::Message() << c.call << " threads " << threads);
      ProgressLog log;
      BulkOptions o{threads, log_progress, &log};
      BulkResult r;
      if (std::strcmp(c.call, "grid") == 0)
        r = bulk_grid_lp_to_ll(1, 1, NLINES, line.data(), NPIXELS, pixel.data(), a.data(), b.data(),
                               st.data(), o);
      else if (std::strcmp(c.call, "lp_to_ll") == 0)
        r = bulk_lp_to_ll(1, 1, NPOINTS, pixel.data(), pixel.data(), a.data(), b.data(), st.data(),
                          o);
      else
        r = bulk_ll_to_lp(1, 1, NPOINTS, b.data(), b.data(), a.data(), a.data(), st.data(), o);
      ASSERT_EQ(r, BulkResult::OK);
      EXPECT_EQ(log.total, c.rows);
      EXPECT_FALSE(log.total_changed);
      ASSERT_EQ(log.done.size(), c.rows);
      // The reports must read 1, 2, 3 and so on up to the row count. A row reported twice, left
      // out or out of turn breaks the sequence.
      for (std::size_t i = 0; i < c.rows; ++i)
        EXPECT_EQ(log.done[i], i + 1);
    }
  }
  // No rows, no report.
  ProgressLog log;
  // With no points there is nothing to read or write, so null arrays are accepted and the result
  // is OK rather than NULL_ARRAY. The grid of 5 lines and 0 pixels below is empty in the same way
  // and reports none of its lines.
  EXPECT_EQ(
      bulk_lp_to_ll(1, 1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, {0, log_progress, &log}),
      BulkResult::OK);
  EXPECT_EQ(bulk_grid_lp_to_ll(1, 1, 5, line.data(), 0, nullptr, nullptr, nullptr, nullptr,
                               {0, log_progress, &log}),
            BulkResult::OK);
  EXPECT_TRUE(log.done.empty());
}

// A cancellation flag set while the call runs (here by the progress report
// of the first row) stops it: no thread takes a further row, and the call
// says it was cancelled. A flag that is never set changes nothing.
TEST_F(Bulk, CancellationStopsBetweenRows) {
  // Each call has 200 rows, far more than the threads can have in hand when the first report sets
  // the flag, so a call that ignored the flag would clearly finish them all.
  const std::size_t NLINES = 200, NPIXELS = 50, NPOINTS = 200 * BULK_ROW_POINTS;
  std::vector<float> line(NLINES, 7893.0f), pixel(NPOINTS, 15341.0f);
  std::vector<float> a(NPOINTS), b(NPOINTS), da(8 * NPOINTS);
  std::vector<std::int32_t> st(NPOINTS), counts(NPOINTS, 1);
  // The flag is atomic because other threads read it while the callback sets it. The count is a
  // plain integer and relies, like ProgressLog, on reports not overlapping.
  struct Stop {
    std::atomic<bool> flag{false};
    std::size_t reports = 0;
  };
  auto stop_at_first = [](std::size_t, std::size_t, void *user) {
    auto *s = static_cast<Stop *>(user);
    ++s->reports;
    s->flag.store(true);
  };
  for (const unsigned threads : {1u, 4u})
    for (const char *call : {"grid", "lp_to_ll", "ll_to_lp", "detectors", "grid exact"}) {
      SCOPED_TRACE(testing::Message() << call << " threads " << threads);
      for (const bool stop : {true, false}) {
        Stop s;
        // The unary plus turns the lambda into a function pointer, which gives both branches of
        // the conditional a common type. Without a callback nothing ever sets the flag, so that
        // run shows that merely passing one still ends in OK.
        BulkOptions o{threads, stop ? +stop_at_first : nullptr, &s};
        o.cancel = &s.flag;
        o.exact = std::strcmp(call, "grid exact") == 0;
        BulkResult r;
        // Comparing four characters catches both "grid" and "grid exact". The two make the same
        // call and differ only in o.exact, set above.
        if (std::strncmp(call, "grid", 4) == 0)
          r = bulk_grid_lp_to_ll(1, 1, NLINES, line.data(), NPIXELS, pixel.data(), a.data(),
                                 b.data(), st.data(), o);
        else if (std::strcmp(call, "lp_to_ll") == 0)
          r = bulk_lp_to_ll(1, 1, NPOINTS, pixel.data(), pixel.data(), a.data(), b.data(),
                            st.data(), o);
        else if (std::strcmp(call, "ll_to_lp") == 0)
          r = bulk_ll_to_lp(1, 1, NPOINTS, b.data(), b.data(), a.data(), a.data(), st.data(), o);
        else
          r = bulk_detectors(Model::capture(), 1, NPOINTS, counts.data(), counts.data(),
                             counts.data(), counts.data(), a.data(), b.data(), nullptr, da.data(),
                             o);
        EXPECT_EQ(r, stop ? BulkResult::CANCELLED : BulkResult::OK);
        // The first report, and at most one row more in each other thread.
        if (stop) {
          EXPECT_LE(s.reports, threads);
        }
      }
    }
}

TEST_F(Bulk, BadArgumentsWriteNothing) {
  float in[2] = {7893.0f, 15341.0f};
  struct Case {
    const char *what;
    std::int32_t INSTR;
    bool null_input;
    bool null_output;
    BulkResult expected;
  };
  const Case cases[] = {
      {"instrument 0", 0, false, false, BulkResult::BAD_INSTRUMENT},
      {"instrument 3", 3, false, false, BulkResult::BAD_INSTRUMENT},
      {"instrument -1", -1, false, false, BulkResult::BAD_INSTRUMENT},
      {"null input", 1, true, false, BulkResult::NULL_ARRAY},
      {"null output", 2, false, true, BulkResult::NULL_ARRAY},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    float out1[2] = {-7.0f, -7.0f}, out2[2] = {-7.0f, -7.0f};
    std::int32_t st[2] = {-7, -7};
    const float *input = c.null_input ? nullptr : in;
    float *output = c.null_output ? nullptr : out1;
    // The null array takes a different place from call to call: first input here, second input in
    // ll_to_lp, the pixels in the grid. One case thus covers several arguments, and the -7 marks
    // show that the outputs which were valid stayed untouched.
    EXPECT_EQ(bulk_lp_to_ll(c.INSTR, 1, 2, input, in, output, out2, st), c.expected);
    EXPECT_EQ(bulk_ll_to_lp(c.INSTR, 1, 2, in, input, out2, output, st), c.expected);
    EXPECT_EQ(bulk_grid_lp_to_ll(c.INSTR, 1, 1, in, 2, input, output, out2, st), c.expected);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(out1[i], -7.0f);
      EXPECT_EQ(out2[i], -7.0f);
      EXPECT_EQ(st[i], -7);
    }
  }
}

// Counts whose arrays cannot exist are refused, also when a row count
// computed from them would wrap to zero (N = -1 from a caller that passes a
// signed count).
// The row hook sees every output index exactly once, after the row that
// wrote it, on the fast and the exact path and for any thread count.
struct RowLog {
  // The hook may run in several threads at once, so every update of the log is made under this
  // lock.
  std::mutex lock;
  std::vector<int> seen; // times each index was reported
  const std::int32_t *status = nullptr;
  std::size_t unwritten = 0; // indices reported before being written
};
void log_row(std::size_t first, std::size_t last, void *user) {
  auto *log = static_cast<RowLog *>(user);
  std::lock_guard<std::mutex> guard(log->lock);
  for (std::size_t i = first; i < last; ++i) {
    ++log->seen[i];
    // The caller fills the statuses with -7 beforehand and a written point holds 0 or 1, so any
    // other value means that the hook ran before the row was stored.
    log->unwritten += log->status[i] != 0 && log->status[i] != 1;
  }
}

TEST_F(Bulk, RowHookSeesEveryOutputOnceAfterItIsWritten) {
  const std::size_t NLINES = 37, NPIXELS = 50, NPOINTS = 3 * BULK_ROW_POINTS + 5;
  std::vector<float> line(NLINES, 7893.0f), pixel(NPOINTS, 15341.0f);
  std::vector<float> a(NPOINTS * 8), b(NPOINTS);
  std::vector<std::int32_t> st(NPOINTS);
  for (const bool exact : {false, true}) {
    for (const unsigned threads : {1u, 4u}) {
      for (const char *call : {"grid", "lp_to_ll", "ll_to_lp"}) {
        SCOPED_TRACE(testing::Message() << call << " threads " << threads << " exact " << exact);
        const bool grid = std::strcmp(call, "grid") == 0;
        const std::size_t n = grid ? NLINES * NPIXELS : NPOINTS;
        // Needed before every run: statuses left over from the run before would make an unwritten
        // row look written.
        std::fill(st.begin(), st.end(), -7);
        RowLog log;
        log.seen.assign(n, 0);
        log.status = st.data();
        BulkOptions o{threads};
        o.exact = exact;
        o.row_done = log_row;
        o.row_user = &log;
        BulkResult r;
        if (grid)
          r = bulk_grid_lp_to_ll(1, 1, NLINES, line.data(), NPIXELS, pixel.data(), a.data(),
                                 b.data(), st.data(), o);
        else if (std::strcmp(call, "lp_to_ll") == 0)
          r = bulk_lp_to_ll(1, 1, NPOINTS, pixel.data(), pixel.data(), a.data(), b.data(),
                            st.data(), o);
        else
          r = bulk_ll_to_lp(1, 1, NPOINTS, b.data(), b.data(), a.data(), a.data(), st.data(), o);
        ASSERT_EQ(r, BulkResult::OK);
        // The vector has exactly n entries, so n ones means that each index was seen once. An
        // index missed (0) or seen twice (2) lowers the count.
        EXPECT_EQ(std::count(log.seen.begin(), log.seen.end(), 1), static_cast<long>(n));
        EXPECT_EQ(log.unwritten, 0u);
      }
    }
  }
}

// The row start comes once for every row, before the row is written, in the
// thread that then writes it; a refused row is not written and stops the
// call, after every row before it has started.
struct RowStartLog {
  std::mutex lock;
  std::vector<int> started;        // times each index's row started
  std::vector<std::thread::id> by; // the thread that started each index
  const std::int32_t *status = nullptr;
  std::size_t written = 0;       // indices written before their start
  std::size_t elsewhere = 0;     // rows done in another thread
  // No row begins at SIZE_MAX, so by default none is refused.
  std::size_t refuse = SIZE_MAX; // first index of the row to refuse
};
bool start_row(std::size_t first, std::size_t last, void *user) {
  auto *log = static_cast<RowStartLog *>(user);
  std::lock_guard<std::mutex> guard(log->lock);
  for (std::size_t i = first; i < last; ++i) {
    ++log->started[i];
    log->by[i] = std::this_thread::get_id();
    log->written += log->status[i] != -7;
  }
  // False refuses the row. The log is updated first, so a refused row still counts as started.
  return first != log->refuse;
}
void end_row(std::size_t first, std::size_t last, void *user) {
  auto *log = static_cast<RowStartLog *>(user);
  std::lock_guard<std::mutex> guard(log->lock);
  // start_row stamps a whole row with one thread id, so the two ends are enough: a range that
  // covered rows started by different threads would show different ids at its ends.
  log->elsewhere +=
      log->by[first] != std::this_thread::get_id() || log->by[last - 1] != log->by[first];
}

TEST_F(Bulk, RowStartComesBeforeEachRowInItsThread) {
  const std::size_t NLINES = 37, NPIXELS = 50, NPOINTS = 9 * BULK_ROW_POINTS + 5;
  std::vector<float> line(NLINES, 7893.0f), pixel(NPOINTS, 15341.0f);
  std::vector<float> a(NPOINTS), b(NPOINTS);
  std::vector<std::int32_t> st(NPOINTS);
  for (const bool exact : {false, true})
    for (const unsigned threads : {1u, 4u})
      for (const char *call : {"grid", "lp_to_ll", "ll_to_lp"})
        for (const bool refuse : {false, true}) {
          SCOPED_TRACE(testing::Message() << call << " threads " << threads << " exact " << exact
                                          << " refuse " << refuse);
          const bool grid = std::strcmp(call, "grid") == 0;
          const std::size_t n = grid ? NLINES * NPIXELS : NPOINTS;
          // The number of outputs in one row. The row refused below is the fourth, starting at 3 *
          // width, which is index 150 in the grid.
          const std::size_t width = grid ? NPIXELS : BULK_ROW_POINTS;
          std::fill(st.begin(), st.end(), -7);
          RowStartLog log;
          log.started.assign(n, 0);
          log.by.assign(n, std::thread::id());
          log.status = st.data();
          if (refuse)
            log.refuse = 3 * width;
          BulkOptions o{threads};
          o.exact = exact;
          o.row_start = start_row;
          o.row_done = end_row;
          o.row_user = &log;
          BulkResult r;
          if (grid)
            r = bulk_grid_lp_to_ll(1, 1, NLINES, line.data(), NPIXELS, pixel.data(), a.data(),
                                   b.data(), st.data(), o);
          else if (std::strcmp(call, "lp_to_ll") == 0)
            r = bulk_lp_to_ll(1, 1, NPOINTS, pixel.data(), pixel.data(), a.data(), b.data(),
                              st.data(), o);
          else
            r = bulk_ll_to_lp(1, 1, NPOINTS, b.data(), b.data(), a.data(), a.data(), st.data(), o);
          EXPECT_EQ(log.written, 0u);
          EXPECT_EQ(log.elsewhere, 0u);
          if (!refuse) {
            ASSERT_EQ(r, BulkResult::OK);
            EXPECT_EQ(std::count(log.started.begin(), log.started.end(), 1), static_cast<long>(n));
            continue;
          }
          EXPECT_EQ(r, BulkResult::CANCELLED);
          // Rows are handed out in order, so the three rows before the refused one must have
          // started, each once. Later rows are left unchecked with several threads, as some may
          // already be under way.
          for (std::size_t i = 0; i < log.refuse; ++i)
            ASSERT_EQ(log.started[i], 1) << "index " << i << " before the refused row";
          for (std::size_t i = log.refuse; i < log.refuse + width; ++i)
            ASSERT_EQ(st[i], -7) << "index " << i << " of the refused row";
          // one thread takes no row after the refused one
          if (threads == 1) {
            // A single thread stops after three rows and leaves the rest at -7. In the grid that
            // is 1850 - 150 = 1700 statuses.
            EXPECT_EQ(std::count(st.begin(), st.begin() + static_cast<long>(n), -7),
                      static_cast<long>(n - log.refuse));
          }
        }
}

// Calls from several threads at once share the helper threads and each gets
// the results of one thread; so does a call in a child of fork() made after
// the helpers were started.
TEST_F(Bulk, CallsAtOnceAndAfterForkKeepTheirResults) {
  const std::size_t N = 20 * BULK_ROW_POINTS + 3;
  std::vector<float> LINE(N), PIXEL(N);
  for (std::size_t i = 0; i < N; ++i) {
    LINE[i] = 2577.0f + static_cast<float>(i % 1000) * 10.8f;
    PIXEL[i] = 5713.0f + static_cast<float>(i / 1000) * 19.0f * 40.0f;
  }
  // Captured once and passed to every call, so that all callers work from the same model.
  const Model M = Model::capture();
  std::vector<float> LAT0(N), LON0(N);
  std::vector<std::int32_t> ISTAT0(N);
  ASSERT_EQ(bulk_lp_to_ll(M, 1, 1, N, LINE.data(), PIXEL.data(), LAT0.data(), LON0.data(),
                          ISTAT0.data(), {1}),
            BulkResult::OK);
  // whether a call on THREADS threads gives the results of one thread
  auto same = [&](unsigned threads) {
    // Each call gets arrays of its own, so callers running at once share only the inputs and the
    // reference. The result is returned rather than asserted because the forked child uses this
    // lambda too and can report only through its exit status.
    std::vector<float> LAT(N), LON(N);
    std::vector<std::int32_t> ISTAT(N);
    if (bulk_lp_to_ll(M, 1, 1, N, LINE.data(), PIXEL.data(), LAT.data(), LON.data(), ISTAT.data(),
                      {threads}) != BulkResult::OK)
      return false;
    return std::memcmp(LAT.data(), LAT0.data(), N * sizeof(float)) == 0 &&
           std::memcmp(LON.data(), LON0.data(), N * sizeof(float)) == 0 && ISTAT == ISTAT0;
  };
  // Six callers with 20 calls each must give 120 matches. Even callers ask for four threads and
  // odd ones for 0, so calls of different widths compete for the helpers.
  constexpr int CALLERS = 6, CALLS = 20;
  std::atomic<int> good{0};
  std::vector<std::thread> callers;
  for (int c = 0; c < CALLERS; ++c)
    callers.emplace_back([&, c] {
      for (int k = 0; k < CALLS; ++k)
        good += same(c % 2 == 0 ? 4u : 0u);
    });
  for (std::thread &t : callers)
    t.join();
  EXPECT_EQ(good.load(), CALLERS * CALLS);

  // fork copies only the calling thread, so the helpers do not exist in the child although the
  // memory it inherits may say that they were started. The callers are joined first, so none of
  // them is inside a call at that moment.
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  // _exit skips the exit handlers and the flushing of buffers inherited from the parent, which
  // could otherwise print test output twice.
  if (child == 0)
    _exit(same(4) && same(0) ? 0 : 1);
  int wstatus = 0;
  ASSERT_EQ(waitpid(child, &wstatus, 0), child);
  EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
}

TEST_F(Bulk, SizesBeyondMemoryAreRefused) {
  float in[2] = {7893.0f, 15341.0f}, a[2] = {-7.0f, -7.0f}, b[2] = {-7.0f, -7.0f};
  std::int32_t st[2] = {-7, -7};
  // The last entry is the smallest count of floats whose size in bytes passes PTRDIFF_MAX: with
  // 64-bit sizes it is 2^61, and four times that is 2^63. The arrays passed hold only two
  // elements, so the refusal has to come before any access.
  const std::size_t huge[] = {SIZE_MAX, SIZE_MAX - 1000, SIZE_MAX / 2,
                              static_cast<std::size_t>(PTRDIFF_MAX) / sizeof(float) + 1};
  for (std::size_t N : huge) {
    SCOPED_TRACE(N);
    EXPECT_EQ(bulk_lp_to_ll(1, 1, N, in, in, a, b, st), BulkResult::TOO_LARGE);
    EXPECT_EQ(bulk_ll_to_lp(1, 1, N, in, in, a, b, st), BulkResult::TOO_LARGE);
    EXPECT_EQ(bulk_grid_lp_to_ll(1, 1, N, in, 2, in, a, b, st), BulkResult::TOO_LARGE);
    EXPECT_EQ(bulk_grid_lp_to_ll(1, 1, 2, in, N, in, a, b, st), BulkResult::TOO_LARGE);
    // The size is judged before the pointers, so null arrays with a huge count give TOO_LARGE and
    // not NULL_ARRAY.
    EXPECT_EQ(bulk_lp_to_ll(1, 1, N, nullptr, nullptr, nullptr, nullptr, nullptr),
              BulkResult::TOO_LARGE);
  }
  // A grid whose product overflows although each side alone would fit.
  const std::size_t side = std::size_t{1} << 32;
  // With a 64-bit size_t, 2^32 times 2^32 wraps to 0 and would pass for an empty grid, while
  // either side alone needs only 2^34 bytes.
  EXPECT_EQ(bulk_grid_lp_to_ll(1, 1, side, in, side, in, a, b, st), BulkResult::TOO_LARGE);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(a[i], -7.0f);
    EXPECT_EQ(b[i], -7.0f);
    EXPECT_EQ(st[i], -7);
  }
}

TEST(BulkThreads, CountIsBetweenOneAndTheRows) {
  // The standard lets this be 0 when the number of cores is not known, in which case one thread is
  // expected.
  const unsigned cores = std::thread::hardware_concurrency();
  struct Case {
    unsigned threads;
    std::size_t rows;
    unsigned expected;
  };
  // A request is cut down to the number of rows (8 threads for 5 rows give 5) but never falls
  // below one, even with no rows at all. A request of 0 stands for the number of cores, under the
  // same limits.
  const Case cases[] = {
      {1, 100, 1},
      {3, 100, 3},
      {8, 5, 5},
      {8, 0, 1},
      {0, 0, 1},
      {0, 1, 1},
      {0, 1000000, cores == 0 ? 1 : cores},
  };
  for (const Case &c : cases)
    EXPECT_EQ(bulk_thread_count(c.threads, c.rows), c.expected)
        << "threads " << c.threads << " rows " << c.rows;
}

} // namespace
