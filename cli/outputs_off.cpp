// The grid, quick-look and remap commands of a geonav built without the
// library that writes their files: each says so, names the Debian package that
// brings the library, and fails without writing anything.
#include "commands.h"

#include <cstdio>

namespace geonav::cli {

#if defined(GEONAV_NO_GRID) || defined(GEONAV_NO_QUICKLOOK) || defined(GEONAV_NO_REMAP)
namespace {

int off(const char *command, const char *library, const char *package) {
  std::fprintf(stderr,
               "geonav: %s is not available: this geonav was built without %s; install %s and "
               "build it again\n",
               command, library, package);
  return 2;
}

} // namespace
#endif

#ifdef GEONAV_NO_GRID
int run_grid(const Options &, const Model &, const TimelineNavigator *) {
  return off("grid", "NetCDF, HDF5 and libdeflate",
             "libnetcdf-dev, libhdf5-dev and libdeflate-dev");
}
#endif

#ifdef GEONAV_NO_QUICKLOOK
int run_quicklook(const Options &, const Model &, const TimelineNavigator *) {
  return off("quicklook", "libpng", "libpng-dev");
}
#endif

#ifdef GEONAV_NO_REMAP
int run_remap(const Options &, const Model &, const TimelineNavigator *) {
  return off("remap", "GDAL and the NetCDF library", "libgdal-dev and libnetcdf-dev");
}
#endif

} // namespace geonav::cli
