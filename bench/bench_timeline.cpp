// Navigation on a scan timeline against the single-time bulk calls, on the
// same points in the same run: the whole scan range of instrument 1 (lines
// 1 to 18408, pixels 1 to 30680, every 4th line and 16th pixel, so that
// every swath is met) on a timeline of 2000 swaths over 26 minutes, with
// the sample record at IMC 1, in both directions, on one thread and on all
// cores. Latitude/longitude -> line/pixel takes the points of the grid that
// see the earth, in image order. BM_timeline_build times the building of the
// timeline's 2000 models; the runner (bench_main.cpp) prints each
// timeline/single-time ratio and model building's share of the timeline's
// work. GEONAV_BENCH_TIMELINE_STEP=k takes every k-th line instead of every
// 4th. On a shared machine, run with --benchmark_enable_random_interleaving.
#include "bulk.h"
#include "record_io.h"
#include "timeline.h"
#include "timeline_navigator.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using namespace geonav;

constexpr double EPOCH = 20557830.0;
constexpr double T = EPOCH + 20.0;
constexpr ScanReference REF = {4, 3068, 2, 3068, 4, 1402, 2, 1402};
constexpr int LAST_LINE = 9 * 6136 / 3;
constexpr int LAST_PIXEL = 5 * 6136;
constexpr int PIXEL_STEP = 16;

ScanTimeline timeline() {
  const std::int32_t lines = (LAST_LINE + 1999) / 2000;
  return ScanTimeline::constant_rate(1, T - 13.0, lines, 26.0 / 2000, 1.0, 2000);
}

struct Points {
  std::vector<float> lines, pixels; // the grid
  std::vector<float> lat, lon;      // its points on the earth, image order
};

const Points &points() {
  static const Points p = [] {
    Points p;
    const char *env = std::getenv("GEONAV_BENCH_TIMELINE_STEP");
    const int step = env && std::atoi(env) > 0 ? std::atoi(env) : 4;
    for (int l = 1; l <= LAST_LINE; l += step)
      p.lines.push_back(static_cast<float>(l));
    for (int x = 1; x <= LAST_PIXEL; x += PIXEL_STEP)
      p.pixels.push_back(static_cast<float>(x));
    const Model m = Model::build(sample_record(), T, EPOCH, 1, REF);
    const std::size_t n = p.lines.size() * p.pixels.size();
    std::vector<float> lat(n), lon(n);
    std::vector<std::int32_t> st(n);
    bulk_grid_lp_to_ll(m, 1, 1, p.lines.size(), p.lines.data(), p.pixels.size(), p.pixels.data(),
                       lat.data(), lon.data(), st.data());
    for (std::size_t i = 0; i < n; ++i)
      if (st[i] == 0) {
        p.lat.push_back(lat[i]);
        p.lon.push_back(lon[i]);
      }
    return p;
  }();
  return p;
}

const TimelineNavigator &navigator() {
  static const TimelineNavigator nav =
      TimelineNavigator::build(sample_record(), timeline(), EPOCH, 1, REF);
  return nav;
}

const Model &single() {
  static const Model m = Model::build(sample_record(), T, EPOCH, 1, REF);
  return m;
}

// line/pixel -> lat/lon over the grid
void BM_scan_range_lp(benchmark::State &state) {
  const bool on_timeline = state.range(0) != 0;
  const Points &p = points();
  const TimelineNavigator &nav = navigator();
  const std::size_t n = p.lines.size() * p.pixels.size();
  std::vector<float> lat(n), lon(n);
  std::vector<std::int32_t> st(n);
  BulkOptions o;
  o.threads = static_cast<unsigned>(state.range(1));
  for (auto _ : state) {
    if (on_timeline)
      bulk_grid_lp_to_ll(nav, 1, 1, p.lines.size(), p.lines.data(), p.pixels.size(),
                         p.pixels.data(), lat.data(), lon.data(), st.data(), o);
    else
      bulk_grid_lp_to_ll(single(), 1, 1, p.lines.size(), p.lines.data(), p.pixels.size(),
                         p.pixels.data(), lat.data(), lon.data(), st.data(), o);
    benchmark::DoNotOptimize(lat.data());
  }
  state.counters["points/s"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}

// lat/lon -> line/pixel over the grid's points on the earth
void BM_scan_range_ll(benchmark::State &state) {
  const bool on_timeline = state.range(0) != 0;
  const Points &p = points();
  const TimelineNavigator &nav = navigator();
  const std::size_t n = p.lat.size();
  std::vector<float> line(n), pixel(n);
  std::vector<std::int32_t> st(n);
  std::size_t evaluations = 0;
  BulkOptions o;
  o.threads = static_cast<unsigned>(state.range(1));
  o.evaluations = &evaluations;
  for (auto _ : state) {
    if (on_timeline)
      bulk_ll_to_lp(nav, 1, 1, n, p.lat.data(), p.lon.data(), line.data(), pixel.data(), st.data(),
                    o);
    else
      bulk_ll_to_lp(single(), 1, 1, n, p.lat.data(), p.lon.data(), line.data(), pixel.data(),
                    st.data(), o);
    benchmark::DoNotOptimize(line.data());
  }
  state.counters["points/s"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
  if (on_timeline)
    state.counters["models/point"] = static_cast<double>(evaluations) / static_cast<double>(n);
}

// the 2000 models of the timeline
void BM_timeline_build(benchmark::State &state) {
  const ScanTimeline t = timeline();
  for (auto _ : state) {
    TimelineNavigator nav = TimelineNavigator::build(sample_record(), t, EPOCH, 1, REF,
                                                     static_cast<unsigned>(state.range(0)));
    benchmark::DoNotOptimize(nav);
  }
}

long all_cores() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<long>(n);
}

BENCHMARK(BM_scan_range_lp)
    ->ArgNames({"timeline", "threads"})
    ->ArgsProduct({{0, 1}, {1, all_cores()}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_scan_range_ll)
    ->ArgNames({"timeline", "threads"})
    ->ArgsProduct({{0, 1}, {1, all_cores()}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_timeline_build)
    ->ArgNames({"threads"})
    ->Arg(1)
    ->Arg(all_cores())
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
