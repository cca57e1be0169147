// The NetCDF-4 writer of the grid product (grid_schema.h), used by
// `geonav grid` and by the Python package.
#ifndef GEONAV_CLI_GRID_H
#define GEONAV_CLI_GRID_H

#include "grid_schema.h"
#include "model.h"
#include "timeline_navigator.h"

#include <cstdint>
#include <string>
#include <vector>

namespace geonav::cli {

struct GridJob {
  const Model *model = nullptr;
  // With a scan timeline, each line is navigated with its swath's model
  // (a geographic grid: each point solved for its swath), and the image
  // grid keeps each line's scan time.
  const TimelineNavigator *timeline = nullptr;
  std::int32_t instrument = 1, flip = 1;
  bool geographic = false; // latitude x longitude to line/pixel
  // The coordinate values: line and pixel numbers (stored and navigated as
  // singles), or latitude and longitude in degrees (stored as given; a
  // longitude is reduced to [-180, 180) before it is navigated).
  std::vector<double> rows, columns;
  bool compression = true; // shuffle and deflate
  unsigned threads = 0;    // 0: one per core
  bool exact = false;      // BulkOptions::exact
  bool progress = false;   // a progress line on standard error
  GridOrigin origin;       // its global attributes; origin.geographic is set from `geographic`
};

// Writes the grid to `path` through OutputFile (`keep` as there); grids
// asked for at the same time in a process are written one after the other.
// Throws FileError, whose message names the file and the cause, when it
// cannot.
void write_grid_file(const GridJob &job, const std::string &path, const std::string &keep);

} // namespace geonav::cli

#endif
