// Output grids in any coordinate reference system that PROJ knows. Built
// only with PROJ (Debian libproj-dev); then GEONAV_HAVE_PROJ is defined.
//
//   geonav::ProjGrid grid("+proj=geos +h=35786023 +lon_0=-100 +sweep=x",
//                         {-5.4e6, -5.4e6, 5.4e6, 5.4e6}, 1080, 1080);
//
// The cells' x/y (the CRS's own easting and northing, or longitude and
// latitude in degrees for a geographic CRS, east first whatever the CRS's
// axis order) go through PROJ to geodetic latitude and longitude on WGS 84
// (EPSG:4326), which then become the library's single radians as in
// LatLonGrid. A cell that PROJ cannot take back to latitude/longitude has no
// location and is filled.
#ifndef GEONAV_PROJ_GRID_H
#define GEONAV_PROJ_GRID_H

#include "remap.h"

#include <string>

namespace geonav {

class ProjGrid final : public MapGrid {
public:
  // CRS: anything proj_create takes ("EPSG:3857", a PROJ string, WKT).
  // Throws RemapError naming the CRS when PROJ does not know it or cannot
  // take it to latitude/longitude.
  ProjGrid(const std::string &crs, const GridExtent &extent, std::size_t rows, std::size_t columns);
  std::unique_ptr<Locator> locator() const override;

  // The CRS as WKT (WKT2 2019) and as a PROJ string (empty when PROJ has
  // none for it), for the files that carry the grid.
  const std::string &wkt() const { return wkt_; }
  const std::string &proj_string() const { return proj_string_; }
  bool geographic() const { return geographic_; }

private:
  std::string crs_;
  std::string wkt_, proj_string_;
  bool geographic_ = false;
};

// The WKT and PROJ string of a CRS, and whether it is geographic; RemapError
// when PROJ does not know it.
struct CrsDescription {
  std::string wkt, proj_string;
  bool geographic = false;
};
CrsDescription describe_crs(const std::string &crs);

} // namespace geonav

#endif
