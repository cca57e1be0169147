// Output grids in a PROJ coordinate reference system: each worker's locator
// holds a PROJ context and transformation of its own (PROJ objects are not
// to be shared between threads).
#include "proj_grid.h"

#include "edge.h"

#include <proj.h>

#include <cmath>
#include <cstring>

namespace geonav {

namespace {

// A PROJ context that is destroyed with its objects.
struct Context {
  PJ_CONTEXT *ctx = proj_context_create();
  ~Context() { proj_context_destroy(ctx); }
  // Errors reach the caller as exceptions, not as lines on standard error.
  Context() { proj_log_level(ctx, PJ_LOG_NONE); }
  Context(const Context &) = delete;
  Context &operator=(const Context &) = delete;
};

struct Object {
  PJ *pj = nullptr;
  explicit Object(PJ *p) : pj(p) {}
  ~Object() {
    if (pj)
      proj_destroy(pj);
  }
  Object(const Object &) = delete;
  Object &operator=(const Object &) = delete;
};

std::string reason(PJ_CONTEXT *ctx) {
  const int e = proj_context_errno(ctx);
  const char *s = e != 0 ? proj_context_errno_string(ctx, e) : nullptr;
  return s ? s : "not a coordinate reference system";
}

// The CRS of TEXT; a bare PROJ string of a projection ("+proj=merc") is
// taken as the CRS of that projection.
PJ *crs_of(PJ_CONTEXT *ctx, const std::string &text) {
  PJ *p = proj_create(ctx, text.c_str());
  if (p && proj_is_crs(p))
    return p;
  if (p)
    proj_destroy(p);
  if (text.rfind("+proj=", 0) == 0 && text.find("+type=crs") == std::string::npos) {
    p = proj_create(ctx, (text + " +type=crs").c_str());
    if (p && proj_is_crs(p))
      return p;
    if (p)
      proj_destroy(p);
  }
  throw RemapError("PROJ does not know the coordinate reference system '" + text +
                   "': " + reason(ctx));
}

// The CRS's x/y (east first) to longitude/latitude in degrees on WGS 84.
PJ *to_lonlat(PJ_CONTEXT *ctx, const std::string &text) {
  Object crs(crs_of(ctx, text));
  Object wgs84(proj_create(ctx, "EPSG:4326"));
  if (!wgs84.pj)
    throw RemapError("PROJ cannot find EPSG:4326 (is its database, proj-data, installed?): " +
                     reason(ctx));
  Object t(proj_create_crs_to_crs_from_pj(ctx, crs.pj, wgs84.pj, nullptr, nullptr));
  if (!t.pj)
    throw RemapError("PROJ cannot take the coordinate reference system '" + text +
                     "' to latitude/longitude: " + reason(ctx));
  PJ *n = proj_normalize_for_visualization(ctx, t.pj);
  if (!n)
    throw RemapError("PROJ cannot order the axes of '" + text + "': " + reason(ctx));
  return n;
}

class ProjLocator final : public MapGrid::Locator {
public:
  ProjLocator(const MapGrid &grid, const std::string &crs)
      : grid_(grid), t_(to_lonlat(c_.ctx, crs)) {}
  void locate(std::size_t row, std::size_t column, std::size_t n, float *LAT, float *LON,
              unsigned char *valid) override {
    if (x_.size() < n) {
      x_.resize(n);
      y_.resize(n);
    }
    const double y = grid_.y(row);
    for (std::size_t k = 0; k < n; ++k) {
      x_[k] = grid_.x(column + k);
      y_[k] = y;
    }
    proj_errno_reset(t_.pj);
    proj_trans_generic(t_.pj, PJ_FWD, x_.data(), sizeof(double), n, y_.data(), sizeof(double), n,
                       nullptr, 0, 0, nullptr, 0, 0);
    for (std::size_t k = 0; k < n; ++k) {
      const double lon = x_[k], lat = y_[k];
      const bool ok = std::isfinite(lon) && std::isfinite(lat) && std::fabs(lat) <= 90.0 &&
                      std::fabs(lon) <= 1e6;
      valid[k] = ok;
      LAT[k] = ok ? radians(lat) : 0.0f;
      LON[k] = ok ? longitude_radians(lon) : 0.0f;
    }
  }

private:
  const MapGrid &grid_;
  Context c_;
  Object t_;
  std::vector<double> x_, y_;
};

} // namespace

CrsDescription describe_crs(const std::string &text) {
  Context c;
  Object crs(crs_of(c.ctx, text));
  CrsDescription d;
  const char *options[] = {"MULTILINE=NO", nullptr};
  const char *wkt = proj_as_wkt(c.ctx, crs.pj, PJ_WKT2_2019, options);
  if (wkt)
    d.wkt = wkt;
  const char *ps = proj_as_proj_string(c.ctx, crs.pj, PJ_PROJ_5, nullptr);
  if (ps)
    d.proj_string = ps;
  const PJ_TYPE type = proj_get_type(crs.pj);
  d.geographic = type == PJ_TYPE_GEOGRAPHIC_2D_CRS || type == PJ_TYPE_GEOGRAPHIC_3D_CRS ||
                 type == PJ_TYPE_GEOGRAPHIC_CRS;
  return d;
}

ProjGrid::ProjGrid(const std::string &crs, const GridExtent &extent, std::size_t rows,
                   std::size_t columns)
    : MapGrid(extent, rows, columns), crs_(crs) {
  const CrsDescription d = describe_crs(crs);
  wkt_ = d.wkt;
  proj_string_ = d.proj_string;
  geographic_ = d.geographic;
  // The transformation itself, so that a CRS that cannot reach
  // latitude/longitude is refused here rather than in a worker.
  ProjLocator check(*this, crs_);
}

std::unique_ptr<MapGrid::Locator> ProjGrid::locator() const {
  return std::make_unique<ProjLocator>(*this, crs_);
}

} // namespace geonav
