// The offsets of single-time navigation against a scan timeline
// (time_offsets.h).
#include "time_offsets.h"

#include "bulk.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace geonav {

// Samples a small grid of points per swath, navigates it to the earth with T and back with SINGLE,
// then reduces the differences swath by swath. Results come in swath order, one per swath.
std::vector<SwathOffsets> time_offsets(const TimelineNavigator &T, const Model &single,
                                       std::int32_t IFLIP, std::size_t pixels, unsigned threads) {
  const std::int32_t INSTR = T.instrument();
  const ScanTimeline &t = T.timeline();
  // At least two pixels, as the spacing below divides by pixels - 1.
  pixels = std::max<std::size_t>(pixels, 2);
  // the sampled pixels across the scan range
  float l, p0, p1;
  single.evsc2lpf(INSTR, 0.0f, 0.2f, l, p0);
  single.evsc2lpf(INSTR, 0.0f, -0.2f, l, p1);
  std::vector<float> pixel(pixels);
  for (std::size_t j = 0; j < pixels; ++j)
    pixel[j] = p0 + (p1 - p0) * static_cast<float>(j) / static_cast<float>(pixels - 1);
  // three lines per swath
  constexpr std::size_t PER_SWATH = 3;
  std::vector<float> line;
  line.reserve(PER_SWATH * t.size());
  for (std::size_t k = 0; k < t.size(); ++k) {
    const float first = static_cast<float>(t.swath(k).first_line);
    const float next = static_cast<float>(t.next_first_line(k));
    const float mid = static_cast<float>((t.swath(k).first_line + t.next_first_line(k)) / 2);
    // The largest float below the next swath's first line: for a swath from 1 to 9 the three lines
    // are 1, 5 and just under 9.
    line.insert(line.end(), {first, mid, std::nextafter(next, first)});
  }
  // Point i lies on line i / pixels at pixel i % pixels; with 61 pixels, swath 1 owns points 183
  // to 365.
  const std::size_t n = line.size() * pixels;
  std::vector<float> lat(n), lon(n), L(n), P(n);
  std::vector<std::int32_t> st(n), back(n);
  BulkOptions o;
  o.threads = threads;
  bulk_grid_lp_to_ll(T, INSTR, IFLIP, line.size(), line.data(), pixels, pixel.data(), lat.data(),
                     lon.data(), st.data(), o);
  bulk_ll_to_lp(single, INSTR, IFLIP, n, lat.data(), lon.data(), L.data(), P.data(), back.data(),
                o);
  std::vector<SwathOffsets> out(t.size());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t k = 0; k < t.size(); ++k) {
    SwathOffsets &s = out[k];
    s = {k, t.swath(k).first_line, t.swath(k).time, nan, nan, 0};
    for (std::size_t i = PER_SWATH * k * pixels; i < PER_SWATH * (k + 1) * pixels; ++i) {
      // the line's own swath holds the sampled line; a line that no swath
      // holds (a float rounding onto the next) is skipped
      if (st[i] != 0 || back[i] != 0 || t.swath_of(line[i / pixels]) != k)
        continue;
      const double dl = std::fabs(static_cast<double>(L[i]) - line[i / pixels]);
      const double dp = std::fabs(static_cast<double>(P[i]) - pixel[i % pixels]);
      // The first counted point replaces the NaN, which std::max would otherwise keep, since a
      // comparison with NaN is false.
      s.line_offset = s.points == 0 ? dl : std::max(s.line_offset, dl);
      s.pixel_offset = s.points == 0 ? dp : std::max(s.pixel_offset, dp);
      ++s.points;
    }
  }
  return out;
}

} // namespace geonav
