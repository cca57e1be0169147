// The certified fast path against the exact routines and against PROJ's
// `geos` projection, in the same run, on one thread: nanoseconds per point in
// each direction over instrument 1's disk under the driver's model, and the
// share of points the fast path recomputed exactly. The runner prints the
// speed-ups (bench_main.cpp).
//
// Two samples of the disk: the grid of every 64th line by every pixel, for
// the bulk grid call (the form of whole images); and 2^22 points drawn at
// random, whole lines and pixels, over the rectangle that bounds the disk
// (fixed seed), for the point-array calls. The random sample stands for the
// whole disk: its fallback rates are the full disk's (fallbacks gather near
// the equator and at some lines, which a sample of every 64th line misses or
// over-weights). The way back, latitude/longitude -> line/pixel, takes the
// random sample's points on the earth.
//
// PROJ converts between latitude/longitude and the projection plane of an
// ideal geostationary view (x, y = scan angles times the satellite height),
// with neither attitude nor misalignment nor the instruments' geometry; it is
// here as the yardstick a user would otherwise reach for. Without PROJ the
// benchmark builds without those runs.
#include "bench_common.h"
#include "bulk.h"
#include "fast.h"
#include "fast_internal.h"
#include "model.h"
#include "testdata.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#if GEONAV_BENCH_PROJ
#include <proj.h>
#endif

namespace {

using namespace geonav;

constexpr int LINE_STEP = 64;

constexpr std::size_t RANDOM_POINTS = std::size_t{1} << 22;

// The samples: lines and pixels of the disk, and the points on the earth.
struct Sample {
  Model model = Model::capture();
  std::vector<float> line, pixel;   // the grid
  std::vector<float> nsang, ewang;  // scan angles of every grid point
  std::vector<float> rline, rpixel; // the random points
  std::vector<float> rnsang, rewang;
  std::vector<float> lat, lon; // the random points on the earth
  std::size_t points() const { return line.size() * pixel.size(); }
};

const Sample &sample() {
  static const Sample s = [] {
    bench::driver_model(1);
    Sample s;
    s.model = Model::capture();
    const bench::Disk &d = bench::full_disk();
    for (int l = d.first_line; l <= d.last_line; l += LINE_STEP)
      s.line.push_back(static_cast<float>(l));
    for (int p = d.first_pixel; p <= d.last_pixel; ++p)
      s.pixel.push_back(static_cast<float>(p));
    for (float l : s.line)
      for (float p : s.pixel) {
        s.nsang.push_back(s.model.evln(1, l));
        s.ewang.push_back(s.model.scpx(1, p));
      }
    std::mt19937_64 random(20);
    std::uniform_int_distribution<int> lines(d.first_line, d.last_line);
    std::uniform_int_distribution<int> pixels(d.first_pixel, d.last_pixel);
    for (std::size_t i = 0; i < RANDOM_POINTS; ++i) {
      const float l = static_cast<float>(lines(random));
      const float p = static_cast<float>(pixels(random));
      s.rline.push_back(l);
      s.rpixel.push_back(p);
      s.rnsang.push_back(s.model.evln(1, l));
      s.rewang.push_back(s.model.scpx(1, p));
    }
    std::vector<float> LAT(RANDOM_POINTS), LON(RANDOM_POINTS);
    std::vector<std::int32_t> ISTAT(RANDOM_POINTS);
    bulk_lp_to_ll(s.model, 1, 1, RANDOM_POINTS, s.rline.data(), s.rpixel.data(), LAT.data(),
                  LON.data(), ISTAT.data());
    for (std::size_t i = 0; i < RANDOM_POINTS; ++i)
      if (ISTAT[i] == 0) {
        s.lat.push_back(LAT[i]);
        s.lon.push_back(LON[i]);
      }
    return s;
  }();
  return s;
}

void per_point(benchmark::State &state, std::size_t points, std::size_t fallbacks) {
  // seconds per point, shown with its prefix (n: nanoseconds)
  state.counters["time_per_point"] = benchmark::Counter(
      static_cast<double>(points),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["points"] = static_cast<double>(points);
  state.counters["fallback_rate"] = static_cast<double>(fallbacks) / static_cast<double>(points);
  state.SetItemsProcessed(static_cast<std::int64_t>(points) * state.iterations());
}

// The evaluation path of range(1): 0 the widest this processor has, 1
// scalar, 2 AVX2, 3 AVX-512 (a path it lacks gives way to a narrower one;
// the label says which ran).
struct PathScope {
  explicit PathScope(benchmark::State &state) {
    const fast::Path paths[] = {fast::Path::Auto, fast::Path::Scalar, fast::Path::Avx2,
                                fast::Path::Avx512};
    const fast::Path p = paths[state.range(1)];
    fast_testing_force_path(p);
    const fast::Path ran = fast::resolve(p);
    state.SetLabel(ran == fast::Path::Avx512 ? "AVX-512"
                   : ran == fast::Path::Avx2 ? "AVX2"
                                             : "scalar");
  }
  ~PathScope() { fast_testing_force_path(fast::Path::Auto); }
};

// Line/pixel -> latitude/longitude: the bulk grid call, fast (range 0 = 0)
// or exact (1), on the grid sample.
void BM_lp_to_ll(benchmark::State &state) {
  const Sample &s = sample();
  const PathScope path(state);
  const std::size_t n = s.points();
  std::vector<float> LAT(n), LON(n);
  std::vector<std::int32_t> ISTAT(n);
  std::size_t fallbacks = 0;
  BulkOptions options;
  options.threads = 1;
  options.exact = state.range(0) == 1;
  options.fallbacks = &fallbacks;
  for (auto _ : state) {
    bulk_grid_lp_to_ll(s.model, 1, 1, s.line.size(), s.line.data(), s.pixel.size(), s.pixel.data(),
                       LAT.data(), LON.data(), ISTAT.data(), options);
    benchmark::DoNotOptimize(LAT.data());
  }
  per_point(state, n, fallbacks);
}

// The same as a point-array call on the random sample.
void BM_lp_to_ll_disk(benchmark::State &state) {
  const Sample &s = sample();
  const PathScope path(state);
  const std::size_t n = s.rline.size();
  std::vector<float> LAT(n), LON(n);
  std::vector<std::int32_t> ISTAT(n);
  std::size_t fallbacks = 0;
  BulkOptions options;
  options.threads = 1;
  options.exact = state.range(0) == 1;
  options.fallbacks = &fallbacks;
  for (auto _ : state) {
    bulk_lp_to_ll(s.model, 1, 1, n, s.rline.data(), s.rpixel.data(), LAT.data(), LON.data(),
                  ISTAT.data(), options);
    benchmark::DoNotOptimize(LAT.data());
  }
  per_point(state, n, fallbacks);
}

// Latitude/longitude -> line/pixel over the random sample's points on the
// earth.
void BM_ll_to_lp(benchmark::State &state) {
  const Sample &s = sample();
  const PathScope path(state);
  const std::size_t n = s.lat.size();
  std::vector<float> LINE(n), PIXEL(n);
  std::vector<std::int32_t> ISTAT(n);
  std::size_t fallbacks = 0;
  BulkOptions options;
  options.threads = 1;
  options.exact = state.range(0) == 1;
  options.fallbacks = &fallbacks;
  for (auto _ : state) {
    bulk_ll_to_lp(s.model, 1, 1, n, s.lat.data(), s.lon.data(), LINE.data(), PIXEL.data(),
                  ISTAT.data(), options);
    benchmark::DoNotOptimize(LINE.data());
  }
  per_point(state, n, fallbacks);
}

// Where the fast path gives way by design: the driver's model with roll and
// pitch misalignment angles of range(0) milliradians (the driver's are 1
// mrad), line/pixel -> latitude/longitude on the random sample. Besides the
// fallback rate, wide_rate is the share of points recomputed because a
// misalignment correction lies beyond the fast path's range.
void BM_lp_to_ll_misaligned(benchmark::State &state) {
  const Sample &s = sample();
  OaRecord record = testdata::rec;
  const float angle = static_cast<float>(state.range(0)) * 1e-3f;
  record.set(oa::ROLLMIS_BLOCK + oa::MEAN, angle);
  record.set(oa::PITCHMIS_BLOCK + oa::MEAN, -angle);
  const Model M =
      Model::build(record, 20557850.0, 20557830.0, 1, {4, 3068, 2, 3068, 4, 1402, 2, 1402});
  const std::size_t n = s.rline.size();
  std::vector<float> LAT(n), LON(n);
  std::vector<std::int32_t> ISTAT(n);
  std::size_t fallbacks = 0, wide = 0;
  BulkOptions options;
  options.threads = 1;
  options.fallbacks = &fallbacks;
  options.wide_fallbacks = &wide;
  for (auto _ : state) {
    bulk_lp_to_ll(M, 1, 1, n, s.rline.data(), s.rpixel.data(), LAT.data(), LON.data(), ISTAT.data(),
                  options);
    benchmark::DoNotOptimize(LAT.data());
  }
  per_point(state, n, fallbacks);
  state.counters["wide_rate"] = static_cast<double>(wide) / static_cast<double>(n);
}

#if GEONAV_BENCH_PROJ
// PROJ's geostationary view from the model's subsatellite longitude.
PJ *geos(PJ_CONTEXT *ctx) {
  const double sublon = -100.0;
  const std::string def =
      "+proj=geos +h=35786023 +ellps=GRS80 +sweep=x +lon_0=" + std::to_string(sublon);
  return proj_create(ctx, def.c_str());
}

// PROJ's geos in DIRECTION over the coordinates IN, timed without the copy
// that each run needs (proj_trans_array works in place).
void run_proj(benchmark::State &state, PJ_DIRECTION direction, const std::vector<PJ_COORD> &in) {
  std::vector<PJ_COORD> work(in.size());
  PJ_CONTEXT *ctx = proj_context_create();
  PJ *P = geos(ctx);
  for (auto _ : state) {
    state.PauseTiming();
    work = in;
    state.ResumeTiming();
    proj_trans_array(P, direction, work.size(), work.data());
    benchmark::DoNotOptimize(work.data());
  }
  proj_destroy(P);
  proj_context_destroy(ctx);
  per_point(state, in.size(), 0);
}

// The same grid points, as x, y of the projection, to latitude/longitude.
void BM_lp_to_ll_proj(benchmark::State &state) {
  const Sample &s = sample();
  const double H = 35786023.0;
  std::vector<PJ_COORD> in(s.points());
  for (std::size_t i = 0; i < in.size(); ++i)
    in[i] = proj_coord(H * s.ewang[i], H * s.nsang[i], 0, 0);
  run_proj(state, PJ_INV, in);
}

// The random sample, as x, y of the projection, to latitude/longitude.
void BM_lp_to_ll_disk_proj(benchmark::State &state) {
  const Sample &s = sample();
  const double H = 35786023.0;
  std::vector<PJ_COORD> in(s.rline.size());
  for (std::size_t i = 0; i < in.size(); ++i)
    in[i] = proj_coord(H * s.rewang[i], H * s.rnsang[i], 0, 0);
  run_proj(state, PJ_INV, in);
}

// The points on the earth, latitude/longitude to x, y of the projection.
void BM_ll_to_lp_proj(benchmark::State &state) {
  const Sample &s = sample();
  std::vector<PJ_COORD> in(s.lat.size());
  for (std::size_t i = 0; i < in.size(); ++i)
    in[i] = proj_coord(s.lon[i], s.lat[i], 0, 0);
  run_proj(state, PJ_FWD, in);
}
#endif

} // namespace

// Fast on the widest path, exact, then fast on each path.
void fast_args(benchmark::internal::Benchmark *b) {
  b->ArgNames({"exact", "path"});
  b->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({0, 2})->Args({0, 3});
}
void fast_only(benchmark::internal::Benchmark *b) {
  b->ArgNames({"exact", "path"});
  b->Args({0, 0})->Args({0, 2});
}

BENCHMARK(BM_lp_to_ll)->Apply(fast_args)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lp_to_ll_disk)->Apply(fast_only)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ll_to_lp)->Apply(fast_args)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lp_to_ll_misaligned)
    ->ArgName("mrad")
    ->Arg(1)
    ->Arg(20)
    ->Arg(50)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond);
#if GEONAV_BENCH_PROJ
BENCHMARK(BM_lp_to_ll_proj)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lp_to_ll_disk_proj)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ll_to_lp_proj)->Unit(benchmark::kMillisecond);
#endif
