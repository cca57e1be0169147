// The tool's file outputs when the libraries they are written with were not
// found at build time: the command says so and which package builds it.
#include "commands.h"

#include <cstdio>

namespace geonav::cli {

#if !defined(GEONAV_WITH_GRID)
int run_grid(const Options &, const Model &) {
  std::fprintf(stderr, "geonav: grid: this geonav was built without NetCDF; build it with "
                       "libnetcdf-dev, libhdf5-dev and libdeflate-dev installed\n");
  return 2;
}
#endif

#if !defined(GEONAV_WITH_QUICKLOOK)
int run_quicklook(const Options &, const Model &) {
  std::fprintf(stderr, "geonav: quicklook: this geonav was built without libpng; build it with "
                       "libpng-dev installed\n");
  return 2;
}
#endif

} // namespace geonav::cli
