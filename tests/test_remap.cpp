// Remap of an instrument image onto map grids: the sample chosen for each
// cell against the per-point navigation of that cell's centre, bilinear
// values against a direct evaluation, the fill rules, and the errors.
#include "remap.h"
#ifdef GEONAV_HAVE_PROJ
#include "proj_grid.h"
#endif

#include "model.h"
#include "record_io.h"
#include "timeline_navigator.h"
#include "units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace geonav;

const Model &model() {
  static const Model m = Model::build(sample_record(), 20557850.0, 20557830.0, 1,
                                      {4, 3068, 2, 3068, 4, 1402, 2, 1402});
  return m;
}

// An image of instrument 1 whose samples name their own row and column, so
// that the sample a cell took can be read back from its value: every 8th line
// from 2001 and every 8th pixel from 4001, the disk's middle and its limb on
// both sides.
constexpr std::size_t IMG_LINES = 1500, IMG_PIXELS = 2750;
constexpr double FIRST_LINE = 2001.0, FIRST_PIXEL = 4001.0, STEP = 8.0;
constexpr std::uint32_t FILL = 0xffffffffu;

const std::vector<std::uint32_t> &index_image() {
  static const std::vector<std::uint32_t> v = [] {
    std::vector<std::uint32_t> x(IMG_LINES * IMG_PIXELS);
    for (std::size_t k = 0; k < x.size(); ++k)
      x[k] = static_cast<std::uint32_t>(k);
    return x;
  }();
  return v;
}

SourceImage index_view() {
  return image_view(index_image().data(), IMG_LINES, IMG_PIXELS, FILL, FIRST_LINE, FIRST_PIXEL,
                    STEP, STEP);
}

// Whether the sample at centre C of a step S contains the coordinate X, with
// the tie rule: a coordinate half-way belongs to the larger number.
bool contains(double centre, double x) {
  const double d = x - centre;
  return d >= -STEP / 2 && d < STEP / 2;
}

// The per-point line/pixel of a cell's centre, and whether it is seen.
using PointInverse = std::function<bool(float LAT, float LON, float &LINE, float &PIXEL)>;

// For the cells of GRID listed, the sample in OUT must be the one whose area
// contains the line/pixel of the per-point chain at the cell's centre, as the
// grid locates it, or the fill value where that line/pixel is not seen or off
// the image. Returns the cells seen.
std::size_t check_nearest(const MapGrid &grid, const std::vector<std::uint32_t> &out,
                          std::size_t every, const PointInverse &navigate) {
  auto locator = grid.locator();
  std::size_t seen_cells = 0, checked = 0;
  for (std::size_t k = 0; k < out.size(); k += every) {
    const std::size_t r = k / grid.columns(), c = k % grid.columns();
    float LAT, LON, LINE, PIXEL;
    unsigned char valid;
    locator->locate(r, c, 1, &LAT, &LON, &valid);
    const bool seen = valid && navigate(LAT, LON, LINE, PIXEL);
    const bool inside =
        seen && LINE >= FIRST_LINE - STEP / 2 && LINE < FIRST_LINE + (IMG_LINES - 0.5) * STEP &&
        PIXEL >= FIRST_PIXEL - STEP / 2 && PIXEL < FIRST_PIXEL + (IMG_PIXELS - 0.5) * STEP;
    seen_cells += seen;
    ++checked;
    if (!inside) {
      EXPECT_EQ(out[k], FILL) << "cell " << r << ", " << c;
      continue;
    }
    if (out[k] == FILL) {
      ADD_FAILURE() << "cell " << r << ", " << c << " line " << LINE << " pixel " << PIXEL;
      continue;
    }
    const double i = out[k] / IMG_PIXELS, j = out[k] % IMG_PIXELS;
    EXPECT_TRUE(contains(FIRST_LINE + i * STEP, LINE) && contains(FIRST_PIXEL + j * STEP, PIXEL))
        << "cell " << r << ", " << c << ": line " << LINE << " pixel " << PIXEL << " took row " << i
        << " column " << j;
  }
  EXPECT_GT(checked, 0u);
  return seen_cells;
}

std::size_t check_nearest(const MapGrid &grid, const std::vector<std::uint32_t> &out,
                          std::size_t every) {
  return check_nearest(grid, out, every, [](float LAT, float LON, float &LINE, float &PIXEL) {
    std::int32_t ISTAT;
    model().ll_to_lp(1, 1, LAT, LON, LINE, PIXEL, ISTAT);
    return ISTAT == 0;
  });
}

TEST(Remap, NearestContainsTheNavigatedLinePixelOnEveryCellOfASmallGrid) {
  // Across the disk's western limb and the far side, and over its middle.
  const LatLonGrid grid({-175.0, -30.0, -95.0, 60.0}, 90, 160);
  ModelInverse nav(model(), 1, 1);
  std::vector<std::uint32_t> one(grid.rows() * grid.columns()), all(one.size());
  BulkOptions single;
  single.threads = 1;
  const RemapStats s = remap(index_view(), nav, grid, {}, one.data(), {}, single);
  remap(index_view(), nav, grid, {}, all.data());
  EXPECT_EQ(one, all) << "the result depends on the thread count";
  const std::size_t seen = check_nearest(grid, one, 1);
  EXPECT_EQ(s.seen, seen);
  EXPECT_GT(seen, one.size() / 3);
  EXPECT_LT(seen, one.size());
}

TEST(Remap, NearestContainsTheNavigatedLinePixelOnASampleOfAFullDiskMap) {
  const LatLonGrid grid({-180.0, -75.0, -20.0, 75.0}, 1500, 1600);
  ModelInverse nav(model(), 1, 1);
  std::vector<std::uint32_t> out(grid.rows() * grid.columns());
  std::size_t rows_reported = 0;
  BulkOptions o;
  o.user = &rows_reported;
  o.progress = [](std::size_t done, std::size_t total, void *user) {
    EXPECT_EQ(done, ++*static_cast<std::size_t *>(user));
    EXPECT_EQ(total, 1500u);
  };
  remap(index_view(), nav, grid, {}, out.data(), {}, o);
  EXPECT_EQ(rows_reported, 1500u);
  check_nearest(grid, out, 97);
}

#ifdef GEONAV_HAVE_PROJ
TEST(Remap, NearestOnAProjectedGridContainsTheNavigatedLinePixel) {
  // The instrument's own view, as PROJ's geostationary projection has it,
  // and a grid partly beyond the projection's domain (cells without a
  // location).
  const ProjGrid grid("+proj=geos +h=35786023 +lon_0=-100 +sweep=x +ellps=WGS84",
                      {-6.0e6, -6.0e6, 6.0e6, 6.0e6}, 120, 120);
  ModelInverse nav(model(), 1, 1);
  std::vector<std::uint32_t> out(grid.rows() * grid.columns());
  remap(index_view(), nav, grid, {}, out.data());
  const std::size_t seen = check_nearest(grid, out, 1);
  EXPECT_GT(seen, out.size() / 2);
  EXPECT_LT(seen, out.size());
}
#endif

// On a scan timeline each cell takes the sample that contains the line/pixel
// of the timeline's per-point solution for its centre: the swath that sees
// it, the earlier-scanned one where two do; it is filled where no swath sees
// it consistently.
TEST(Remap, OnATimelineEachCellIsSampledFromTheSwathThatSawIt) {
  const double T = 20557850.0;
  // Swaths half an hour apart in turn: across some boundaries the ground
  // moved with the scan (seen twice), across the others against it (missed).
  std::vector<Swath> alternating;
  for (int k = 0; k < 8; ++k)
    alternating.push_back({1.0 + 2000.0 * k, k % 2 == 0 ? T - 15.0 : T + 15.0});
  struct Case {
    const char *what;
    ScanTimeline timeline;
    bool across_boundaries; // cells seen twice and cells missed are expected
  } cases[] = {
      {"2000 swaths over 26 minutes",
       ScanTimeline::constant_rate(1, T - 13.0, 8, 26.0 / 2000, 1.0, 2000), false},
      {"2000 swaths scanned south to north",
       ScanTimeline::constant_rate(1, T + 13.0, 8, -26.0 / 2000, 1.0, 2000), false},
      {"8 swaths half an hour apart in turn", ScanTimeline::table(1, alternating, 16001.0), true},
  };
  // Over the disk from north to south, 0.05 degrees a row.
  const LatLonGrid grid({-110.0, -60.0, -90.0, 60.0}, 2400, 10);
  for (const Case &c : cases) {
    const TimelineNavigator tl = TimelineNavigator::build(sample_record(), c.timeline, 20557830.0,
                                                          1, model().parameters()->scan_reference);
    for (std::int32_t IFLIP : {1, -1}) {
      SCOPED_TRACE(std::string(c.what) + ", flip " + std::to_string(IFLIP));
      const TimelineInverse nav(tl, 1, IFLIP);
      std::vector<std::uint32_t> one(grid.rows() * grid.columns()), all(one.size());
      BulkOptions single;
      single.threads = 1;
      const RemapStats s = remap(index_view(), nav, grid, {}, one.data(), {}, single);
      remap(index_view(), nav, grid, {}, all.data());
      EXPECT_EQ(one, all) << "the result depends on the thread count";
      std::map<std::int32_t, std::size_t> statuses;
      const std::size_t seen =
          check_nearest(grid, one, 1, [&](float LAT, float LON, float &LINE, float &PIXEL) {
            const TimelinePoint p = tl.locate(1, IFLIP, LAT, LON);
            ++statuses[p.ISTAT];
            LINE = p.LINE;
            PIXEL = p.PIXEL;
            return timeline_seen(p.ISTAT);
          });
      EXPECT_EQ(s.seen, seen);
      EXPECT_GT(seen, one.size() / 2);
      if (c.across_boundaries) {
        EXPECT_GT(statuses[TIMELINE_SEEN_TWICE], 0u);
        EXPECT_GT(statuses[TIMELINE_NO_SWATH], 0u);
      }
    }
  }
  EXPECT_THROW(
      TimelineInverse(TimelineNavigator::build(sample_record(), cases[0].timeline, 20557830.0, 1,
                                               model().parameters()->scan_reference),
                      2, 1),
      RemapError);
}

// A timeline of one swath that holds every line is the single-time remap of
// its model, cell for cell, whatever the method and flip.
TEST(Remap, OnATimelineOfOneSwathIsTheSingleTimeRemap) {
  const ScanTimeline one = ScanTimeline::table(1, {{-100000.0, 20557850.0}}, 100000.0);
  const TimelineNavigator tl = TimelineNavigator::build(sample_record(), one, 20557830.0, 1,
                                                        model().parameters()->scan_reference);
  std::vector<float> img(IMG_LINES * IMG_PIXELS);
  for (std::size_t k = 0; k < img.size(); ++k)
    img[k] = static_cast<float>(k % 9973) * 0.25f;
  const SourceImage src =
      image_view(img.data(), IMG_LINES, IMG_PIXELS, -1.0f, FIRST_LINE, FIRST_PIXEL, STEP, STEP);
  const LatLonGrid grid({-180.0, -75.0, -20.0, 75.0}, 300, 320);
  for (RemapMethod method : {RemapMethod::Nearest, RemapMethod::Bilinear})
    for (std::int32_t IFLIP : {1, -1}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(method)) + " flip " + std::to_string(IFLIP));
      std::vector<float> a(grid.rows() * grid.columns()), b(a.size());
      const RemapStats sa = remap(src, ModelInverse(model(), 1, IFLIP), grid, {method}, a.data());
      const RemapStats sb = remap(src, TimelineInverse(tl, 1, IFLIP), grid, {method}, b.data());
      EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
      EXPECT_EQ(sa.seen, sb.seen);
      EXPECT_EQ(sa.filled, sb.filled);
      EXPECT_LT(sa.filled, sa.cells);
    }
}

// Bilinear: each cell against the sum over the four neighbours of the
// weights (1 - |u - i|)(1 - |v - j|), from the per-point line/pixel.
TEST(Remap, BilinearMatchesADirectEvaluation) {
  constexpr std::size_t L = 200, P = 300;
  constexpr double F_LINE = 5000.0, F_PIXEL = 12000.0, S = 16.0;
  std::vector<double> img(L * P);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> d(-100.0, 100.0);
  for (double &x : img)
    x = d(rng);
  // A row of missing samples: the cells next to it are filled.
  for (std::size_t j = 0; j < P; ++j)
    img[100 * P + j] = -999.0;
  const SourceImage src = image_view(img.data(), L, P, -999.0, F_LINE, F_PIXEL, S, S);
  const LatLonGrid grid({-115.0, 5.0, -95.0, 25.0}, 80, 80);
  ModelInverse nav(model(), 1, 1);
  std::vector<double> out(grid.rows() * grid.columns());
  remap(src, nav, grid, {RemapMethod::Bilinear}, out.data());
  auto locator = grid.locator();
  std::size_t inside = 0, missing = 0;
  for (std::size_t r = 0; r < grid.rows(); ++r)
    for (std::size_t c = 0; c < grid.columns(); ++c) {
      float LAT, LON, LINE, PIXEL;
      unsigned char valid;
      locator->locate(r, c, 1, &LAT, &LON, &valid);
      std::int32_t ISTAT;
      model().ll_to_lp(1, 1, LAT, LON, LINE, PIXEL, ISTAT);
      ASSERT_EQ(ISTAT, 0);
      const double u = (LINE - F_LINE) / S, v = (PIXEL - F_PIXEL) / S;
      double expected = 0.0;
      bool fill = u < 0 || v < 0 || u > L - 1 || v > P - 1;
      for (long i = static_cast<long>(std::floor(u)); !fill && i <= std::floor(u) + 1; ++i)
        for (long j = static_cast<long>(std::floor(v)); !fill && j <= std::floor(v) + 1; ++j) {
          const double w = (1 - std::fabs(u - i)) * (1 - std::fabs(v - j));
          if (w == 0)
            continue;
          const double s = img[i * P + j];
          fill = s == -999.0;
          expected += w * s;
        }
      const double got = out[r * grid.columns() + c];
      if (fill) {
        EXPECT_EQ(got, -999.0) << r << ", " << c;
        ++missing;
      } else {
        // The two sums differ by their roundings only: a few units of 1e-16
        // of the samples' size.
        EXPECT_NEAR(got, expected, 1e-12) << r << ", " << c;
        ++inside;
      }
    }
  EXPECT_GT(inside, 1000u);
  EXPECT_GT(missing, 0u);
  EXPECT_LT(missing, 500u);
}

// The inverse navigation of a test: the cell at longitude c degrees (a grid
// of one row whose column c is centred there) gets the line/pixel and status
// of case c.
struct Case {
  const char *what;
  float line, pixel;
  std::int32_t status;
  RemapMethod method;
  double expected; // NaN: the fill value
};

class TableInverse final : public InverseNavigator {
public:
  explicit TableInverse(const std::vector<Case> &cases) : cases_(cases) {}
  BulkResult ll_to_lp(std::size_t N, const float *, const float *LON, float *LINE, float *PIXEL,
                      std::int32_t *ISTAT, const BulkOptions &) const override {
    for (std::size_t k = 0; k < N; ++k) {
      const Case &c = cases_[static_cast<std::size_t>(std::lround(LON[k] * RAD2DEG))];
      LINE[k] = c.line;
      PIXEL[k] = c.pixel;
      ISTAT[k] = c.status;
    }
    return BulkResult::OK;
  }

private:
  const std::vector<Case> &cases_;
};

TEST(Remap, FillRules) {
  // A 3 x 4 image of lines 10, 12, 14 and pixels 20, 21, 22, 23: sample
  // (i, j) is 10 i + j, but (1, 3) is missing (the fill value -1) and (2, 0)
  // is NaN.
  const float NaN = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> img = {0, 1, 2, 3, 10, 11, 12, -1, NaN, 21, 22, 23};
  const SourceImage src = image_view(img.data(), 3, 4, -1.0f, 10.0, 20.0, 2.0, 1.0);
  const double FILLED = std::nan("");
  using M = RemapMethod;
  const std::vector<Case> cases = {
      {"nearest at a sample", 12.0f, 21.0f, 0, M::Nearest, 11},
      {"nearest just below half a line", 12.99f, 21.0f, 0, M::Nearest, 11},
      {"half a line: the larger line", 13.0f, 21.0f, 0, M::Nearest, 21},
      {"half a pixel: the larger pixel", 10.0f, 21.5f, 0, M::Nearest, 2},
      {"first line's outer edge is inside", 9.0f, 20.0f, 0, M::Nearest, 0},
      {"above the first line's edge", 8.99f, 20.0f, 0, M::Nearest, FILLED},
      {"last line's outer edge is outside", 15.0f, 22.0f, 0, M::Nearest, FILLED},
      {"left of the first pixel's edge", 12.0f, 19.49f, 0, M::Nearest, FILLED},
      {"last pixel's outer edge is outside", 12.0f, 23.5f, 0, M::Nearest, FILLED},
      {"not seen", 12.0f, 21.0f, 1, M::Nearest, FILLED},
      {"the sample is the fill value", 12.0f, 23.0f, 0, M::Nearest, FILLED},
      {"the sample is NaN", 14.0f, 20.0f, 0, M::Nearest, FILLED},
      {"bilinear between four samples", 11.0f, 20.25f, 0, M::Bilinear, 5.25},
      {"bilinear on a sample row needs that row only", 14.0f, 21.5f, 0, M::Bilinear, 21.5},
      {"bilinear at the last sample", 14.0f, 23.0f, 0, M::Bilinear, 23},
      {"bilinear beyond the last line", 14.5f, 21.0f, 0, M::Bilinear, FILLED},
      {"bilinear next to a missing sample", 11.0f, 22.5f, 0, M::Bilinear, FILLED},
      {"bilinear next to a NaN sample", 13.0f, 20.5f, 0, M::Bilinear, FILLED},
      {"bilinear not seen", 11.0f, 21.0f, 1, M::Bilinear, FILLED},
  };
  const TableInverse nav(cases);
  const LatLonGrid grid({-0.5, -1.0, cases.size() - 0.5, 1.0}, 1, cases.size());
  for (M method : {M::Nearest, M::Bilinear}) {
    std::vector<float> out(cases.size());
    const RemapStats s = remap(src, nav, grid, {method}, out.data());
    for (std::size_t k = 0; k < cases.size(); ++k) {
      if (cases[k].method != method)
        continue;
      if (std::isnan(cases[k].expected))
        EXPECT_EQ(out[k], -1.0f) << cases[k].what;
      else
        EXPECT_EQ(out[k], static_cast<float>(cases[k].expected)) << cases[k].what;
    }
    EXPECT_EQ(s.cells, cases.size());
    EXPECT_EQ(s.seen, cases.size() - 2);
  }
}

// The image's type is kept: integers are rounded to nearest, ties to even,
// and clamped to their range; the output has the image's fill value.
TEST(Remap, BilinearIntegersAreRoundedAndClamped) {
  const std::vector<std::uint8_t> img = {0, 1, 2, 3, 254, 255};
  const SourceImage src = image_view(img.data(), 1, 6, std::uint8_t{7}, 1.0, 1.0, 1.0, 1.0);
  const std::vector<Case> cases = {
      {"a quarter of the way from 0 to 1", 1.0f, 1.25f, 0, RemapMethod::Bilinear, 0},
      {"half-way from 0 to 1: to even", 1.0f, 1.5f, 0, RemapMethod::Bilinear, 0},
      {"half-way from 1 to 2: to even", 1.0f, 2.5f, 0, RemapMethod::Bilinear, 2},
      {"between 254 and 255", 1.0f, 5.75f, 0, RemapMethod::Bilinear, 255},
      {"not seen", 1.0f, 1.0f, 1, RemapMethod::Bilinear, 7},
  };
  const TableInverse nav(cases);
  const LatLonGrid grid({-0.5, -1.0, cases.size() - 0.5, 1.0}, 1, cases.size());
  std::vector<std::uint8_t> out(cases.size());
  remap(src, nav, grid, {RemapMethod::Bilinear}, out.data());
  for (std::size_t k = 0; k < cases.size(); ++k)
    EXPECT_EQ(out[k], cases[k].expected) << cases[k].what;

  // The fill value must be one of the type's values.
  SourceImage s = src;
  EXPECT_THROW(set_fill(s, 3.5), RemapError);
  EXPECT_THROW(set_fill(s, 256.0), RemapError);
  EXPECT_THROW(set_fill(s, std::nan("")), RemapError);
  set_fill(s, 255.0);
  EXPECT_EQ(fill_value(s), 255.0);
  s.type = SampleType::Float32;
  EXPECT_THROW(set_fill(s, 0.1), RemapError);
  set_fill(s, std::nan(""));
  EXPECT_TRUE(std::isnan(fill_value(s)));
}

TEST(Remap, ErrorsNameWhatIsWrong) {
  ModelInverse nav(model(), 1, 1);
  std::vector<std::uint32_t> out(100 * 100);
  auto message = [](auto &&f) {
    try {
      f();
    } catch (const RemapError &e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  // The far side of the earth: the instrument sees no cell.
  const LatLonGrid far({40.0, -20.0, 120.0, 20.0}, 100, 100);
  EXPECT_NE(message([&] { remap(index_view(), nav, far, {}, out.data()); }).find("sees no cell"),
            std::string::npos);
  // A tile of a larger grid may lie off the disk.
  const RemapStats s = remap(index_view(), nav, far, {RemapMethod::Nearest, false}, out.data());
  EXPECT_EQ(s.seen, 0u);
  EXPECT_EQ(s.filled, s.cells);

  EXPECT_NE(message([] {
              LatLonGrid({-10, -95, 10, 0}, 10, 10);
            }).find("beyond -90 to 90"),
            std::string::npos);
  EXPECT_NE(message([] { LatLonGrid({10, 0, -10, 10}, 10, 10); }).find("empty"), std::string::npos);
  EXPECT_NE(message([] {
              LatLonGrid({-10, 0, 10, 10}, 0, 10);
            }).find("no cells"),
            std::string::npos);
  const LatLonGrid grid({-110.0, -10.0, -90.0, 10.0}, 100, 100);
  EXPECT_NE(message([&] {
              remap(index_view(), nav, grid, {}, out.data(), {100, 0, 1, 1});
            }).find("beyond the grid"),
            std::string::npos);
  EXPECT_NE(message([&] {
              remap(index_view(), nav, grid, {}, out.data(), {50, 0, 51, 1});
            }).find("beyond the grid"),
            std::string::npos);
  SourceImage bad = index_view();
  bad.line_step = 0.0;
  EXPECT_NE(message([&] { remap(bad, nav, grid, {}, out.data()); }).find("steps"),
            std::string::npos);
  EXPECT_NE(message([] { ModelInverse(model(), 3, 1); }).find("instrument 3"), std::string::npos);
#ifdef GEONAV_HAVE_PROJ
  EXPECT_NE(message([] {
              ProjGrid("EPSG:999999", {0, 0, 1, 1}, 1, 1);
            }).find("PROJ does not know the coordinate reference system 'EPSG:999999'"),
            std::string::npos);
  EXPECT_NE(message([] {
              ProjGrid("+proj=nosuchprojection", {0, 0, 1, 1}, 1, 1);
            }).find("'+proj=nosuchprojection'"),
            std::string::npos);
#endif
}

// Windows of a grid, with another navigator plugged in as a function of the
// bulk call's shape.
TEST(Remap, WindowsOfAGridMakeUpTheWholeGrid) {
  const LatLonGrid grid({-130.0, -20.0, -70.0, 40.0}, 60, 70);
  const FunctionInverse nav([](std::size_t N, const float *LAT, const float *LON, float *LINE,
                               float *PIXEL, std::int32_t *ISTAT, const BulkOptions &o) {
    return bulk_ll_to_lp(model(), 1, 1, N, LAT, LON, LINE, PIXEL, ISTAT, o);
  });
  std::vector<std::uint32_t> whole(60 * 70), tiled(60 * 70);
  remap(index_view(), nav, grid, {}, whole.data());
  for (std::size_t r = 0; r < 60; r += 25)
    for (std::size_t c = 0; c < 70; c += 30) {
      const GridWindow w{r, c, std::min<std::size_t>(25, 60 - r),
                         std::min<std::size_t>(30, 70 - c)};
      std::vector<std::uint32_t> tile(w.rows * w.columns);
      remap(index_view(), nav, grid, {RemapMethod::Nearest, false}, tile.data(), w);
      for (std::size_t i = 0; i < w.rows; ++i)
        for (std::size_t j = 0; j < w.columns; ++j)
          tiled[(r + i) * 70 + c + j] = tile[i * w.columns + j];
    }
  EXPECT_EQ(whole, tiled);
}

} // namespace
