// Scan timelines and navigation on them: the forms and the text file with
// its errors; every line/pixel -> lat/lon result against the single-time
// model of its swath, bit for bit; the lat/lon -> line/pixel solution, its
// round trip and the statuses of points across a swath boundary; a timeline
// of one swath against today's single-time calls.
#include "bulk.h"
#include "model.h"
#include "model_fixture.h"
#include "record_io.h"
#include "time_offsets.h"
#include "timeline.h"
#include "timeline_navigator.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace geonav;
using geonav::testing::EPOCH;
using geonav::testing::MODELT;

constexpr ScanReference REF = {4, 3068, 2, 3068, 4, 1402, 2, 1402};

std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

// ---- The timeline as data ---------------------------------------------------

TEST(ScanTimeline, SwathOfALineFollowsTheBoundaryRule) {
  const ScanTimeline t = ScanTimeline::table(1, {{1, 10.0}, {9, 11.0}, {17.5, 9.0}}, 25);
  struct Case {
    float line;
    std::size_t swath;
  } cases[] = {
      {0.999999f, NO_SWATH},
      {1.0f, 0},
      {8.999999f, 0},
      {9.0f, 1},
      {17.49999f, 1},
      {17.5f, 2},
      {24.99999f, 2},
      {25.0f, NO_SWATH},
      {-1e30f, NO_SWATH},
      {1e30f, NO_SWATH},
      {std::nanf(""), NO_SWATH},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(t.swath_of(c.line), c.swath);
    if (c.swath != NO_SWATH)
      EXPECT_EQ(t.time_of(c.line), t.swath(c.swath).time);
    else
      EXPECT_TRUE(std::isnan(t.time_of(c.line)));
  }
  // times need not increase with the line
  EXPECT_EQ(t.min_time(), 9.0);
  EXPECT_EQ(t.max_time(), 11.0);
}

TEST(ScanTimeline, ConstantRateIsTheTableItDescribes) {
  const ScanTimeline t = ScanTimeline::constant_rate(2, 100.0, 4, -0.25, 2.5, 3);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t.swath(1).first_line, 6.5);
  EXPECT_EQ(t.swath(2).time, 99.5);
  EXPECT_EQ(t.end_line(), 14.5);
  EXPECT_EQ(t.instrument(), 2);
  EXPECT_TRUE(t.is_constant_rate());
  EXPECT_EQ(t.swath_of(6.5f), 1u);
  EXPECT_EQ(t.swath_of(14.5f), NO_SWATH);
}

TEST(ScanTimeline, BadTablesAreRefusedNamingTheSwath) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char *name;
    std::int32_t instrument;
    std::vector<Swath> swaths;
    double end;
    const char *message;
  } cases[] = {
      {"instrument", 3, {{1, 0}}, 9, "instrument of a timeline is 1 or 2"},
      {"empty", 1, {}, 9, "at least one swath"},
      {"repeated", 1, {{1, 0}, {1, 1}}, 9, "swath 2: its first line 1 is not after"},
      {"unsorted", 1, {{5, 0}, {1, 1}}, 9, "swath 2: its first line 1 is not after"},
      {"time", 1, {{1, 0}, {5, inf}}, 9, "swath 2 (first line 5): its time is not a finite"},
      {"nan line", 1, {{std::nan(""), 0}}, 9, "swath 1: its first line is not a finite"},
      {"end", 1, {{1, 0}, {5, 1}}, 5, "end line 5 is not a finite line after"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ScanTimeline::table(c.instrument, c.swaths, c.end);
      ADD_FAILURE() << "accepted";
    } catch (const TimelineError &e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(ScanTimeline::constant_rate(1, 0, 0, 1, 1, 10), TimelineError);
  EXPECT_THROW(ScanTimeline::constant_rate(1, 0, 8, 1, 1, 0), TimelineError);
  EXPECT_THROW(ScanTimeline::constant_rate(1, std::nan(""), 8, 1, 1, 10), TimelineError);
}

TEST(ScanTimeline, TextFormReadsBackBitForBit) {
  const ScanTimeline t =
      ScanTimeline::table(1, {{1, 20557830.1}, {9.25, 20557829.9 + 1e-9}, {17, -0.0}}, 30);
  const ScanTimeline back = parse_timeline(format_timeline(t), "t.txt");
  ASSERT_EQ(back.size(), t.size());
  EXPECT_EQ(back.instrument(), 1);
  EXPECT_EQ(back.end_line(), 30);
  for (std::size_t k = 0; k < t.size(); ++k) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back.swath(k).first_line),
              std::bit_cast<std::uint64_t>(t.swath(k).first_line));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back.swath(k).time),
              std::bit_cast<std::uint64_t>(t.swath(k).time));
  }
  // comments, blank lines, CR LF and the order of the keywords do not matter
  const ScanTimeline u = parse_timeline("# a schedule\r\n\n1 5 # first\r\nend 9\n"
                                        "  instrument   2\n3e0 +4\n",
                                        "u");
  EXPECT_EQ(u.instrument(), 2);
  EXPECT_EQ(u.size(), 2u);
  EXPECT_EQ(u.swath(1).time, 4.0);
}

TEST(ScanTimeline, BadFilesAreRefusedNamingFileAndLine) {
  struct Case {
    const char *text;
    const char *message;
  } cases[] = {
      {"instrument 1\nend 20\n1 0\n9 1\n9 2\n", "f.txt:5: the first line 9 repeats the first "
                                                "line 9 of line 4"},
      {"instrument 1\nend 20\n1 0\n9 1\n5 2\n", "f.txt:5: the first line 5 comes before"},
      {"instrument 1\nend 20\n1 0\n9 nan\n", "f.txt:4: the time 'nan' is not a finite number"},
      {"instrument 1\nend 20\n1 0\n9 inf\n", "f.txt:4: the time 'inf' is not a finite"},
      {"instrument 1\nend 20\n1 x\n", "f.txt:3: 'x' is not a number (time)"},
      {"instrument 1\nend 20\n1 0 3\n", "f.txt:3: a swath is two numbers"},
      {"instrument 3\n", "f.txt:1: write 'instrument 1' or 'instrument 2'"},
      {"instrument 1\ninstrument 1\n", "f.txt:2: the instrument is given twice"},
      {"end 20\n1 0\n", "f.txt:2: no 'instrument' line"},
      {"instrument 1\n1 0\n", "f.txt:2: no 'end' line"},
      {"instrument 1\nend 20\n", "f.txt:2: no swath"},
      {"instrument 1\nend 9\n1 0\n9 1\n", "f.txt:2: the end line 9 is not after the last "
                                          "swath's first line 9 (line 4)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parse_timeline(c.text, "f.txt");
      ADD_FAILURE() << "accepted";
    } catch (const TimelineError &e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  try {
    read_timeline("/nonexistent/timeline.txt");
    ADD_FAILURE() << "accepted";
  } catch (const TimelineError &e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/timeline.txt: cannot open"),
              std::string::npos);
  }
  const std::string path = ::testing::TempDir() + "timeline_test.txt";
  {
    std::ofstream out(path);
    out << "instrument 2\nend 20\n1 0\n9 1\n";
  }
  EXPECT_EQ(read_timeline(path).instrument(), 2);
  std::remove(path.c_str());
}

// ---- Navigation on the timeline ---------------------------------------------

// A record with larger attitude and misalignment in all five series: the
// sample's series with means FACTOR times larger, and a constant roll.
OaRecord attitude_record(float factor, float roll) {
  OaRecord r = sample_record();
  for (int k :
       {oa::ROLL_BLOCK, oa::PITCH_BLOCK, oa::YAW_BLOCK, oa::ROLLMIS_BLOCK, oa::PITCHMIS_BLOCK})
    r.set(k + oa::MEAN, r(k + oa::MEAN) * factor);
  r.set(oa::CONROLL, roll);
  return r;
}

struct RecordCase {
  const char *name;
  OaRecord record;
};

std::vector<RecordCase> records() {
  return {{"sample", sample_record()}, {"large attitude", attitude_record(100.0f, 0.05f)}};
}

// For the round trips: with misalignments of 0.1 rad the routines' own
// round trip of one model is many lines off, so the second record has
// means ten times the sample's.
std::vector<RecordCase> round_trip_records() {
  return {{"sample", sample_record()}, {"stronger attitude", attitude_record(10.0f, 0.005f)}};
}

// The whole lines of INSTR's scan range (N-S angles of +-0.2 rad).
void scan_range(std::int32_t INSTR, double &first, double &end) {
  const Model m = Model::build(sample_record(), MODELT, EPOCH, 0, REF);
  float l0, l1, p;
  m.evsc2lpf(INSTR, 0.2f, 0.0f, l0, p);
  m.evsc2lpf(INSTR, -0.2f, 0.0f, l1, p);
  first = std::floor(std::min(l0, l1));
  end = std::ceil(std::max(l0, l1)) + 1;
}

// 2000 swaths over 26 minutes across the scan range, centred on MODELT.
ScanTimeline long_timeline(std::int32_t INSTR) {
  double first, end;
  scan_range(INSTR, first, end);
  const std::int32_t lines = static_cast<std::int32_t>(std::ceil((end - first) / 2000));
  return ScanTimeline::constant_rate(INSTR, MODELT - 13.0, lines, 26.0 / 2000, first, 2000);
}

// Pixels across the scan range and across the limb of the centre line.
std::vector<float> test_pixels(const Model &m, std::int32_t INSTR) {
  float l, p0, p1, pc;
  m.evsc2lpf(INSTR, 0.0f, 0.2f, l, p0);
  m.evsc2lpf(INSTR, 0.0f, -0.2f, l, p1);
  m.evsc2lpf(INSTR, 0.0f, 0.0f, l, pc);
  std::vector<float> pixels;
  for (int i = 0; i <= 8; ++i)
    pixels.push_back(p0 + (p1 - p0) * static_cast<float>(i) / 8);
  // the limb, found on the model itself
  float in = pc, out = p1;
  for (int k = 0; k < 40; ++k) {
    const float mid = (in + out) / 2;
    float lat, lon;
    std::int32_t st;
    m.lp_to_ll(INSTR, 1, l, mid, lat, lon, st);
    (st == 0 ? in : out) = mid;
  }
  for (int k = -2; k <= 2; ++k)
    pixels.push_back(in + 0.01f * static_cast<float>(k));
  return pixels;
}

// Every line/pixel -> lat/lon result of a 2000-swath timeline against the
// model of its swath built alone, per point, in bulk (fast and exact, point
// arrays and grids): each swath's first line, a line inside it, and the last
// single before the next swath.
TEST(TimelineNavigator, EveryPointHasTheBitsOfItsSwathsModel) {
  for (const RecordCase &rc : records()) {
    for (std::int32_t imc : {1, 0}) {
      for (std::int32_t INSTR : {1, 2}) {
        const ScanTimeline t = long_timeline(INSTR);
        const TimelineNavigator nav = TimelineNavigator::build(rc.record, t, EPOCH, imc, REF);
        EXPECT_EQ(nav.model_count(), 2000u);
        std::vector<float> lines, pixels = test_pixels(nav.swath_model(0), INSTR);
        std::vector<std::size_t> swath_of_line;
        for (std::size_t k = 0; k < t.size(); ++k) {
          const float first = static_cast<float>(t.swath(k).first_line);
          const float next = static_cast<float>(t.next_first_line(k));
          for (float line : {first, first + 0.5f, std::nextafter(next, first)}) {
            lines.push_back(line);
            swath_of_line.push_back(k);
          }
        }
        for (std::int32_t IFLIP : {1, -1}) {
          SCOPED_TRACE(std::string(rc.name) + " IMC " + std::to_string(imc) + " instrument " +
                       std::to_string(INSTR) + " flip " + std::to_string(IFLIP));
          const std::size_t n = lines.size() * pixels.size();
          std::vector<float> lat(n), lon(n), L(n), P(n);
          std::vector<std::int32_t> st(n);
          std::size_t mismatches = 0, seen = 0;
          std::optional<Model> alone;
          std::size_t alone_swath = NO_SWATH;
          for (std::size_t l = 0; l < lines.size(); ++l) {
            const std::size_t k = swath_of_line[l];
            mismatches += nav.swath_of(lines[l]) != k;
            // the swath's model built alone, once per swath
            if (k != alone_swath) {
              alone.emplace(Model::build(rc.record, t.swath(k).time, EPOCH, imc, REF));
              alone_swath = k;
            }
            for (std::size_t p = 0; p < pixels.size(); ++p) {
              const std::size_t i = l * pixels.size() + p;
              L[i] = lines[l];
              P[i] = pixels[p];
              alone->lp_to_ll(INSTR, IFLIP, lines[l], pixels[p], lat[i], lon[i], st[i]);
              float la, lo;
              std::int32_t s;
              nav.lp_to_ll(INSTR, IFLIP, lines[l], pixels[p], la, lo, s);
              mismatches += bits(la) != bits(lat[i]) || bits(lo) != bits(lon[i]) || s != st[i];
              seen += st[i] == 0;
            }
          }
          EXPECT_EQ(mismatches, 0u);
          EXPECT_GT(seen, 0u);
          EXPECT_LT(seen, n);
          for (bool exact : {false, true}) {
            SCOPED_TRACE(exact ? "exact" : "fast");
            BulkOptions o;
            o.threads = 3;
            o.exact = exact;
            std::vector<float> a(n), b(n);
            std::vector<std::int32_t> s(n);
            ASSERT_EQ(bulk_lp_to_ll(nav, INSTR, IFLIP, n, L.data(), P.data(), a.data(), b.data(),
                                    s.data(), o),
                      BulkResult::OK);
            std::size_t bad = 0;
            for (std::size_t i = 0; i < n; ++i)
              bad += bits(a[i]) != bits(lat[i]) || bits(b[i]) != bits(lon[i]) || s[i] != st[i];
            EXPECT_EQ(bad, 0u);
            // outputs written over the inputs of the same points
            a = L;
            b = P;
            ASSERT_EQ(bulk_lp_to_ll(nav, INSTR, IFLIP, n, a.data(), b.data(), a.data(), b.data(),
                                    s.data(), o),
                      BulkResult::OK);
            bad = 0;
            for (std::size_t i = 0; i < n; ++i)
              bad += bits(a[i]) != bits(lat[i]) || bits(b[i]) != bits(lon[i]) || s[i] != st[i];
            EXPECT_EQ(bad, 0u);
            ASSERT_EQ(bulk_grid_lp_to_ll(nav, INSTR, IFLIP, lines.size(), lines.data(),
                                         pixels.size(), pixels.data(), a.data(), b.data(), s.data(),
                                         o),
                      BulkResult::OK);
            bad = 0;
            for (std::size_t i = 0; i < n; ++i)
              bad += bits(a[i]) != bits(lat[i]) || bits(b[i]) != bits(lon[i]) || s[i] != st[i];
            EXPECT_EQ(bad, 0u);
          }
        }
      }
    }
  }
}

// Lines outside the timeline are not navigated, in every form.
TEST(TimelineNavigator, LinesOutsideTheTimelineAreNotNavigated) {
  const ScanTimeline t = ScanTimeline::table(1, {{5000, MODELT}, {6000, MODELT + 5}}, 9000);
  const TimelineNavigator nav = TimelineNavigator::build(sample_record(), t, EPOCH, 1, REF);
  float centre_line, centre_pixel;
  nav.swath_model(0).evsc2lpf(1, 0.0f, 0.0f, centre_line, centre_pixel);
  const float lines[] = {4999.99f, 9000.0f, std::nanf(""), centre_line};
  const float pixels[] = {centre_pixel, centre_pixel, centre_pixel, centre_pixel};
  float lat[4], lon[4];
  std::int32_t st[4];
  ASSERT_EQ(bulk_lp_to_ll(nav, 1, 1, 4, lines, pixels, lat, lon, st), BulkResult::OK);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(lat[i], 999999.0f);
    EXPECT_EQ(lon[i], 999999.0f);
    EXPECT_EQ(st[i], 1);
    float a, b;
    std::int32_t s;
    nav.lp_to_ll(1, 1, lines[i], pixels[i], a, b, s);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(a, 999999.0f);
  }
  EXPECT_EQ(st[3], 0);
  ASSERT_EQ(bulk_grid_lp_to_ll(nav, 1, 1, 4, lines, 1, pixels, lat, lon, st), BulkResult::OK);
  EXPECT_EQ(st[0] + st[1] + st[2] + st[3], 3);
  EXPECT_EQ(lat[1], 999999.0f);
  // a ground point whose line falls outside is not seen
  float gl, gp, la, lo;
  std::int32_t s;
  const Model m = Model::build(sample_record(), MODELT, EPOCH, 1, REF);
  m.lp_to_ll(1, 1, 4500.0f, centre_pixel, la, lo, s);
  ASSERT_EQ(s, 0);
  nav.ll_to_lp(1, 1, la, lo, gl, gp, s);
  EXPECT_EQ(s, TIMELINE_NOT_SEEN);
  EXPECT_EQ(gl, 99999.0f);
  // the calls refuse another instrument and a swath the timeline lacks
  EXPECT_EQ(bulk_lp_to_ll(nav, 2, 1, 4, lines, pixels, lat, lon, st), BulkResult::BAD_INSTRUMENT);
  EXPECT_EQ(bulk_ll_to_lp(nav, 2, 1, 4, lines, pixels, lat, lon, st), BulkResult::BAD_INSTRUMENT);
  EXPECT_EQ(bulk_scan_to_ll(nav, 2, 1, 1, 4, lines, pixels, lat, lon, st), BulkResult::BAD_SWATH);
}

// A timeline of one swath gives exactly today's single-time results, both
// directions, every status included.
TEST(TimelineNavigator, OneSwathIsTheSingleTimeModel) {
  for (const RecordCase &rc : records()) {
    for (std::int32_t imc : {1, 0}) {
      for (std::int32_t INSTR : {1, 2}) {
        const Model m = Model::build(rc.record, MODELT, EPOCH, imc, REF);
        const ScanTimeline t = ScanTimeline::table(INSTR, {{-1e9, MODELT}}, 1e9);
        const TimelineNavigator nav = TimelineNavigator::build(rc.record, t, EPOCH, imc, REF);
        double first, end;
        scan_range(INSTR, first, end);
        std::vector<float> lines, pixels = test_pixels(m, INSTR);
        for (int i = 0; i <= 40; ++i)
          lines.push_back(static_cast<float>(first + (end - first) * i / 40));
        for (std::int32_t IFLIP : {1, -1}) {
          SCOPED_TRACE(std::string(rc.name) + " IMC " + std::to_string(imc) + " instrument " +
                       std::to_string(INSTR) + " flip " + std::to_string(IFLIP));
          const std::size_t n = lines.size() * pixels.size();
          std::vector<float> a(n), b(n), c(n), d(n);
          std::vector<std::int32_t> s(n), u(n);
          ASSERT_EQ(bulk_grid_lp_to_ll(m, INSTR, IFLIP, lines.size(), lines.data(), pixels.size(),
                                       pixels.data(), a.data(), b.data(), s.data()),
                    BulkResult::OK);
          ASSERT_EQ(bulk_grid_lp_to_ll(nav, INSTR, IFLIP, lines.size(), lines.data(), pixels.size(),
                                       pixels.data(), c.data(), d.data(), u.data()),
                    BulkResult::OK);
          std::size_t bad = 0;
          for (std::size_t i = 0; i < n; ++i)
            bad += bits(a[i]) != bits(c[i]) || bits(b[i]) != bits(d[i]) || s[i] != u[i];
          EXPECT_EQ(bad, 0u);
          // back, hidden points and points off the earth among them
          for (std::size_t i = 0; i < n; ++i)
            if (s[i] != 0) {
              a[i] = 0.3f;
              b[i] = 2.0f + 0.001f * static_cast<float>(i);
            }
          ASSERT_EQ(
              bulk_ll_to_lp(m, INSTR, IFLIP, n, a.data(), b.data(), c.data(), d.data(), s.data()),
              BulkResult::OK);
          std::vector<float> e(n), f(n);
          std::size_t evaluations = 0;
          BulkOptions o;
          o.evaluations = &evaluations;
          ASSERT_EQ(bulk_ll_to_lp(nav, INSTR, IFLIP, n, a.data(), b.data(), e.data(), f.data(),
                                  u.data(), o),
                    BulkResult::OK);
          bad = 0;
          for (std::size_t i = 0; i < n; ++i)
            bad += bits(c[i]) != bits(e[i]) || bits(d[i]) != bits(f[i]) || s[i] != u[i];
          EXPECT_EQ(bad, 0u);
          EXPECT_EQ(evaluations, n);
        }
      }
    }
  }
}

// Lat/lon -> line/pixel on the 2000-swath timeline: the line lies in the
// swath whose model gave it, the bits are that model's, and the round trip
// from line/pixel returns to the starting swath.
TEST(TimelineNavigator, InverseIsConsistentAndRoundTrips) {
  for (const RecordCase &rc : round_trip_records()) {
    for (std::int32_t INSTR : {1, 2}) {
      const ScanTimeline t = long_timeline(INSTR);
      const TimelineNavigator nav = TimelineNavigator::build(rc.record, t, EPOCH, 1, REF);
      // Lines on the boundaries, and lines 0.05 from them: the round trip
      // of singles moves a line by up to about 0.005 (instrument 1, near the
      // limb), so only the latter must come back to their swath.
      std::vector<float> lines, pixels = test_pixels(nav.swath_model(0), INSTR);
      std::vector<bool> away;
      for (std::size_t k = 0; k < t.size(); k += 7) {
        const float first = static_cast<float>(t.swath(k).first_line);
        const float next = static_cast<float>(t.next_first_line(k));
        for (float line : {first, first + 0.05f, first + 0.37f * (next - first), next - 0.05f,
                           std::nextafter(next, first)}) {
          lines.push_back(line);
          away.push_back(line != first && line < std::nextafter(next, first));
        }
      }
      for (std::int32_t IFLIP : {1, -1}) {
        SCOPED_TRACE(std::string(rc.name) + " instrument " + std::to_string(INSTR) + " flip " +
                     std::to_string(IFLIP));
        const std::size_t n = lines.size() * pixels.size();
        std::vector<float> lat(n), lon(n), L(n), P(n);
        std::vector<std::int32_t> st(n), back(n);
        std::vector<std::int64_t> swath(n);
        ASSERT_EQ(bulk_grid_lp_to_ll(nav, INSTR, IFLIP, lines.size(), lines.data(), pixels.size(),
                                     pixels.data(), lat.data(), lon.data(), st.data()),
                  BulkResult::OK);
        for (bool exact : {false, true}) {
          SCOPED_TRACE(exact ? "exact" : "fast");
          std::size_t evaluations = 0;
          BulkOptions o;
          o.threads = 4;
          o.exact = exact;
          o.evaluations = &evaluations;
          ASSERT_EQ(bulk_ll_to_lp(nav, INSTR, IFLIP, n, lat.data(), lon.data(), L.data(), P.data(),
                                  back.data(), swath.data(), o),
                    BulkResult::OK);
          std::size_t inconsistent = 0, not_home = 0, round_trips = 0;
          for (std::size_t i = 0; i < n; ++i) {
            if (st[i] != 0)
              continue;
            const std::size_t start = nav.swath_of(lines[i / pixels.size()]);
            // the per-point solution agrees with the bulk one
            const TimelinePoint p = nav.locate(INSTR, IFLIP, lat[i], lon[i]);
            inconsistent +=
                bits(p.LINE) != bits(L[i]) || bits(p.PIXEL) != bits(P[i]) || p.ISTAT != back[i] ||
                (timeline_seen(p.ISTAT) && static_cast<std::int64_t>(p.swath) != swath[i]);
            // the round trip through the starting swath's own model: where
            // it comes back into that swath (away from the limb, and where
            // the record's attitude lets the routines round trip), the
            // timeline must come back to it too
            float sl, sp;
            std::int32_t ss;
            nav.swath_model(start).ll_to_lp(INSTR, IFLIP, lat[i], lon[i], sl, sp, ss);
            const bool comes_back = ss == 0 && nav.swath_of(sl) == start;
            if (!timeline_seen(back[i])) {
              // a line on a boundary may fall in a gap of the scan (status 3)
              not_home += comes_back && away[i / pixels.size()];
              continue;
            }
            const std::size_t k = static_cast<std::size_t>(swath[i]);
            // the line lies in the swath whose model gave it, with its bits
            float ml, mp;
            std::int32_t ms;
            const Model alone = Model::build(rc.record, t.swath(k).time, EPOCH, 1, REF);
            alone.ll_to_lp(INSTR, IFLIP, lat[i], lon[i], ml, mp, ms);
            inconsistent += nav.swath_of(L[i]) != k || bits(ml) != bits(L[i]) ||
                            bits(mp) != bits(P[i]) || ms != 0;
            if (k == start || (back[i] == TIMELINE_SEEN_TWICE && p.other == start))
              ++round_trips;
            else if (comes_back && away[i / pixels.size()])
              ++not_home;
          }
          EXPECT_EQ(inconsistent, 0u);
          EXPECT_EQ(not_home, 0u);
          EXPECT_GT(round_trips, 0u);
          EXPECT_GE(evaluations, n);
          // outputs written over the inputs of the same points
          std::vector<float> a = lat, b = lon;
          std::vector<std::int32_t> s2(n);
          ASSERT_EQ(bulk_ll_to_lp(nav, INSTR, IFLIP, n, a.data(), b.data(), a.data(), b.data(),
                                  s2.data(), o),
                    BulkResult::OK);
          EXPECT_EQ(std::memcmp(a.data(), L.data(), n * sizeof(float)), 0);
          EXPECT_EQ(std::memcmp(b.data(), P.data(), n * sizeof(float)), 0);
          EXPECT_EQ(s2, back);
        }
      }
    }
  }
}

// Two swaths 30 minutes apart: a ground point that moves across their
// boundary along the scan is seen by both, one that moves against it by
// neither.
TEST(TimelineNavigator, PointsAcrossABoundaryHaveTheirStatuses) {
  const OaRecord rec = sample_record();
  constexpr double B = 8000.0; // the boundary line
  const double t0 = MODELT - 15.0, t1 = MODELT + 15.0;
  const float pixel = 10300.0f;
  const Model m0 = Model::build(rec, t0, EPOCH, 1, REF);
  const Model m1 = Model::build(rec, t1, EPOCH, 1, REF);
  // how far the later model moves a ground point of the boundary
  float la, lo, l1, p1;
  std::int32_t s;
  m0.lp_to_ll(1, 1, static_cast<float>(B), pixel, la, lo, s);
  ASSERT_EQ(s, 0);
  m1.ll_to_lp(1, 1, la, lo, l1, p1, s);
  const double d = l1 - B;
  ASSERT_GT(std::fabs(d), 2.0);
  // along the scan: the upper swath later when the point moves to higher lines
  const bool later_below = d > 0;
  const double tu = later_below ? t0 : t1, tl = later_below ? t1 : t0;
  for (int direction : {1, -1}) {
    SCOPED_TRACE(direction == 1 ? "along the scan" : "against the scan");
    const double ta = direction == 1 ? tu : tl, tb = direction == 1 ? tl : tu;
    const ScanTimeline t = ScanTimeline::table(1, {{6000, ta}, {B, tb}}, 10000);
    const TimelineNavigator nav = TimelineNavigator::build(rec, t, EPOCH, 1, REF);
    const Model ma = Model::build(rec, ta, EPOCH, 1, REF);
    const Model mb = Model::build(rec, tb, EPOCH, 1, REF);
    // a ground point half the shift from the boundary, on the side where
    // swath a's model sees it in swath b's lines (against) or its own (along)
    const float line = static_cast<float>(B - direction * std::fabs(d) / 2);
    ma.lp_to_ll(1, 1, line, pixel, la, lo, s);
    ASSERT_EQ(s, 0);
    float L, P;
    std::int32_t S;
    for (std::size_t start : {std::size_t{0}, std::size_t{1}}) {
      const TimelinePoint p = nav.locate(1, 1, la, lo, start);
      if (direction == 1) {
        EXPECT_EQ(p.ISTAT, TIMELINE_SEEN_TWICE);
        // the swath scanned first, and its model's bits
        const std::size_t earlier = ta < tb ? 0 : 1;
        EXPECT_EQ(p.swath, earlier);
        EXPECT_EQ(p.other, 1 - earlier);
        (earlier == 0 ? ma : mb).ll_to_lp(1, 1, la, lo, L, P, S);
        EXPECT_EQ(bits(p.LINE), bits(L));
        EXPECT_EQ(bits(p.PIXEL), bits(P));
        EXPECT_EQ(nav.swath_of(p.LINE), earlier);
      } else {
        EXPECT_EQ(p.ISTAT, TIMELINE_NO_SWATH);
        EXPECT_EQ(p.LINE, 99999.0f);
        EXPECT_EQ(p.PIXEL, 99999.0f);
        EXPECT_EQ(p.swath, NO_SWATH);
      }
      EXPECT_LE(p.evaluations, TIMELINE_MAX_EVALUATIONS);
    }
    // the bulk call gives the same status
    const float lat[] = {la}, lon[] = {lo};
    std::int64_t swath;
    ASSERT_EQ(bulk_ll_to_lp(nav, 1, 1, 1, lat, lon, &L, &P, &S, &swath), BulkResult::OK);
    EXPECT_EQ(S, direction == 1 ? TIMELINE_SEEN_TWICE : TIMELINE_NO_SWATH);
    EXPECT_EQ(swath, direction == 1 ? (ta < tb ? 0 : 1) : -1);
  }
}

TEST(TimelineNavigator, BuildingOverThreadsGivesTheSameModels) {
  const ScanTimeline t = long_timeline(1);
  const TimelineNavigator one = TimelineNavigator::build(sample_record(), t, EPOCH, 1, REF, 1);
  const TimelineNavigator many = TimelineNavigator::build(sample_record(), t, EPOCH, 1, REF, 0);
  std::size_t different = 0;
  for (std::size_t k = 0; k < t.size(); ++k)
    different += !geonav::testing::same_model(one.swath_model(k).el(), many.swath_model(k).el());
  EXPECT_EQ(different, 0u);
  // swaths of one time share one model
  const ScanTimeline same = ScanTimeline::constant_rate(1, MODELT, 8, 0.0, 1, 100);
  EXPECT_EQ(TimelineNavigator::build(sample_record(), same, EPOCH, 1, REF).model_count(), 1u);
}

TEST(TimelineNavigator, AModelThatCannotBeBuiltNamesItsSwath) {
  OaRecord bad = sample_record();
  bad.set(oa::REFLON, std::nanf(""));
  const ScanTimeline t = ScanTimeline::table(1, {{1, MODELT}, {9, MODELT + 1}}, 17);
  try {
    TimelineNavigator::build(bad, t, EPOCH, 1, REF);
    ADD_FAILURE() << "built";
  } catch (const ModelError &e) {
    EXPECT_NE(std::string(e.what()).find("swath 1 (first line 1, time "), std::string::npos)
        << e.what();
  }
}

// The offsets of single-time navigation: those of each swath's sampled
// points between its own model and the single one, here against a model of
// the first swath's time and one ten minutes later.
TEST(TimeOffsets, AreThoseOfTheSwathsModelAgainstTheSingleOne) {
  const OaRecord rec = sample_record();
  const ScanTimeline t = ScanTimeline::table(1, {{6000, MODELT}, {9000, MODELT + 10.0}}, 12000);
  const TimelineNavigator nav = TimelineNavigator::build(rec, t, EPOCH, 1, REF);
  const Model single = Model::build(rec, MODELT, EPOCH, 1, REF);
  const std::vector<SwathOffsets> o = time_offsets(nav, single, 1, 21, 2);
  ASSERT_EQ(o.size(), 2u);
  // the first swath has the single time: the model's own round trip only
  EXPECT_GT(o[0].points, 0u);
  EXPECT_LT(o[0].line_offset, 0.01);
  // the second: the largest offsets of its sampled points, computed here
  float p0, p1, l;
  single.evsc2lpf(1, 0.0f, 0.2f, l, p0);
  single.evsc2lpf(1, 0.0f, -0.2f, l, p1);
  const float last = std::nextafter(12000.0f, 9000.0f);
  double dl = 0, dp = 0;
  std::size_t points = 0;
  for (float line : {9000.0f, 10500.0f, last})
    for (int j = 0; j < 21; ++j) {
      const float pixel = p0 + (p1 - p0) * static_cast<float>(j) / 20.0f;
      float la, lo, L, P;
      std::int32_t s1, s2;
      nav.lp_to_ll(1, 1, line, pixel, la, lo, s1);
      single.ll_to_lp(1, 1, la, lo, L, P, s2);
      if (s1 != 0 || s2 != 0)
        continue;
      ++points;
      dl = std::max(dl, std::fabs(static_cast<double>(L) - line));
      dp = std::max(dp, std::fabs(static_cast<double>(P) - pixel));
    }
  EXPECT_EQ(o[1].points, points);
  EXPECT_EQ(o[1].line_offset, dl);
  EXPECT_EQ(o[1].pixel_offset, dp);
  EXPECT_GT(dl, 1.0);
  EXPECT_EQ(o[1].time, MODELT + 10.0);
}

} // namespace
