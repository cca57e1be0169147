// The benchmark runner: the console report, then the ratio of each routine
// to its elementary-function floor (a benchmark named X_floor beside X), and
// the speed-up of the bulk runs over their one-thread run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred)
        times_[r.benchmark_name()] = r.GetAdjustedRealTime();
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
  std::map<std::string, double> times_;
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
