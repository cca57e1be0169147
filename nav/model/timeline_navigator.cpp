// Navigation on a scan timeline: the models of its times, built once, and
// the conversions that pick the model of a line's swath
// (timeline_navigator.h).
#include "timeline_navigator.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace geonav {

namespace {

// Distinct times from which the models are built over several threads.
constexpr std::size_t PARALLEL_MODELS = 64;

// Models sampled, and ground points per side of the sampled grid, for the
// rate at which the models move a point's N-S angle.
constexpr std::size_t RATE_MODELS = 9;
constexpr int RATE_GRID = 17;
// The scan angles of the sampled grid, rad: well inside the earth's disk.
constexpr float RATE_ANGLE = 0.14f;
// A thousandth of a line: the margin of a timeline whose models coincide.
constexpr double MARGIN_FLOOR = 1e-3;

constexpr float HIDDEN = 99999.0f;
constexpr float OFF_EARTH = 999999.0f;

std::string shortest(double x) {
  char buffer[64];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, x).ptr;
  return std::string(buffer, end);
}

unsigned thread_count(unsigned threads, std::size_t work) {
  unsigned n = threads != 0 ? threads : std::thread::hardware_concurrency();
  if (n == 0)
    n = 1;
  if (work < n)
    n = work == 0 ? 1u : static_cast<unsigned>(work);
  return n;
}

// The largest rate, rad per minute, at which two of the sampled models move
// the N-S angle of a ground point of the sampled grid.
double sample_angle_rate(const std::vector<Model> &models, const std::vector<double> &times) {
  if (models.size() < 2)
    return 0.0;
  std::vector<std::size_t> order(models.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return times[a] < times[b]; });
  std::vector<std::size_t> sample;
  const std::size_t n = std::min(RATE_MODELS, order.size());
  for (std::size_t i = 0; i < n; ++i)
    sample.push_back(order[i * (order.size() - 1) / (n - 1)]);
  // ground points of the first sampled model
  std::vector<std::pair<float, float>> ground;
  for (int i = 0; i < RATE_GRID; ++i)
    for (int j = 0; j < RATE_GRID; ++j) {
      const float ns = RATE_ANGLE * static_cast<float>(2 * i - (RATE_GRID - 1)) / (RATE_GRID - 1);
      const float ew = RATE_ANGLE * static_cast<float>(2 * j - (RATE_GRID - 1)) / (RATE_GRID - 1);
      float lat, lon;
      std::int32_t istat;
      models[sample.front()].lpoint(1, 1, ns, ew, lat, lon, istat);
      if (istat == 0)
        ground.push_back({lat, lon});
    }
  std::vector<float> before(ground.size(), 0.0f);
  std::vector<bool> seen_before(ground.size(), false);
  double rate = 0.0;
  for (std::size_t s = 0; s < sample.size(); ++s) {
    const Model &m = models[sample[s]];
    for (std::size_t g = 0; g < ground.size(); ++g) {
      float ns, ew, G;
      std::int32_t istat;
      m.gpoint(1, 1, ground[g].first, ground[g].second, ns, ew, istat, G);
      const bool seen = istat == 0;
      if (s > 0 && seen && seen_before[g]) {
        const double dt = times[sample[s]] - times[sample[s - 1]];
        if (dt > 0.0)
          rate = std::max(rate, std::fabs(static_cast<double>(ns) - before[g]) / dt);
      }
      before[g] = ns;
      seen_before[g] = seen;
    }
  }
  return rate;
}

} // namespace

TimelineNavigator TimelineNavigator::build(const OaRecord &record, const ScanTimeline &timeline,
                                           double EPOCH, std::int32_t IMC,
                                           const ScanReference &scan_reference, unsigned threads) {
  const auto start = std::chrono::steady_clock::now();
  auto d = std::make_shared<Data>(timeline);
  d->epoch = EPOCH;
  d->imc = IMC;
  // the distinct times, by their bits, in the order of the swaths
  std::unordered_map<std::uint64_t, std::uint32_t> index;
  std::vector<double> times;
  std::vector<std::size_t> first_swath;
  d->model_of.resize(timeline.size());
  for (std::size_t k = 0; k < timeline.size(); ++k) {
    const double t = timeline.swath(k).time;
    auto [it, added] =
        index.emplace(std::bit_cast<std::uint64_t>(t), static_cast<std::uint32_t>(times.size()));
    if (added) {
      times.push_back(t);
      first_swath.push_back(k);
    }
    d->model_of[k] = it->second;
  }
  // the models, claimed one at a time by the threads
  std::vector<std::optional<Model>> built(times.size());
  std::vector<std::string> errors(times.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < times.size();) {
      try {
        built[i].emplace(Model::build(record, times[i], EPOCH, IMC, scan_reference));
      } catch (const ModelError &e) {
        errors[i] = e.what();
      }
    }
  };
  const unsigned n = times.size() < PARALLEL_MODELS ? 1u : thread_count(threads, times.size());
  std::vector<std::thread> helpers;
  try {
    for (unsigned i = 1; i < n; ++i)
      helpers.emplace_back(work);
  } catch (const std::system_error &) {
    // fewer helpers; the models still all get built
  }
  work();
  for (std::thread &h : helpers)
    h.join();
  for (std::size_t i = 0; i < times.size(); ++i)
    if (!errors[i].empty()) {
      const std::size_t k = first_swath[i];
      throw ModelError("swath " + std::to_string(k + 1) + " (first line " +
                       shortest(timeline.swath(k).first_line) + ", time " + shortest(times[i]) +
                       "): " + errors[i]);
    }
  d->models.reserve(times.size());
  for (auto &m : built)
    d->models.push_back(std::move(*m));
  d->angle_rate = sample_angle_rate(d->models, times);
  for (std::int32_t INSTR : {1, 2}) {
    std::vector<double> &m = d->margin_next[INSTR == 2];
    m.assign(timeline.size(), -std::numeric_limits<double>::infinity());
    const double line_angle = d->models.front().inst().NSLINE(INSTR);
    for (std::size_t k = 0; k + 1 < timeline.size(); ++k)
      if (d->model_of[k] != d->model_of[k + 1]) {
        const double dt = std::fabs(timeline.swath(k).time - timeline.swath(k + 1).time);
        m[k] = 2.0 * d->angle_rate * dt / line_angle + MARGIN_FLOOR;
      }
  }
  d->build_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return TimelineNavigator(std::move(d));
}

void TimelineNavigator::lp_to_ll(std::int32_t INSTR, std::int32_t IFLIP, float LINE, float PIXEL,
                                 float &LAT, float &LON, std::int32_t &ISTAT) const {
  const std::size_t k = swath_of(LINE);
  if (k == NO_SWATH) {
    LAT = LON = OFF_EARTH;
    ISTAT = 1;
    return;
  }
  swath_model(k).lp_to_ll(INSTR, IFLIP, LINE, PIXEL, LAT, LON, ISTAT);
}

std::size_t TimelineNavigator::locate_step(std::int32_t INSTR, LocateState &st, float LINE,
                                           float PIXEL, std::int32_t ISTAT,
                                           TimelinePoint &out) const {
  ++st.evaluations;
  out.evaluations = st.evaluations;
  const ScanTimeline &t = timeline();
  auto finish = [&](std::int32_t status, std::size_t swath, float line, float pixel) {
    out.ISTAT = status;
    out.swath = swath;
    out.LINE = timeline_seen(status) ? line : HIDDEN;
    out.PIXEL = timeline_seen(status) ? pixel : HIDDEN;
    return NO_SWATH;
  };
  if (st.checking) {
    // the second swath across the boundary: does it see the point too?
    const std::size_t n = st.current, f = st.found;
    if (ISTAT == 0 && t.swath_of(LINE) == n) {
      out.ISTAT = TIMELINE_SEEN_TWICE;
      if (t.swath(n).time < t.swath(f).time) {
        out.swath = n;
        out.other = f;
        out.LINE = LINE;
        out.PIXEL = PIXEL;
      } else {
        out.swath = f;
        out.other = n;
        out.LINE = st.line;
        out.PIXEL = st.pixel;
      }
      return NO_SWATH;
    }
    return finish(TIMELINE_SEEN, f, st.line, st.pixel);
  }
  const std::size_t s = st.current;
  if (ISTAT != 0) {
    // hidden from this model: from a start of the caller's, try the middle
    if (st.evaluations == 1 && s != reference_swath()) {
      st.current = reference_swath();
      return st.current;
    }
    return finish(TIMELINE_NOT_SEEN, NO_SWATH, 0.0f, 0.0f);
  }
  std::size_t j = t.swath_of(LINE);
  if (j == NO_SWATH) {
    // outside the timeline: the edge swath may still see it inside
    j = static_cast<double>(LINE) < t.first_line() ? 0 : t.size() - 1;
    if (j == s)
      return finish(TIMELINE_NOT_SEEN, NO_SWATH, 0.0f, 0.0f);
  }
  if (j == s) {
    // settled; a point close to a boundary may be seen across it as well
    std::size_t n = NO_SWATH;
    const double L = LINE;
    const std::vector<double> &margin = data_->margin_next[INSTR == 2];
    if (t.next_first_line(s) - L <= margin[s])
      n = s + 1;
    else if (s > 0 && L - t.swath(s).first_line <= margin[s - 1])
      n = s - 1;
    if (n == NO_SWATH || st.evaluations >= TIMELINE_MAX_EVALUATIONS)
      return finish(TIMELINE_SEEN, s, LINE, PIXEL);
    st.checking = true;
    st.found = s;
    st.line = LINE;
    st.pixel = PIXEL;
    st.current = n;
    return n;
  }
  if (j == st.previous || st.evaluations >= TIMELINE_MAX_EVALUATIONS)
    return finish(TIMELINE_NO_SWATH, NO_SWATH, 0.0f, 0.0f);
  st.previous = s;
  st.current = j;
  return j;
}

TimelinePoint TimelineNavigator::locate(std::int32_t INSTR, std::int32_t IFLIP, float LAT,
                                        float LON, std::size_t start) const {
  LocateState st;
  st.current = start < swaths() ? start : reference_swath();
  TimelinePoint out;
  for (std::size_t k = st.current; k != NO_SWATH;) {
    float line, pixel;
    std::int32_t istat;
    swath_model(k).ll_to_lp(INSTR, IFLIP, LAT, LON, line, pixel, istat);
    k = locate_step(INSTR, st, line, pixel, istat, out);
  }
  return out;
}

} // namespace geonav
