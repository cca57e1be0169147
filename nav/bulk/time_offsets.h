// How far single-time navigation puts the lines of a scan timeline: for
// each swath, the largest offsets in line and pixel between where the
// swath's own model (scan-time navigation) and one model of a single time
// put the same ground points. A user can see from them whether the time of
// each line matters for an image.
#ifndef GEONAV_TIME_OFFSETS_H
#define GEONAV_TIME_OFFSETS_H

#include "model.h"
#include "timeline_navigator.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace geonav {

struct SwathOffsets {
  std::size_t swath;
  double first_line, time;
  // The largest |line| and |pixel| offsets over the sampled points that see
  // the earth; NaN when none does.
  double line_offset, pixel_offset;
  std::size_t points; // sampled points that see the earth
};

// For each swath of T: the points of its first line, its middle line and its
// last single-precision line before the next swath, at PIXELS pixels evenly
// across the instrument's scan range (E-W angles of -0.2 to 0.2 rad), are
// navigated to latitude/longitude with the swath's model, and back to line
// and pixel with SINGLE; the offsets are those of the line and pixel that
// SINGLE gives from the ones the points started from (the single model's
// own round trip, a few thousandths of a line, included). THREADS as in
// BulkOptions.
std::vector<SwathOffsets> time_offsets(const TimelineNavigator &T, const Model &single,
                                       std::int32_t IFLIP, std::size_t pixels = 61,
                                       unsigned threads = 0);

} // namespace geonav

#endif
