// The certified fast path against the routines' chains, bit for bit with
// statuses: dense samples over models, instruments and flips, across the limb
// and the far-side boundary, on every path this processor has (scalar, AVX2,
// AVX-512; a path it lacks is named as skipped); special values; the known
// hard points that only the checks get right; every E-W scan reference; the
// bulk calls.
//
// GEONAV_FULL_DISK=1 adds the check of every line and pixel of instrument 1's
// disk (205.8 million points, both directions; about half a minute on 15
// cores) and a finer grid for every scan reference (about a minute).
#include "bulk.h"
#include "fast.h"
#include "fast_internal.h"
#include "model.h"
#include "model_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace geonav;
using geonav::testing::driver_record;
using geonav::testing::EPOCH;
using geonav::testing::MODELT;

constexpr ScanReference DRIVER_REF{4, 3068, 2, 3068, 4, 1402, 2, 1402};
// E-W references away from the scan centres: a non-zero origin offset, which
// the driver's references do not have.
constexpr ScanReference OFFSET_REF{4, 3068, 3, 1000, 4, 1402, 3, 700};

OaRecord ideal() { return geonav::testing::ideal_record(-1.3f); }

// The driver's record with attitude and misalignment many times their usual
// size: means of 0.05, 0.04, 0.03 rad (roll, pitch, yaw) and 0.02 rad for
// both misalignment angles.
OaRecord tilted() {
  OaRecord r = driver_record();
  r.set(oa::ROLL_BLOCK + oa::MEAN, 0.05f);
  r.set(oa::PITCH_BLOCK + oa::MEAN, 0.04f);
  r.set(oa::YAW_BLOCK + oa::MEAN, 0.03f);
  r.set(oa::ROLLMIS_BLOCK + oa::MEAN, 0.02f);
  r.set(oa::PITCHMIS_BLOCK + oa::MEAN, -0.02f);
  return r;
}

struct ModelCase {
  const char *name;
  OaRecord (*record)();
  std::int32_t imc;
  ScanReference ref;
};
const ModelCase MODELS[] = {
    {"driver, IMC 1", driver_record, 1, DRIVER_REF},
    {"driver, IMC 0", driver_record, 0, DRIVER_REF},
    {"driver, origin offset", driver_record, 1, OFFSET_REF},
    {"ideal", ideal, 1, DRIVER_REF},
    {"large attitude and misalignment", tilted, 1, OFFSET_REF},
};

struct Setting {
  std::int32_t INSTR, IFLIP;
};
const Setting SETTINGS[] = {{1, 1}, {1, -1}, {2, 1}, {2, -1}};

// The evaluation paths, and whether this processor runs each.
struct PathCase {
  fast::Path path;
  const char *name;
  bool (*available)();
};
bool always() { return true; }
const PathCase PATHS[] = {{fast::Path::Scalar, "scalar", always},
                          {fast::Path::Avx2, "AVX2", fast::avx2_available},
                          {fast::Path::Avx512, "AVX-512", fast::avx512_available}};

// The paths this processor runs; each test that runs them says which it
// skips.
std::vector<fast::Path> paths() {
  std::vector<fast::Path> p;
  for (const PathCase &c : PATHS)
    if (c.available())
      p.push_back(c.path);
    else
      std::printf("[ SKIPPED  ] the %s path: this processor lacks it\n", c.name);
  return p;
}
const char *path_name(fast::Path p) {
  for (const PathCase &c : PATHS)
    if (c.path == p)
      return c.name;
  return "auto";
}

// Runs the bulk calls on one path for its scope (fast::Path::Auto stands for
// it).
struct ForcePath {
  explicit ForcePath(fast::Path p) { fast_testing_force_path(p); }
  ~ForcePath() { fast_testing_force_path(fast::Path::Auto); }
};

std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

Model build(const ModelCase &c) { return Model::build(c.record(), MODELT, EPOCH, c.imc, c.ref); }

// A pair of inputs and the three outputs of one point.
struct Point {
  float in1, in2;
  float out1, out2;
  std::int32_t status;
};

// The first point whose outputs differ from the chain's in any bit, as text;
// empty when none does.
template <class Chain>
std::string first_difference(const std::vector<Point> &pts, const float *out1, const float *out2,
                             const std::int32_t *status, const Chain &chain) {
  for (std::size_t i = 0; i < pts.size(); ++i) {
    float a, b;
    std::int32_t s;
    chain(pts[i].in1, pts[i].in2, a, b, s);
    if (bits(a) != bits(out1[i]) || bits(b) != bits(out2[i]) || s != status[i]) {
      char text[256];
      std::snprintf(text, sizeof text, "point %zu (%a, %a): fast %a %a %d, routines %a %a %d", i,
                    pts[i].in1, pts[i].in2, out1[i], out2[i], status[i], a, b, s);
      return text;
    }
  }
  return {};
}

// Lines and pixels: a grid over the scan range (fractional and whole
// numbers), and for lines across the disk runs of pixels a hundredth of a
// pixel apart across both limbs.
std::vector<Point> lp_sample(const Model &M, Setting s) {
  std::vector<Point> pts;
  float line_lo, pixel_lo, line_hi, pixel_hi;
  M.evsc2lpf(s.INSTR, 0.25f, -0.25f, line_lo, pixel_lo);
  M.evsc2lpf(s.INSTR, -0.25f, 0.25f, line_hi, pixel_hi);
  const int G = 48;
  for (int i = 0; i <= G; ++i)
    for (int j = 0; j <= G; ++j) {
      const float line = line_lo + (line_hi - line_lo) * static_cast<float>(i) / G;
      const float pixel = pixel_lo + (pixel_hi - pixel_lo) * static_cast<float>(j) / G;
      pts.push_back({line, pixel, 0, 0, 0});
      pts.push_back({std::round(line), std::round(pixel), 0, 0, 0});
    }
  for (int i = 1; i < 16; ++i) {
    const float line = line_lo + (line_hi - line_lo) * static_cast<float>(i) / 16;
    int before = -1;
    const int STEPS = 400;
    for (int j = 0; j <= STEPS; ++j) {
      const float pixel = pixel_lo + (pixel_hi - pixel_lo) * static_cast<float>(j) / STEPS;
      float lat, lon;
      std::int32_t istat;
      M.lp_to_ll(s.INSTR, s.IFLIP, line, pixel, lat, lon, istat);
      if (before >= 0 && istat != before)
        for (int k = -100; k <= 100; ++k)
          pts.push_back({line, pixel + static_cast<float>(k) / 100, 0, 0, 0});
      before = istat;
    }
  }
  return pts;
}

// Latitudes and longitudes: a grid over the whole sphere around the
// subsatellite point, and for latitudes across the disk runs of longitudes
// 2e-6 rad apart across the far-side boundary on both sides.
std::vector<Point> ll_sample(const Model &M, Setting s, float sublon) {
  std::vector<Point> pts;
  for (int i = -30; i <= 30; ++i)
    for (int j = -60; j <= 60; ++j)
      pts.push_back(
          {0.05f * static_cast<float>(i), sublon + 0.05f * static_cast<float>(j), 0, 0, 0});
  for (int i = -12; i <= 12; ++i) {
    const float lat = 0.1f * static_cast<float>(i);
    int before = -1;
    for (int j = -600; j <= 600; ++j) {
      const float lon = sublon + 0.005f * static_cast<float>(j);
      float line, pixel;
      std::int32_t istat;
      M.ll_to_lp(s.INSTR, s.IFLIP, lat, lon, line, pixel, istat);
      if (before >= 0 && istat != before)
        for (int k = -100; k <= 100; ++k)
          pts.push_back({lat, lon + 2e-6f * static_cast<float>(k), 0, 0, 0});
      before = istat;
    }
  }
  return pts;
}

std::vector<float> column(const std::vector<Point> &pts, float Point::*m) {
  std::vector<float> v;
  for (const Point &p : pts)
    v.push_back(p.*m);
  return v;
}

// Line/pixel to latitude/longitude as point arrays and as grid rows of one
// line, and the scan angles of the same points through LPOINT alone.
TEST(FastPath, LinePixelToLatLonMatchesTheChain) {
  for (const ModelCase &mc : MODELS) {
    const Model M = build(mc);
    for (const Setting s : SETTINGS) {
      const std::vector<Point> pts = lp_sample(M, s);
      const std::vector<float> line = column(pts, &Point::in1), pixel = column(pts, &Point::in2);
      const std::size_t n = pts.size();
      std::vector<float> lat(n), lon(n), ns(n), ew(n);
      std::vector<std::int32_t> st(n);
      for (std::size_t i = 0; i < n; ++i) {
        ns[i] = M.evln(s.INSTR, line[i]);
        ew[i] = M.scpx(s.INSTR, pixel[i]);
      }
      for (const fast::Path path : paths()) {
        SCOPED_TRACE(std::string(mc.name) + ", instrument " + std::to_string(s.INSTR) + ", flip " +
                     std::to_string(s.IFLIP) + ", " + path_name(path));
        auto chain = [&](float l, float p, float &a, float &b, std::int32_t &t) {
          M.lp_to_ll(s.INSTR, s.IFLIP, l, p, a, b, t);
        };
        // the fast path vouches for most points itself, limb runs included
        EXPECT_LT(fast::lp_to_ll(M, s.INSTR, s.IFLIP, n, line.data(), 1, pixel.data(), lat.data(),
                                 lon.data(), st.data(), path),
                  n / 20);
        EXPECT_EQ(first_difference(pts, lat.data(), lon.data(), st.data(), chain), "");
        // grid rows: each point alone as a row of its line
        for (std::size_t i = 0; i < n; i += 97)
          fast::lp_to_ll(M, s.INSTR, s.IFLIP, std::min<std::size_t>(97, n - i), &line[i], 0,
                         &pixel[i], &lat[i], &lon[i], &st[i], path);
        std::vector<Point> rows;
        for (std::size_t i = 0; i < n; ++i)
          rows.push_back({line[i - i % 97], pixel[i], 0, 0, 0});
        EXPECT_EQ(first_difference(rows, lat.data(), lon.data(), st.data(), chain), "");
        fast::scan_to_ll(M, s.INSTR, s.IFLIP, n, ns.data(), ew.data(), lat.data(), lon.data(),
                         st.data(), path);
        std::vector<Point> angles;
        for (std::size_t i = 0; i < n; ++i)
          angles.push_back({ns[i], ew[i], 0, 0, 0});
        EXPECT_EQ(first_difference(angles, lat.data(), lon.data(), st.data(),
                                   [&](float a0, float z0, float &a, float &b, std::int32_t &t) {
                                     M.lpoint(s.INSTR, s.IFLIP, a0, z0, a, b, t);
                                   }),
                  "");
      }
    }
  }
}

TEST(FastPath, LatLonToLinePixelMatchesTheChain) {
  for (const ModelCase &mc : MODELS) {
    const Model M = build(mc);
    for (const Setting s : SETTINGS) {
      const std::vector<Point> pts = ll_sample(M, s, M.sublon());
      const std::vector<float> lat = column(pts, &Point::in1), lon = column(pts, &Point::in2);
      const std::size_t n = pts.size();
      std::vector<float> line(n), pixel(n);
      std::vector<std::int32_t> st(n);
      for (const fast::Path path : paths()) {
        SCOPED_TRACE(std::string(mc.name) + ", instrument " + std::to_string(s.INSTR) + ", flip " +
                     std::to_string(s.IFLIP) + ", " + path_name(path));
        EXPECT_LT(fast::ll_to_lp(M, s.INSTR, s.IFLIP, n, lat.data(), lon.data(), line.data(),
                                 pixel.data(), st.data(), path),
                  n / 20);
        EXPECT_EQ(first_difference(pts, line.data(), pixel.data(), st.data(),
                                   [&](float a, float b, float &l, float &p, std::int32_t &t) {
                                     M.ll_to_lp(s.INSTR, s.IFLIP, a, b, l, p, t);
                                   }),
                  "");
      }
    }
  }
}

// Inputs the kernels must hand to the routines or get right on their own.
TEST(FastPath, SpecialValuesMatchTheChain) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float tiny = std::numeric_limits<float>::denorm_min();
  // line, pixel (instrument 1)
  const std::vector<Point> lp = {{nan, 10000, 0, 0, 0},
                                 {7000, nan, 0, 0, 0},
                                 {inf, 10000, 0, 0, 0},
                                 {7000, -inf, 0, 0, 0},
                                 {1e30f, 1e30f, 0, 0, 0},
                                 {-1e30f, 10000, 0, 0, 0},
                                 {0.0f, -0.0f, 0, 0, 0},
                                 {tiny, tiny, 0, 0, 0},
                                 {4.5f, 1.0f, 0, 0, 0},
                                 {7000, 15000, 0, 0, 0},
                                 {1, 1, 0, 0, 0},
                                 {20000, 40000, 0, 0, 0},
                                 // pixels whose PIXEL - 1 is not exact in double
                                 {7000, 1.0000001f, 0, 0, 0},
                                 {7000, -1e-30f, 0, 0, 0},
                                 {7000, 1e-30f, 0, 0, 0}};
  // scan angles: zeros of both signs, subnormal, beyond the function ranges
  const std::vector<Point> sc = {
      {0.0f, 0.0f, 0, 0, 0},  {-0.0f, 0.0f, 0, 0, 0}, {0.0f, -0.0f, 0, 0, 0},
      {tiny, -tiny, 0, 0, 0}, {1.6f, 0.0f, 0, 0, 0},  {0.0f, 3.0f, 0, 0, 0},
      {nan, 0.1f, 0, 0, 0},   {0.1f, inf, 0, 0, 0},   {0.1f, 0.1f, 0, 0, 0}};
  // latitude, longitude
  const std::vector<Point> ll = {{nan, -1.7f, 0, 0, 0},
                                 {0.5f, nan, 0, 0, 0},
                                 {inf, -1.7f, 0, 0, 0},
                                 {0.5f, -inf, 0, 0, 0},
                                 {2.0f, -1.7f, 0, 0, 0},
                                 {0.5f, 100.0f, 0, 0, 0},
                                 {0.0f, -1.7454f, 0, 0, 0},
                                 {-0.0f, -1.7454f, 0, 0, 0},
                                 {tiny, -1.7454f, 0, 0, 0},
                                 {1.5707964f, 0.0f, 0, 0, 0},
                                 {0.3f, -1.7454f + 3.14159f, 0, 0, 0}};
  const Model M = build(MODELS[0]);
  for (const fast::Path path : paths()) {
    SCOPED_TRACE(path_name(path));
    std::vector<float> a(16), b(16);
    std::vector<std::int32_t> st(16);
    const auto l1 = column(lp, &Point::in1), l2 = column(lp, &Point::in2);
    fast::lp_to_ll(M, 1, 1, lp.size(), l1.data(), 1, l2.data(), a.data(), b.data(), st.data(),
                   path);
    EXPECT_EQ(first_difference(lp, a.data(), b.data(), st.data(),
                               [&](float x, float y, float &p, float &q, std::int32_t &t) {
                                 M.lp_to_ll(1, 1, x, y, p, q, t);
                               }),
              "");
    const auto s1 = column(sc, &Point::in1), s2 = column(sc, &Point::in2);
    fast::scan_to_ll(M, 1, 1, sc.size(), s1.data(), s2.data(), a.data(), b.data(), st.data(), path);
    EXPECT_EQ(first_difference(sc, a.data(), b.data(), st.data(),
                               [&](float x, float y, float &p, float &q, std::int32_t &t) {
                                 M.lpoint(1, 1, x, y, p, q, t);
                               }),
              "");
    const auto g1 = column(ll, &Point::in1), g2 = column(ll, &Point::in2);
    fast::ll_to_lp(M, 1, 1, ll.size(), g1.data(), g2.data(), a.data(), b.data(), st.data(), path);
    EXPECT_EQ(first_difference(ll, a.data(), b.data(), st.data(),
                               [&](float x, float y, float &p, float &q, std::int32_t &t) {
                                 M.ll_to_lp(1, 1, x, y, p, q, t);
                               }),
              "");
  }
}

// The checks are what makes the results exact: with them off the fast path
// returns its double results unverified, and these points of the driver's
// model (instrument 1, flip 1, IMC 1), found over the whole disk, come out
// one unit in the last place off; with them on, every point is right. The
// lists are those of each path, as the scalar and vector functions differ.
struct Hard {
  fast::Path path;
  bool lp; // line/pixel -> lat/lon, else lat/lon -> line/pixel
  float a, b;
};
const Hard HARD[] = {
    {fast::Path::Avx512, true, 2778, 13291},
    {fast::Path::Avx512, true, 3086, 19205},
    {fast::Path::Avx512, true, 3918, 21455},
    {fast::Path::Avx512, true, 4027, 20476},
    {fast::Path::Avx512, true, 4537, 19021},
    {fast::Path::Avx512, true, 6043, 6854},
    {fast::Path::Avx512, false, 0x1.2fe4e6p-1f, -0x1.364488p+0f},
    {fast::Path::Avx512, false, 0x1.bc613cp-2f, -0x1.1d4b5ap+1f},
    {fast::Path::Avx512, false, 0x1.89f908p-2f, -0x1.166c42p+1f},
    {fast::Path::Avx512, false, -0x1.14a726p-4f, -0x1.117da8p+1f},
    {fast::Path::Avx512, false, -0x1.0b78cap-3f, -0x1.42415p+1f},
    {fast::Path::Avx2, true, 2778, 13291},
    {fast::Path::Avx2, true, 3086, 19205},
    {fast::Path::Avx2, true, 3918, 21455},
    {fast::Path::Avx2, true, 4027, 20476},
    {fast::Path::Avx2, true, 4358, 22243},
    {fast::Path::Avx2, true, 6043, 6854},
    {fast::Path::Avx2, false, 0x1.2fe4e6p-1f, -0x1.364488p+0f},
    {fast::Path::Avx2, false, 0x1.bc613cp-2f, -0x1.1d4b5ap+1f},
    {fast::Path::Avx2, false, 0x1.89f908p-2f, -0x1.166c42p+1f},
    {fast::Path::Avx2, false, -0x1.14a726p-4f, -0x1.117da8p+1f},
    {fast::Path::Avx2, false, -0x1.0b78cap-3f, -0x1.42415p+1f},
    {fast::Path::Scalar, true, 2778, 13291},
    {fast::Path::Scalar, true, 3086, 19205},
    {fast::Path::Scalar, true, 4027, 20476},
    {fast::Path::Scalar, true, 4537, 19021},
    {fast::Path::Scalar, true, 4358, 22243},
    {fast::Path::Scalar, false, 0x1.2fe4e6p-1f, -0x1.364488p+0f},
    {fast::Path::Scalar, false, 0x1.bc613cp-2f, -0x1.1d4b5ap+1f},
};

// Turns the checks off for its scope.
struct ChecksOff {
  ChecksOff() { fast_testing_disable_checks(true); }
  ~ChecksOff() { fast_testing_disable_checks(false); }
};

TEST(FastPath, ChecksAreWhatMakesTheHardPointsExact) {
  const Model M = build(MODELS[0]);
  for (const fast::Path path : paths())
    for (const bool lp : {true, false}) {
      SCOPED_TRACE(std::string(path_name(path)) + (lp ? ", line/pixel" : ", lat/lon"));
      std::vector<Point> pts;
      for (const Hard &h : HARD)
        if (h.path == path && h.lp == lp)
          pts.push_back({h.a, h.b, 0, 0, 0});
      ASSERT_FALSE(pts.empty());
      const std::size_t n = pts.size();
      auto chain = [&](float x, float y, float &p, float &q, std::int32_t &t) {
        if (lp)
          M.lp_to_ll(1, 1, x, y, p, q, t);
        else
          M.ll_to_lp(1, 1, x, y, p, q, t);
      };
      // in place: the outputs overwrite the inputs, as the bulk calls allow
      auto run = [&](std::vector<float> &o1, std::vector<float> &o2,
                     std::vector<std::int32_t> &st) {
        o1 = column(pts, &Point::in1);
        o2 = column(pts, &Point::in2);
        st.assign(n, -1);
        return lp ? fast::lp_to_ll(M, 1, 1, n, o1.data(), 1, o2.data(), o1.data(), o2.data(),
                                   st.data(), path)
                  : fast::ll_to_lp(M, 1, 1, n, o1.data(), o2.data(), o1.data(), o2.data(),
                                   st.data(), path);
      };
      std::vector<float> o1, o2;
      std::vector<std::int32_t> st;
      {
        ChecksOff off;
        EXPECT_EQ(run(o1, o2, st), 0u);
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < n; ++i) {
          float p, q;
          std::int32_t t;
          chain(pts[i].in1, pts[i].in2, p, q, t);
          wrong += bits(p) != bits(o1[i]) || bits(q) != bits(o2[i]) || t != st[i];
        }
        EXPECT_EQ(wrong, n);
      }
      EXPECT_EQ(run(o1, o2, st), n);
      EXPECT_EQ(first_difference(pts, o1.data(), o2.data(), st.data(), chain), "");
    }
}

// The driver's record with misalignment angles of 0.1 rad: the corrections
// of the lines far from the equator lie beyond the fast path's range, and
// their points go to the routines by design.
OaRecord misaligned() {
  OaRecord r = driver_record();
  r.set(oa::ROLLMIS_BLOCK + oa::MEAN, 0.1f);
  r.set(oa::PITCHMIS_BLOCK + oa::MEAN, -0.1f);
  return r;
}

// The bulk calls take the fast path by default and the routines alone with
// exact; both give the same bits, on every path and for any thread count,
// and the fast path says how many points it recomputed and how many of
// those by design.
TEST(FastBulk, DefaultAndExactAgree) {
  struct Case {
    ModelCase model;
    bool by_design; // fallbacks by design expected
  };
  const Case CASES[] = {{MODELS[0], false},
                        {MODELS[4], false},
                        {{"misalignment 0.1 rad", misaligned, 1, DRIVER_REF}, true}};
  for (const Case &cs : CASES) {
    const ModelCase &mc = cs.model;
    const Model M = build(mc);
    for (const Setting s : {SETTINGS[0], SETTINGS[3]}) {
      const std::vector<Point> lp = lp_sample(M, s);
      const std::vector<Point> ll = ll_sample(M, s, M.sublon());
      const auto l1 = column(lp, &Point::in1), l2 = column(lp, &Point::in2);
      const auto g1 = column(ll, &Point::in1), g2 = column(ll, &Point::in2);
      for (const fast::Path path : paths())
        for (const unsigned threads : {1u, 3u}) {
          SCOPED_TRACE(std::string(mc.name) + ", instrument " + std::to_string(s.INSTR) + ", " +
                       path_name(path) + ", threads " + std::to_string(threads));
          const ForcePath force(path);
          std::size_t fallbacks = 12345, none = 12345, wide = 12345, no_wide = 12345;
          BulkOptions fast_options;
          fast_options.threads = threads;
          fast_options.fallbacks = &fallbacks;
          fast_options.wide_fallbacks = &wide;
          BulkOptions exact_options = fast_options;
          exact_options.exact = true;
          exact_options.fallbacks = &none;
          exact_options.wide_fallbacks = &no_wide;
          const std::size_t n = lp.size();
          std::vector<float> a(n), b(n), c(n), d(n);
          std::vector<std::int32_t> s1(n), s2(n);
          ASSERT_EQ(bulk_lp_to_ll(M, s.INSTR, s.IFLIP, n, l1.data(), l2.data(), a.data(), b.data(),
                                  s1.data(), fast_options),
                    BulkResult::OK);
          EXPECT_LE(fallbacks, n);
          EXPECT_LE(wide, fallbacks);
          // by design: about half the sample; otherwise none
          if (cs.by_design)
            EXPECT_GT(wide, n / 4);
          else
            EXPECT_EQ(wide, 0u);
          ASSERT_EQ(bulk_lp_to_ll(M, s.INSTR, s.IFLIP, n, l1.data(), l2.data(), c.data(), d.data(),
                                  s2.data(), exact_options),
                    BulkResult::OK);
          EXPECT_EQ(none, 0u);
          EXPECT_EQ(no_wide, 0u);
          std::vector<Point> exact;
          for (std::size_t i = 0; i < n; ++i)
            exact.push_back({c[i], d[i], 0, 0, s2[i]});
          auto same = [&](const std::vector<float> &x, const std::vector<float> &y,
                          const std::vector<std::int32_t> &t, std::size_t m) {
            for (std::size_t i = 0; i < m; ++i)
              if (bits(x[i]) != bits(exact[i].in1) || bits(y[i]) != bits(exact[i].in2) ||
                  t[i] != exact[i].status)
                return i;
            return m;
          };
          EXPECT_EQ(same(a, b, s1, n), n);

          // a grid of the sample's first 40 lines by its first 300 pixels
          const std::size_t NL = 40, NP = 300;
          std::vector<float> gl(NL, 0), gp(l2.begin(), l2.begin() + NP);
          for (std::size_t i = 0; i < NL; ++i)
            gl[i] = l1[i * 50];
          std::vector<float> ga(NL * NP), gb(NL * NP), gc(NL * NP), gd(NL * NP);
          std::vector<std::int32_t> gs1(NL * NP), gs2(NL * NP);
          ASSERT_EQ(bulk_grid_lp_to_ll(M, s.INSTR, s.IFLIP, NL, gl.data(), NP, gp.data(), ga.data(),
                                       gb.data(), gs1.data(), fast_options),
                    BulkResult::OK);
          ASSERT_EQ(bulk_grid_lp_to_ll(M, s.INSTR, s.IFLIP, NL, gl.data(), NP, gp.data(), gc.data(),
                                       gd.data(), gs2.data(), exact_options),
                    BulkResult::OK);
          EXPECT_EQ(ga, gc);
          EXPECT_EQ(gb, gd);
          EXPECT_EQ(gs1, gs2);

          const std::size_t m = ll.size();
          a.resize(m), b.resize(m), c.resize(m), d.resize(m), s1.resize(m), s2.resize(m);
          ASSERT_EQ(bulk_ll_to_lp(M, s.INSTR, s.IFLIP, m, g1.data(), g2.data(), a.data(), b.data(),
                                  s1.data(), fast_options),
                    BulkResult::OK);
          ASSERT_EQ(bulk_ll_to_lp(M, s.INSTR, s.IFLIP, m, g1.data(), g2.data(), c.data(), d.data(),
                                  s2.data(), exact_options),
                    BulkResult::OK);
          exact.clear();
          for (std::size_t i = 0; i < m; ++i)
            exact.push_back({c[i], d[i], 0, 0, s2[i]});
          EXPECT_EQ(same(a, b, s1, m), m);
        }
    }
  }
}

// Every E-W scan reference of cycles 1 to 3, all increments, both flips and
// both instruments (36,816 settings of instrument 1, 16,830 of instrument 2).
// For 4 % of them the origin offset EWREF - EWCTR falls halfway between two
// singles, where no error bound on it can pass; it is exact, so the fast
// path vouches for it all the same. Each setting: a grid of lines and pixels
// across the disk, and its points on the earth back to lines and pixels, on
// every path; a part of each compared with the routines bit for bit. The
// fallback rate stays at most 2e-3 over the settings of each instrument,
// cycle and flip, and at most 2e-2 in every setting of the small grid, which
// has too few points for a finer figure (the grid's few lines near the
// equator, where most fallbacks lie, decide it); GEONAV_FULL_DISK=1 takes a
// grid of 128 by 128 and holds every setting to 2e-3.
TEST(FastPath, EveryScanReferenceKeepsTheFastPath) {
  const char *env = std::getenv("GEONAV_FULL_DISK");
  const bool full = env != nullptr && std::string(env) == "1";
  const int G = full ? 128 : 16;
  const double SETTING_RATE = full ? 2e-3 : 2e-2;
  const std::vector<fast::Path> run = paths();
  struct Setting {
    std::int32_t INSTR, ICX, INCX, IFLIP;
  };
  std::vector<Setting> settings;
  for (const std::int32_t INSTR : {1, 2})
    for (std::int32_t ICX = 1; ICX <= 3; ++ICX)
      for (std::int32_t INCX = 0; INCX < (INSTR == 1 ? 6136 : 2805); ++INCX)
        for (const std::int32_t IFLIP : {1, -1})
          settings.push_back({INSTR, ICX, INCX, IFLIP});
  // sums per group (instrument, cycle, flip) and path
  struct Sum {
    std::size_t lp_points = 0, lp_fallbacks = 0, ll_points = 0, ll_fallbacks = 0;
    double lp_worst = 0, ll_worst = 0; // of one setting
  };
  std::map<std::string, Sum> groups;
  std::vector<std::string> failures;
  std::mutex lock;
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    const OaRecord record = driver_record();
    for (std::size_t i; (i = next.fetch_add(1)) < settings.size();) {
      const Setting st = settings[i];
      ScanReference ref = DRIVER_REF;
      ref[st.INSTR == 1 ? 2 : 6] = st.ICX;
      ref[st.INSTR == 1 ? 3 : 7] = st.INCX;
      const Model M = Model::build(record, MODELT, EPOCH, 1, ref);
      // whole lines and pixels over the disk, N-S and E-W angles within
      // 0.16 rad
      std::vector<float> line, pixel;
      for (int a = 0; a < G; ++a)
        for (int b = 0; b < G; ++b) {
          float l, p;
          M.evsc2lpf(st.INSTR, 0.32f * (static_cast<float>(a) + 0.37f) / G - 0.16f,
                     0.32f * (static_cast<float>(b) + 0.61f) / G - 0.16f, l, p);
          line.push_back(std::round(l));
          pixel.push_back(std::round(p));
        }
      const std::size_t n = line.size();
      std::vector<float> lat(n), lon(n), back1(n), back2(n);
      std::vector<std::int32_t> st1(n), st2(n);
      std::vector<float> elat, elon;
      std::string failure;
      std::vector<std::size_t> lp_fb, ll_fb;
      for (const fast::Path path : run) {
        lp_fb.push_back(fast::lp_to_ll(M, st.INSTR, st.IFLIP, n, line.data(), 1, pixel.data(),
                                       lat.data(), lon.data(), st1.data(), path));
        if (elat.empty())
          for (std::size_t j = 0; j < n; ++j)
            if (st1[j] == 0) {
              elat.push_back(lat[j]);
              elon.push_back(lon[j]);
            }
        const std::size_t m = elat.size();
        ll_fb.push_back(fast::ll_to_lp(M, st.INSTR, st.IFLIP, m, elat.data(), elon.data(),
                                       back1.data(), back2.data(), st2.data(), path));
        // every 8th point against the routines
        for (std::size_t j = 0; j < n && failure.empty(); j += 8) {
          float a, b;
          std::int32_t t;
          M.lp_to_ll(st.INSTR, st.IFLIP, line[j], pixel[j], a, b, t);
          if (bits(a) != bits(lat[j]) || bits(b) != bits(lon[j]) || t != st1[j])
            failure = "line/pixel point " + std::to_string(j);
        }
        for (std::size_t j = 0; j < m && failure.empty(); j += 8) {
          float a, b;
          std::int32_t t;
          M.ll_to_lp(st.INSTR, st.IFLIP, elat[j], elon[j], a, b, t);
          if (bits(a) != bits(back1[j]) || bits(b) != bits(back2[j]) || t != st2[j])
            failure = "lat/lon point " + std::to_string(j);
        }
        if (failure.empty() && (lp_fb.back() > SETTING_RATE * static_cast<double>(n) ||
                                ll_fb.back() > SETTING_RATE * static_cast<double>(m)))
          failure = "fallbacks " + std::to_string(lp_fb.back()) + " of " + std::to_string(n) +
                    ", " + std::to_string(ll_fb.back()) + " of " + std::to_string(m) + " back";
        if (!failure.empty()) {
          failure = std::string(path_name(path)) + ": " + failure;
          break;
        }
      }
      std::lock_guard<std::mutex> guard(lock);
      if (!failure.empty() && failures.size() < 10)
        failures.push_back("instrument " + std::to_string(st.INSTR) + ", ICX " +
                           std::to_string(st.ICX) + ", INCX " + std::to_string(st.INCX) +
                           ", flip " + std::to_string(st.IFLIP) + ", " + failure);
      for (std::size_t p = 0; p < lp_fb.size(); ++p) {
        Sum &sum =
            groups[std::string(path_name(run[p])) + ", instrument " + std::to_string(st.INSTR) +
                   ", cycle " + std::to_string(st.ICX) + ", flip " + std::to_string(st.IFLIP)];
        sum.lp_points += n;
        sum.lp_fallbacks += lp_fb[p];
        sum.ll_points += elat.size();
        sum.ll_fallbacks += p < ll_fb.size() ? ll_fb[p] : 0;
        sum.lp_worst =
            std::max(sum.lp_worst, static_cast<double>(lp_fb[p]) / static_cast<double>(n));
        if (p < ll_fb.size() && !elat.empty())
          sum.ll_worst = std::max(sum.ll_worst,
                                  static_cast<double>(ll_fb[p]) / static_cast<double>(elat.size()));
      }
    }
  };
  std::vector<std::thread> threads;
  for (unsigned t = 1; t < std::max(2u, std::thread::hardware_concurrency()); ++t)
    threads.emplace_back(work);
  work();
  for (std::thread &t : threads)
    t.join();
  EXPECT_EQ(failures, std::vector<std::string>{});
  for (const auto &[name, sum] : groups) {
    const double lp = static_cast<double>(sum.lp_fallbacks) / static_cast<double>(sum.lp_points);
    const double ll = static_cast<double>(sum.ll_fallbacks) / static_cast<double>(sum.ll_points);
    std::printf("%s: fallback rate %.3g line/pixel, %.3g back; worst setting %.3g, %.3g\n",
                name.c_str(), lp, ll, sum.lp_worst, sum.ll_worst);
    EXPECT_LE(lp, 2e-3) << name;
    EXPECT_LE(ll, 2e-3) << name;
  }
}

// Opt-in: every line and pixel of instrument 1's disk under the driver's
// model, line/pixel -> lat/lon and back for the points on the earth, fast
// (on the widest path this processor has) against exact, on every core.
TEST(FastBulk, FullDiskOfInstrumentOne) {
  const char *env = std::getenv("GEONAV_FULL_DISK");
  if (env == nullptr || std::string(env) != "1")
    GTEST_SKIP() << "set GEONAV_FULL_DISK=1 to check every point of the disk";
  const Model M = build(MODELS[0]);
  const int FIRST_LINE = 2577, LAST_LINE = 13409, FIRST_PIXEL = 5713, LAST_PIXEL = 24705;
  std::vector<float> pixel;
  for (int p = FIRST_PIXEL; p <= LAST_PIXEL; ++p)
    pixel.push_back(static_cast<float>(p));
  const std::size_t NP = pixel.size(), BAND = 256;
  std::vector<float> a(BAND * NP), b(BAND * NP), c(BAND * NP), d(BAND * NP);
  std::vector<std::int32_t> s1(BAND * NP), s2(BAND * NP);
  std::size_t points = 0, earth = 0, fb_lp = 0, fb_ll = 0, wrong = 0;
  for (int first = FIRST_LINE; first <= LAST_LINE; first += static_cast<int>(BAND)) {
    std::vector<float> line;
    for (int l = first; l <= LAST_LINE && l < first + static_cast<int>(BAND); ++l)
      line.push_back(static_cast<float>(l));
    const std::size_t n = line.size() * NP;
    std::size_t fb = 0;
    BulkOptions fast_options;
    fast_options.fallbacks = &fb;
    BulkOptions exact_options;
    exact_options.exact = true;
    bulk_grid_lp_to_ll(M, 1, 1, line.size(), line.data(), NP, pixel.data(), a.data(), b.data(),
                       s1.data(), fast_options);
    fb_lp += fb;
    bulk_grid_lp_to_ll(M, 1, 1, line.size(), line.data(), NP, pixel.data(), c.data(), d.data(),
                       s2.data(), exact_options);
    std::size_t m = 0;
    for (std::size_t i = 0; i < n; ++i) {
      wrong += bits(a[i]) != bits(c[i]) || bits(b[i]) != bits(d[i]) || s1[i] != s2[i];
      if (s2[i] == 0) {
        c[m] = c[i];
        d[m] = d[i];
        ++m;
      }
    }
    points += n;
    earth += m;
    bulk_ll_to_lp(M, 1, 1, m, c.data(), d.data(), a.data(), b.data(), s1.data(), fast_options);
    fb_ll += fb;
    std::vector<float> e(m), f(m);
    std::vector<std::int32_t> s3(m);
    bulk_ll_to_lp(M, 1, 1, m, c.data(), d.data(), e.data(), f.data(), s3.data(), exact_options);
    for (std::size_t i = 0; i < m; ++i)
      wrong += bits(a[i]) != bits(e[i]) || bits(b[i]) != bits(f[i]) || s1[i] != s3[i];
  }
  std::printf("full disk, %s path: %zu points, %zu on the earth; recomputed exactly: %zu "
              "(%.3g) line/pixel -> lat/lon, %zu (%.3g) back\n",
              path_name(fast::resolve(fast::Path::Auto)), points, earth, fb_lp,
              static_cast<double>(fb_lp) / points, fb_ll, static_cast<double>(fb_ll) / earth);
  EXPECT_EQ(wrong, 0u);
}

} // namespace
