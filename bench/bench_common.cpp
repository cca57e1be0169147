/*
 * Loads the model the benchmarks navigate with and finds the earth's bounding rectangle by probing
 * points through it. The navigation routines read state that the set-up leaves behind, so
 * driver_model has to run before them.
 */
#include "bench_common.h"

#include "edge.h"
#include "statement.h"
#include "testdata.h"

#include <fcntl.h>

#include <algorithm>

namespace geonav::bench {

void driver_model(std::int32_t IMC) {
  static const bool once = [] {
    const ScanReference &R = SAMPLE_SCAN_REFERENCE;
    SETCONS(R[0], R[1], R[2], R[3], R[4], R[5], R[6], R[7]);
    report::open(::open("/dev/null", O_WRONLY));
    return true;
  }();
  (void)once;
  float SUBLAT = 0.0f, SUBLON = 0.0f;
  LMODEL(SAMPLE_TIME, SAMPLE_EPOCH, testdata::rec, IMC, SUBLAT, SUBLON);
}

namespace {

bool sees_earth(int line, int pixel) {
  const float NSANG = EVLN(1, static_cast<float>(line));
  const float EWANG = SCPX(1, static_cast<float>(pixel));
  float LAT, LON;
  std::int32_t ISTAT;
  LPOINT(1, 1, NSANG, EWANG, LAT, LON, ISTAT);
  return ISTAT == 0;
}

// The disk from a coarse scan of the whole scan range, widened by one step of
// the scan on each side.
Disk find_disk() {
  driver_model(1);
  constexpr int STEP = 16;
  // Inverted bounds, so the first point that sees the earth replaces all four.
  Disk d{1 << 30, -(1 << 30), 1 << 30, -(1 << 30)};
  for (int l = 1; l <= 9 * 6136 / 3; l += STEP)
    for (int p = 1; p <= 5 * 6136; p += STEP)
      if (sees_earth(l, p)) {
        d.first_line = std::min(d.first_line, l - STEP);
        d.last_line = std::max(d.last_line, l + STEP);
        d.first_pixel = std::min(d.first_pixel, p - STEP);
        d.last_pixel = std::max(d.last_pixel, p + STEP);
      }
  return d;
}

} // namespace

const Disk &full_disk() {
  // The scan runs on the first call only and leaves the IMC 1 model loaded; later calls do not
  // reload it.
  static const Disk disk = find_disk();
  return disk;
}

} // namespace geonav::bench
