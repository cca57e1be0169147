// The benchmark runner: the console report, then the ratio of each routine
// to its elementary-function floor (a benchmark named X_floor beside X), the
// speed-up of the bulk runs over their one-thread run, and the speed of the
// fast path against the exact one and against PROJ. With
// --benchmark_repetitions the figures are those of the mean over the
// repetitions.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs) {
      if (r.error_occurred)
        continue;
      const std::string name = r.run_name.str();
      if (r.run_type == Run::RT_Iteration && means_.count(name) == 0)
        times_[name] = r.GetAdjustedRealTime();
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "mean") {
        means_.insert(name);
        times_[name] = r.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto &[name, ns] : times_) {
      const std::string suffix = "_floor";
      if (name.size() <= suffix.size() ||
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        continue;
      const auto routine = times_.find(name.substr(0, name.size() - suffix.size()));
      if (routine != times_.end() && ns > 0)
        GetOutputStream() << routine->first << " / floor: " << routine->second / ns
                          << " (target at most 1.25)\n";
    }
    // fast against exact and PROJ, both directions (time per run, same
    // points), on the widest path and on each
    for (const char *way : {"BM_lp_to_ll", "BM_lp_to_ll_disk", "BM_ll_to_lp"}) {
      const auto exact = times_.find(std::string(way) + "/exact:1/path:0");
      const auto proj = times_.find(std::string(way) + "_proj");
      for (const auto &[path, name] : {std::pair<const char *, const char *>{"0", "widest"},
                                       {"1", "scalar"},
                                       {"2", "AVX2"},
                                       {"3", "AVX-512"}}) {
        const auto fast = times_.find(std::string(way) + "/exact:0/path:" + path);
        if (fast == times_.end() || fast->second <= 0)
          continue;
        if (exact != times_.end())
          GetOutputStream() << way << ", " << name << " path: fast " << exact->second / fast->second
                            << " times the exact path's points per second\n";
        if (proj != times_.end())
          GetOutputStream() << way << ", " << name << " path: fast " << proj->second / fast->second
                            << " times PROJ's points per second (target at least 6 with "
                               "AVX-512)\n";
      }
    }
    timeline_ratios();
    const std::string bulk = "BM_bulk_full_disk/threads:";
    const auto one = times_.lower_bound(bulk + "1/");
    if (one == times_.end() || one->first.compare(0, bulk.size() + 2, bulk + "1/") != 0)
      return;
    std::map<int, double> by_threads;
    for (const auto &[name, seconds] : times_)
      if (name.compare(0, bulk.size(), bulk) == 0 && seconds > 0)
        by_threads[std::atoi(name.c_str() + bulk.size())] = seconds;
    for (const auto &[threads, seconds] : by_threads) {
      const double speedup = one->second / seconds;
      GetOutputStream() << "bulk threads " << threads << ": speed-up " << speedup << ", "
                        << speedup / threads << " per thread (target at least 0.8)\n";
    }
  }

private:
  // Navigation on a scan timeline against the single-time call on the same
  // points (bench_timeline.cpp), and model building's share of the
  // timeline's work (building plus one navigation) on as many threads;
  // the times are in the benchmarks' unit, milliseconds.
  void timeline_ratios() {
    for (const char *way : {"BM_scan_range_lp", "BM_scan_range_ll"}) {
      for (const auto &[name, ns] : times_) {
        const std::string on = std::string(way) + "/timeline:1/threads:";
        if (name.compare(0, on.size(), on) != 0)
          continue;
        const std::string rest = name.substr(on.size());
        const auto single = times_.find(std::string(way) + "/timeline:0/threads:" + rest);
        if (single == times_.end() || single->second <= 0)
          continue;
        const std::string threads = rest.substr(0, rest.find('/'));
        GetOutputStream() << way << " threads " << threads << ": timeline / single time "
                          << ns / single->second << " (target at most 1.15)";
        const auto build = times_.find("BM_timeline_build/threads:" + threads + "/real_time");
        if (build != times_.end())
          GetOutputStream() << "; building the models " << build->second << " ms, "
                            << 100.0 * build->second / (build->second + ns)
                            << "% of building and navigating";
        GetOutputStream() << "\n";
      }
    }
  }

  std::map<std::string, double> times_;
  std::set<std::string> means_; // runs whose figure is the mean of repetitions
};

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
