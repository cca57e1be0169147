// Bulk throughput on the full disk of instrument 1: every line and pixel of
// the rectangle that bounds the earth, with the driver's model at IMC 1,
// for 1, 2, 4 ... threads up to the cores, on the bulk calls' default (fast)
// path. Counters: grid points per second, the heap allocations per bulk call
// and the share of points recomputed exactly; the runner prints the speed-up
// over one thread (bench_main.cpp).
//
// The grid is navigated in bands of lines with reused output arrays, so that
// the memory needed stays small; every band is one bulk call. The environment
// variable GEONAV_BENCH_LINE_STEP=k takes only every k-th line of the disk,
// for a quicker look (the full disk is the default).
#include "alloc_counter.h"
#include "bench_common.h"
#include "bulk.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

namespace {

using namespace geonav;

constexpr std::size_t BAND_LINES = 512;

void BM_bulk_full_disk(benchmark::State &state) {
  bench::driver_model(1);
  const bench::Disk &disk = bench::full_disk();
  const unsigned threads = static_cast<unsigned>(state.range(0));
  const char *step_env = std::getenv("GEONAV_BENCH_LINE_STEP");
  const int step = step_env && std::atoi(step_env) > 0 ? std::atoi(step_env) : 1;
  std::vector<float> line, pixel(disk.pixels());
  for (int l = disk.first_line; l <= disk.last_line; l += step)
    line.push_back(static_cast<float>(l));
  for (std::size_t p = 0; p < pixel.size(); ++p)
    pixel[p] = static_cast<float>(disk.first_pixel + static_cast<int>(p));
  const std::size_t band_points = BAND_LINES * pixel.size();
  std::vector<float> LAT(band_points), LON(band_points);
  std::vector<std::int32_t> ISTAT(band_points);
  std::size_t fallbacks = 0, recomputed = 0;
  BulkOptions options;
  options.threads = threads;
  options.fallbacks = &fallbacks;

  long calls = 0, allocated = 0;
  std::size_t earth = 0;
  for (auto _ : state) {
    earth = 0;
    for (std::size_t first = 0; first < line.size(); first += BAND_LINES) {
      const std::size_t n = std::min(BAND_LINES, line.size() - first);
      const long before = alloc_counter::allocations.load();
      bulk_grid_lp_to_ll(1, 1, n, line.data() + first, pixel.size(), pixel.data(), LAT.data(),
                         LON.data(), ISTAT.data(), options);
      allocated += alloc_counter::allocations.load() - before;
      recomputed += fallbacks;
      ++calls;
      state.PauseTiming();
      for (std::size_t i = 0; i < n * pixel.size(); ++i)
        earth += ISTAT[i] == 0;
      state.ResumeTiming();
    }
  }
  const double points = static_cast<double>(line.size() * pixel.size());
  state.SetItemsProcessed(static_cast<std::int64_t>(points) * state.iterations());
  state.counters["grid_points"] = points;
  state.counters["first_line"] = disk.first_line;
  state.counters["last_line"] = disk.last_line;
  state.counters["first_pixel"] = disk.first_pixel;
  state.counters["last_pixel"] = disk.last_pixel;
  state.counters["earth_points"] = static_cast<double>(earth);
  state.counters["allocs_per_call"] = static_cast<double>(allocated) / static_cast<double>(calls);
  state.counters["fallback_rate"] =
      static_cast<double>(recomputed) / (points * static_cast<double>(state.iterations()));
}

void thread_counts(benchmark::internal::Benchmark *b) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned t = 1; t < cores; t *= 2)
    b->Arg(t);
  b->Arg(cores);
}

} // namespace

BENCHMARK(BM_bulk_full_disk)
    ->Apply(thread_counts)
    ->ArgName("threads")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
