// Shared set-up of the benchmarks: the driver's scan constants and model, the
// report stream on /dev/null, and the full-disk extent of instrument 1.
#ifndef GEONAV_BENCH_COMMON_H
#define GEONAV_BENCH_COMMON_H

#include "geonav.h"

#include <cstddef>
#include <cstdint>

namespace geonav::bench {

// Scan constants of the driver's start, the report stream on /dev/null, and
// the driver's model for the given IMC. Runs SETCONS only once.
void driver_model(std::int32_t IMC);

// Lines and pixels of instrument 1 that see the earth under the driver's
// model at IMC 1 (IFLIP 1): the whole-numbered lines FIRST_LINE..LAST_LINE
// and pixels FIRST_PIXEL..LAST_PIXEL bound the disk.
struct Disk {
  int first_line, last_line, first_pixel, last_pixel;
  std::size_t lines() const { return static_cast<std::size_t>(last_line - first_line + 1); }
  std::size_t pixels() const { return static_cast<std::size_t>(last_pixel - first_pixel + 1); }
};
const Disk &full_disk();

} // namespace geonav::bench

#endif
