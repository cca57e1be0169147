// geonav remap: an image on the instrument's line/pixel grid resampled onto a
// map grid and written through GDAL as a GeoTIFF, a CF NetCDF file with a
// grid_mapping variable, or a PNG picture.
//
// The image is read whole (the remap samples it anywhere); the output is
// made and written in blocks of rows of at most BLOCK_BYTES, so the output's
// size does not bound the memory (a PNG, which GDAL writes in one go from a
// whole picture, is the exception and is limited in size).
#include "remap.h"
#include "commands.h"
#include "output_file.h"
#ifdef GEONAV_HAVE_PROJ
#include "proj_grid.h"
#endif

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <netcdf.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace geonav::cli {

namespace {

// Budget for one block of output rows, in bytes. write_output divides it by the size of a row, and
// a row larger than the budget still gets a block of its own.
constexpr std::size_t BLOCK_BYTES = std::size_t{64} << 20;
// Counts cells, not bytes: 104857600 of them, so a 16-bit picture can take 200 MiB. A grid of
// exactly this many cells still passes.
constexpr std::size_t MAX_PNG_CELLS = std::size_t{100} << 20;
// Bounds the sides worked out from a resolution while they are still doubles, so a huge quotient
// is refused before its conversion to std::size_t.
constexpr std::size_t MAX_GRID_SIDE = 1000000;

// What stops the command: the message, written as "geonav: MESSAGE".
struct Failure {
  // Holds neither the "geonav: " prefix nor a newline; run_remap adds both when it catches the
  // failure and returns 2.
  std::string message;
};

// Must be called before another GDAL call replaces the stored error. The quiet handler set in
// run_remap stops GDAL from printing the message, but it can still be fetched here.
std::string gdal_reason() {
  const char *m = CPLGetLastErrorMsg();
  return m && *m ? m : "no reason given";
}

// The image in memory, with the samples' storage.
struct Image {
  // Its data pointer refers to the storage below. Moving an Image keeps the pointer good, because
  // the vector hands over its buffer; a copy's view would still point into the original.
  SourceImage view;
  std::vector<std::uint64_t> storage; // 8-byte aligned samples
  // Tells whether the source itself supplied view.fill. When it is false, run_remap has to choose
  // a value before anything is remapped.
  bool has_fill = false;
  std::string name; // for messages
  // The variable's name and its descriptive attributes, carried to the
  // output's band.
  std::string variable = "image";
  // Name and text pairs. Only a NetCDF output receives them, in name_netcdf_variable.
  std::vector<std::pair<std::string, std::string>> attributes;
  // Packing of the samples (value = sample * scale + offset), kept as it is.
  std::optional<double> scale, offset;
};

// Sizes the storage, points the view at it and returns the buffer for the caller to fill. Bytes
// are rounded up to whole 8-byte words: 3 lines of 5 two-byte samples are 30 bytes, and (30 + 7) /
// 8 gives 4 words. The file readers set img.name first, since the failure message starts with it.
void *allocate(Image &img, std::size_t lines, std::size_t pixels, SampleType type) {
  const std::size_t size = sample_size(type);
  // The limit is divided rather than the sizes multiplied, so the test itself cannot overflow. The
  // zero tests come first and keep the division by pixels from dividing by zero.
  if (lines == 0 || pixels == 0 || lines > PTRDIFF_MAX / size / pixels)
    throw Failure{img.name + ": the image has " + std::to_string(lines) + " x " +
                  std::to_string(pixels) + " samples"};
  img.storage.resize((lines * pixels * size + 7) / 8);
  img.view.type = type;
  img.view.data = img.storage.data();
  img.view.lines = lines;
  img.view.pixels = pixels;
  return img.storage.data();
}

// ---- NetCDF images --------------------------------------------------------

struct NcFile {
  // -1 means that no file is open, and the destructor then does nothing.
  int id = -1;
  // Closes the file when a Failure is thrown as well. The status of nc_close is dropped here, so
  // code that has written to the file closes it itself and checks.
  ~NcFile() {
    if (id >= 0)
      nc_close(id);
  }
};

std::string nc_message(const std::string &path, int status) {
  return path + ": " + nc_strerror(status);
}

// Each NetCDF type is paired with the sample type of the same width and signedness, so the samples
// can be read without conversion. Text and user-defined types return false and leave out unset.
bool nc_sample_type(nc_type t, SampleType &out) {
  switch (t) {
  case NC_BYTE:
    out = SampleType::Int8;
    return true;
  case NC_UBYTE:
    out = SampleType::UInt8;
    return true;
  case NC_SHORT:
    out = SampleType::Int16;
    return true;
  case NC_USHORT:
    out = SampleType::UInt16;
    return true;
  case NC_INT:
    out = SampleType::Int32;
    return true;
  case NC_UINT:
    out = SampleType::UInt32;
    return true;
  case NC_INT64:
    out = SampleType::Int64;
    return true;
  case NC_UINT64:
    out = SampleType::UInt64;
    return true;
  case NC_FLOAT:
    out = SampleType::Float32;
    return true;
  case NC_DOUBLE:
    out = SampleType::Float64;
    return true;
  default:
    return false;
  }
}

// FIRST and STEP of an evenly spaced coordinate variable named after the
// dimension, if there is one.
bool nc_axis(int ncid, int dim, const std::string &path, std::array<double, 2> &axis) {
  char name[NC_MAX_NAME + 1];
  std::size_t n;
  if (nc_inq_dim(ncid, dim, name, &n) != NC_NOERR)
    return false;
  int var, ndims, dims[NC_MAX_VAR_DIMS];
  // A missing coordinate variable is no error: false leaves the view's own first value and step in
  // place. A variable of the dimension's name counts only if that dimension is its single one.
  if (nc_inq_varid(ncid, name, &var) != NC_NOERR ||
      nc_inq_var(ncid, var, nullptr, nullptr, &ndims, dims, nullptr) != NC_NOERR || ndims != 1 ||
      dims[0] != dim)
    return false;
  // Not empty: allocate has already refused a dimension of length zero, so v[0] exists.
  std::vector<double> v(n);
  if (nc_get_var_double(ncid, var, v.data()) != NC_NOERR)
    throw Failure{path + ": cannot read the coordinate variable " + name};
  // Taken from the first two values; a single value gives no spacing, so it gets a step of 1.
  const double step = n > 1 ? v[1] - v[0] : 1.0;
  // Each value is compared with its place counted from the first, not with its neighbour, so small
  // deviations cannot add up unnoticed. For 10, 14, 18 the step is 4, the value at k = 2 must be
  // 18, and the tolerance is 0.000004001.
  for (std::size_t k = 0; k < n; ++k)
    if (!std::isfinite(v[k]) ||
        std::fabs(v[k] - (v[0] + static_cast<double>(k) * step)) > 1e-6 * std::fabs(step) + 1e-9)
      throw Failure{path + ": the coordinate variable " + name +
                    " is not evenly spaced; give --image-lines and --image-pixels"};
  // Equal values give a step of 0 and pass the loop above, so they are stopped here together with
  // falling ones.
  if (!(step > 0.0))
    throw Failure{path + ": the coordinate variable " + name +
                  " does not increase; give --image-lines and --image-pixels"};
  axis = {v[0], step};
  return true;
}

// Returns false only when the NetCDF library cannot open the file, which lets read_image try GDAL.
// Once the file is open, an unsuitable variable or a failed read throws instead.
bool read_netcdf(const Options &o, const std::string &path, Image &img) {
  NcFile f;
  if (nc_open(path.c_str(), NC_NOWRITE, &f.id) != NC_NOERR) {
    // Keeps the destructor from closing an id that was never opened.
    f.id = -1;
    return false;
  }
  int var = -1;
  if (!o.variable.empty()) {
    if (nc_inq_varid(f.id, o.variable.c_str(), &var) != NC_NOERR)
      throw Failure{path + ": has no variable '" + o.variable + "'"};
  } else {
    // The only 2-D variable that is not latitude, longitude or status (the
    // navigation a grid file holds beside an image).
    int nvars;
    nc_inq_nvars(f.id, &nvars);
    std::vector<std::string> found;
    for (int v = 0; v < nvars; ++v) {
      char name[NC_MAX_NAME + 1];
      int ndims;
      nc_inq_varname(f.id, v, name);
      nc_inq_varndims(f.id, v, &ndims);
      const std::string n = name;
      // The coordinate names line and pixel are passed over too. Names are compared exactly,
      // including case.
      if (ndims == 2 && n != "latitude" && n != "longitude" && n != "status" && n != "line" &&
          n != "pixel") {
        found.push_back(n);
        // Holds the last match, which is the only one once the count below has been found to be 1.
        var = v;
      }
    }
    if (found.size() != 1) {
      std::string list;
      for (const std::string &n : found)
        list += (list.empty() ? "" : ", ") + n;
      throw Failure{path + (found.empty() ? ": has no 2-D image variable"
                                          : ": has several 2-D variables (" + list +
                                                "); choose one with --variable")};
    }
  }
  char name[NC_MAX_NAME + 1];
  nc_type type;
  int ndims, dims[NC_MAX_VAR_DIMS];
  // Asked before the number of dimensions is checked, so dims has room for the largest number a
  // variable can have.
  nc_inq_var(f.id, var, name, &type, &ndims, dims, nullptr);
  img.name = path + ":" + name;
  img.variable = name;
  for (const char *att : {"long_name", "standard_name", "units"}) {
    std::size_t len;
    nc_type t;
    // Only attributes stored as characters are carried over; one of the NetCDF string type is
    // skipped.
    if (nc_inq_att(f.id, var, att, &t, &len) == NC_NOERR && t == NC_CHAR) {
      std::string text(len, '\0');
      nc_get_att_text(f.id, var, att, text.data());
      // Going through c_str() cuts the text at its first NUL, so a terminator stored in the file
      // does not reach the output.
      img.attributes.emplace_back(att, text.c_str());
    }
  }
  // The samples are not unpacked; the two values only travel along to the output. An attribute
  // that is absent, is text or has several values leaves its optional empty.
  for (auto [att, target] :
       {std::pair{"scale_factor", &img.scale}, std::pair{"add_offset", &img.offset}}) {
    std::size_t len;
    nc_type t;
    double v;
    if (nc_inq_att(f.id, var, att, &t, &len) == NC_NOERR && len == 1 &&
        nc_get_att_double(f.id, var, att, &v) == NC_NOERR)
      *target = v;
  }
  if (ndims != 2)
    throw Failure{img.name + ": has " + std::to_string(ndims) +
                  " dimensions; an image has 2 (lines, pixels)"};
  SampleType st;
  if (!nc_sample_type(type, st))
    throw Failure{img.name + ": is not of a numeric type"};
  std::size_t lines, pixels;
  nc_inq_dimlen(f.id, dims[0], &lines);
  nc_inq_dimlen(f.id, dims[1], &pixels);
  void *data = allocate(img, lines, pixels, st);
  // nc_get_var delivers the variable's own type, which is why allocate was given the sample type
  // matching it.
  if (int s = nc_get_var(f.id, var, data); s != NC_NOERR)
    throw Failure{nc_message(img.name, s)};
  std::array<double, 2> axis;
  // The first dimension counts lines and the second pixels. Where an axis is found, its first
  // value and step replace the view's defaults.
  if (nc_axis(f.id, dims[0], path, axis)) {
    img.view.first_line = axis[0];
    img.view.line_step = axis[1];
  }
  if (nc_axis(f.id, dims[1], path, axis)) {
    img.view.first_pixel = axis[0];
    img.view.pixel_step = axis[1];
  }
  nc_type fill_type;
  std::size_t fill_len;
  // The value is copied as raw bytes, so it is used only if its type equals the variable's. That
  // also keeps 64-bit values exact, with no detour through double.
  if (nc_inq_att(f.id, var, "_FillValue", &fill_type, &fill_len) == NC_NOERR && fill_len == 1 &&
      fill_type == type) {
    nc_get_att(f.id, var, "_FillValue", img.view.fill);
    img.has_fill = true;
  }
  return true;
}

// ---- GDAL rasters ---------------------------------------------------------

void read_gdal(const Options &o, const std::string &path, Image &img) {
  img.name = path;
  GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
  if (!ds)
    throw Failure{path + ": cannot be read as a raster: " + gdal_reason()};
  struct Closer {
    GDALDatasetH ds;
    ~Closer() { GDALClose(ds); }
  } closer{ds};
  // GDAL numbers bands from 1, so the count is itself the last valid number.
  if (o.band > GDALGetRasterCount(ds))
    throw Failure{path + ": has " + std::to_string(GDALGetRasterCount(ds)) + " band(s), not " +
                  std::to_string(o.band)};
  GDALRasterBandH band = GDALGetRasterBand(ds, o.band);
  SampleType st;
  switch (GDALGetRasterDataType(band)) {
  case GDT_Byte: {
    // GDAL can mark signed bytes by this metadata item on a GDT_Byte band. The bytes read are the
    // same either way; only their meaning differs.
    const char *pt = GDALGetMetadataItem(band, "PIXELTYPE", "IMAGE_STRUCTURE");
    st = pt && std::strcmp(pt, "SIGNEDBYTE") == 0 ? SampleType::Int8 : SampleType::UInt8;
    break;
  }
  case GDT_Int16:
    st = SampleType::Int16;
    break;
  case GDT_UInt16:
    st = SampleType::UInt16;
    break;
  case GDT_Int32:
    st = SampleType::Int32;
    break;
  case GDT_UInt32:
    st = SampleType::UInt32;
    break;
  case GDT_Int64:
    st = SampleType::Int64;
    break;
  case GDT_UInt64:
    st = SampleType::UInt64;
    break;
  case GDT_Float32:
    st = SampleType::Float32;
    break;
  case GDT_Float64:
    st = SampleType::Float64;
    break;
  // Complex types end here, as does every other type without a case above.
  default:
    throw Failure{path + ": band " + std::to_string(o.band) + " is of type " +
                  GDALGetDataTypeName(GDALGetRasterDataType(band)) + ", not a real number type"};
  }
  const std::size_t lines = static_cast<std::size_t>(GDALGetRasterYSize(ds));
  const std::size_t pixels = static_cast<std::size_t>(GDALGetRasterXSize(ds));
  void *data = allocate(img, lines, pixels, st);
  const GDALDataType gt = GDALGetRasterDataType(band);
  // The buffer has the band's own type and the window's own size, so nothing is converted or
  // resampled. The two zero spacings ask for samples packed without gaps, as allocate sized them.
  if (GDALRasterIO(band, GF_Read, 0, 0, static_cast<int>(pixels), static_cast<int>(lines), data,
                   static_cast<int>(pixels), static_cast<int>(lines), gt, 0, 0) != CE_None)
    throw Failure{path + ": cannot read band " + std::to_string(o.band) + ": " + gdal_reason()};
  int has = 0;
  // 64-bit values have calls of their own because a double holds whole numbers exactly only up to
  // 2^53: 9007199254740993 would come back as 9007199254740992.
  if (st == SampleType::Int64) {
    const std::int64_t v = GDALGetRasterNoDataValueAsInt64(band, &has);
    if (has)
      std::memcpy(img.view.fill, &v, 8);
  } else if (st == SampleType::UInt64) {
    const std::uint64_t v = GDALGetRasterNoDataValueAsUInt64(band, &has);
    if (has)
      std::memcpy(img.view.fill, &v, 8);
  } else {
    const double v = GDALGetRasterNoDataValue(band, &has);
    if (has)
      set_fill(img.view, v);
  }
  img.has_fill = has != 0;
  int found = 0;
  const double scale = GDALGetRasterScale(band, &found);
  // A scale of 1, like an offset of 0 below, changes nothing and is left unset, so the output is
  // not marked as packed.
  if (found && scale != 1.0)
    img.scale = scale;
  const double offset = GDALGetRasterOffset(band, &found);
  if (found && offset != 0.0)
    img.offset = offset;
}

// Yields the samples, their place on the line/pixel grid and, if the source has one, the fill
// value. Without a disk mask, o.inputs must hold at least one path.
Image read_image(const Options &o) {
  Image img;
  if (o.disk_mask) {
    // One sample whose area is the instrument's whole scan range.
    const Axis lines = scan_lines(o.instrument), pixels = scan_pixels(o.instrument);
    static_cast<std::uint8_t *>(allocate(img, 1, 1, SampleType::UInt8))[0] = 255;
    // The sample sits at the middle of the range and its step is the number of lines. A range of 1
    // to 101 gives a centre of 51 and a step of 101, an area from 0.5 to 101.5.
    img.view.first_line = (lines.first + lines.last) / 2;
    img.view.line_step = lines.last - lines.first + 1;
    img.view.first_pixel = (pixels.first + pixels.last) / 2;
    img.view.pixel_step = pixels.last - pixels.first + 1;
    // Cells outside the scan range become 0, against 255 inside it. A value given with --fill
    // still replaces the 0 in run_remap.
    set_fill(img.view, 0.0);
    img.has_fill = true;
    img.name = "the disk mask";
    img.variable = "disk_mask";
    img.attributes = {{"long_name", "255 where the instrument sees the cell within its scan "
                                    "range, 0 where it does not"}};
    // Returns before the image-lines and image-pixels options are applied, so they do not move the
    // mask.
    return img;
  }
  const std::string &path = o.inputs[0];
  if (path == "-")
    throw Failure{"the image must be a file, not standard input"};
  struct stat st {};
  // Reports a missing file with the system's reason, before two libraries try to open it. It also
  // means that the input has to be a path in the file system.
  if (::stat(path.c_str(), &st) != 0)
    throw Failure{path + ": cannot be read: " + std::strerror(errno)};
  // The order decides which reader is used: a file the NetCDF library can open never reaches GDAL.
  if (!read_netcdf(o, path, img)) {
    if (!o.variable.empty())
      throw Failure{path + ": is not a NetCDF file, so --variable does not apply"};
    read_gdal(o, path, img);
  }
  // The option holds the first line and the step, and replaces what the file's coordinate variable
  // gave. The pixels are treated alike.
  if (o.image_lines) {
    img.view.first_line = (*o.image_lines)[0];
    img.view.line_step = (*o.image_lines)[1];
  }
  if (o.image_pixels) {
    img.view.first_pixel = (*o.image_pixels)[0];
    img.view.pixel_step = (*o.image_pixels)[1];
  }
  return img;
}

// ---- Output grid ----------------------------------------------------------

struct OutputGrid {
  std::unique_ptr<MapGrid> grid;
  // The same text goes to ProjGrid and into the output file, so the cells are computed in the CRS
  // that the file declares.
  std::string wkt;
  // In GDAL's order: left edge, cell width, 0, top edge, 0, negative cell height.
  double geotransform[6];
};

// Reads the CRS, settles the number of cells and the extent, then makes the grid and its
// geotransform. It needs o.extent, and o.resolution when o.shape is absent, because the optionals
// are dereferenced unchecked.
OutputGrid output_grid(const Options &o) {
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  struct Release {
    OGRSpatialReferenceH s;
    ~Release() { OSRDestroySpatialReference(s); }
  } release{srs};
  if (OSRSetFromUserInput(srs, o.crs.c_str()) != OGRERR_NONE)
    throw Failure{"--crs '" + o.crs +
                  "': not a coordinate reference system that PROJ knows: " + gdal_reason()};
  // Makes x the longitude or easting whatever axis order the CRS defines, in agreement with the
  // xmin to xmax extent.
  OSRSetAxisMappingStrategy(srs, OAMS_TRADITIONAL_GIS_ORDER);
  char *wkt = nullptr;
  const char *wkt_options[] = {"FORMAT=WKT2_2019", nullptr};
  if (OSRExportToWktEx(srs, &wkt, wkt_options) != OGRERR_NONE || !wkt)
    throw Failure{"--crs '" + o.crs + "': cannot be written as WKT: " + gdal_reason()};
  OutputGrid g;
  g.wkt = wkt;
  // GDAL allocated the text, so GDAL's own function frees it, after g.wkt has taken its copy.
  CPLFree(wkt);

  GridExtent e{(*o.extent)[0], (*o.extent)[1], (*o.extent)[2], (*o.extent)[3]};
  std::size_t rows, columns;
  if (o.shape) {
    rows = (*o.shape)[0];
    columns = (*o.shape)[1];
  } else {
    const double rx = (*o.resolution)[0], ry = (*o.resolution)[1];
    // The small subtraction absorbs rounding in the division: a quotient of 100.0000000001 gives
    // 100 columns rather than 101, while 100.25 still gives 101.
    const double nx = std::ceil((e.xmax - e.xmin) / rx - 1e-9);
    const double ny = std::ceil((e.ymax - e.ymin) / ry - 1e-9);
    // Written as a negation so that a quotient that is not a number fails as well.
    if (!(nx <= MAX_GRID_SIDE && ny <= MAX_GRID_SIDE))
      throw Failure{"the output grid would have " + std::to_string(ny) + " x " +
                    std::to_string(nx) + " cells; at most " + std::to_string(MAX_GRID_SIDE) +
                    " a side"};
    // An extent narrower than one cell, or of no width, still gets one column.
    columns = static_cast<std::size_t>(std::max(1.0, nx));
    rows = static_cast<std::size_t>(std::max(1.0, ny));
    // The extent grows to whole cells while its left and top edges stay put. With x and y from 0
    // to 10 and a resolution of 3, there are 4 columns and 4 rows, xmax becomes 12 and ymin
    // becomes -2.
    e.xmax = e.xmin + static_cast<double>(columns) * rx;
    e.ymin = e.ymax - static_cast<double>(rows) * ry;
  }
  // The plain latitude/longitude grid natively; others through PROJ.
  OGRSpatialReferenceH wgs84 = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(wgs84, 4326);
  // Both systems need the same axis order, since OSRIsSame can otherwise tell them apart by that
  // alone.
  OSRSetAxisMappingStrategy(wgs84, OAMS_TRADITIONAL_GIS_ORDER);
  const bool latlon = OSRIsSame(srs, wgs84) != 0;
  OSRDestroySpatialReference(wgs84);
  try {
    if (latlon) {
      g.grid = std::make_unique<LatLonGrid>(e, rows, columns);
    } else {
#ifdef GEONAV_HAVE_PROJ
      g.grid = std::make_unique<ProjGrid>(g.wkt, e, rows, columns);
#else
      throw Failure{"--crs '" + o.crs + "': this geonav was built without PROJ (Debian " +
                    "libproj-dev), so only EPSG:4326 grids are made"};
#endif
    }
  } catch (const RemapError &err) {
    throw Failure{err.what()};
  }
  // Worked out from the final extent, so it holds for a given shape as well as for a resolution.
  const double dx = (e.xmax - e.xmin) / static_cast<double>(columns);
  const double dy = (e.ymax - e.ymin) / static_cast<double>(rows);
  // Row 0 lies at the top, hence the negative height: 4 rows from 10 down to -2 are stored as -3.
  const double gt[6] = {e.xmin, dx, 0.0, e.ymax, 0.0, -dy};
  std::copy(gt, gt + 6, g.geotransform);
  return g;
}

// ---- Writing --------------------------------------------------------------

GDALDataType gdal_type(SampleType t) {
  switch (t) {
  // Both byte types share one GDAL type; write_output adds a PIXELTYPE option for the signed one.
  case SampleType::Int8:
  case SampleType::UInt8:
    return GDT_Byte;
  case SampleType::Int16:
    return GDT_Int16;
  case SampleType::UInt16:
    return GDT_UInt16;
  case SampleType::Int32:
    return GDT_Int32;
  case SampleType::UInt32:
    return GDT_UInt32;
  case SampleType::Int64:
    return GDT_Int64;
  case SampleType::UInt64:
    return GDT_UInt64;
  case SampleType::Float32:
    return GDT_Float32;
  case SampleType::Float64:
    return GDT_Float64;
  }
  return GDT_Unknown;
}

// An explicit format wins over the file name. The result serves as a GDAL driver name and is
// compared with literals in write_output, so the spelling matters.
std::string format_of(const Options &o) {
  if (!o.output_format.empty())
    return o.output_format;
  const std::string &p = o.output_path;
  auto ends = [&](const char *s) {
    const std::size_t n = std::strlen(s);
    if (p.size() < n)
      return false;
    // Only the name is lowered, so s must be in lower case: "MAP.TIF" matches ".tif". The cast is
    // needed because tolower is undefined for negative char values.
    for (std::size_t k = 0; k < n; ++k)
      if (std::tolower(static_cast<unsigned char>(p[p.size() - n + k])) != s[k])
        return false;
    return true;
  };
  if (ends(".tif") || ends(".tiff"))
    return "GTiff";
  if (ends(".nc") || ends(".nc4"))
    return "netCDF";
  if (ends(".png"))
    return "PNG";
  throw Failure{o.output_path + ": the output format does not follow from the name (.tif, .nc or "
                                ".png); give --output-format"};
}

void set_nodata(GDALRasterBandH band, const SourceImage &img) {
  CPLErr e;
  // Counterpart of the reading in read_gdal: 64-bit fill values are taken from their bytes so that
  // they do not lose digits in a double.
  if (img.type == SampleType::Int64) {
    std::int64_t v;
    std::memcpy(&v, img.fill, 8);
    e = GDALSetRasterNoDataValueAsInt64(band, v);
  } else if (img.type == SampleType::UInt64) {
    std::uint64_t v;
    std::memcpy(&v, img.fill, 8);
    e = GDALSetRasterNoDataValueAsUInt64(band, v);
  } else {
    e = GDALSetRasterNoDataValue(band, fill_value(img));
  }
  if (e != CE_None)
    throw Failure{"cannot set the no-data value: " + gdal_reason()};
}

// A progress line on standard error, written when the whole percentage
// changes: rows of the blocks before, plus the rows the remap of the current
// block reports.
struct Progress {
  bool on;
  std::size_t total;
  // write_output advances this after each block is written, because the remap counts its rows from
  // 0 again in every block.
  std::size_t before = 0;
  // No percentage equals -1, so the first update prints its line even at 0%.
  int shown = -1;
  void update(std::size_t done) {
    if (!on)
      return;
    // Truncated, not rounded, so 100% appears only when all rows are done: 199 of 200 rows show as
    // 99%.
    const int percent =
        static_cast<int>(100.0 * static_cast<double>(done) / static_cast<double>(total));
    if (percent == shown)
      return;
    shown = percent;
    // On a terminal the carriage return rewrites one line, and the newline comes only at the end.
    // Elsewhere each percentage becomes a line of its own.
    const bool tty = ::isatty(2) == 1;
    std::fprintf(stderr, "%sgeonav remap: %3d%% of %zu rows%s", tty ? "\r" : "", percent, total,
                 tty && done < total ? "" : "\n");
  }
  // Callback for the remap. The second count is ignored, since total already covers the whole
  // grid; user must point to a Progress that outlives the call.
  static void report(std::size_t done, std::size_t, void *user) {
    auto *self = static_cast<Progress *>(user);
    self->update(self->before + done);
  }
};

// GDAL names the variable of a file it creates Band1: it gets the image's
// name and attributes here, and the file the command line in its history.
void name_netcdf_variable(const Options &o, const Image &img, const std::string &path,
                          const TimelineNavigator *tl) {
  NcFile f;
  // Failures name the final output path, although the file opened here is the temporary one.
  auto check = [&](int status) {
    if (status != NC_NOERR)
      throw Failure{nc_message(o.output_path, status)};
  };
  check(nc_open(path.c_str(), NC_WRITE, &f.id));
  int var;
  check(nc_inq_varid(f.id, "Band1", &var));
  // Renaming to a longer name and adding attributes need define mode, which nc_enddef ends below.
  check(nc_redef(f.id));
  // Renaming a variable to the name it already has would fail because the name is in use.
  if (img.variable != "Band1")
    check(nc_rename_var(f.id, var, img.variable.c_str()));
  // Removes the text GDAL may have written, so an image without a long_name does not inherit it.
  // The status is ignored because the attribute need not exist.
  nc_del_att(f.id, var, "long_name");
  for (const auto &[key, value] : img.attributes)
    check(nc_put_att_text(f.id, var, key.c_str(), value.size(), value.c_str()));
  // GDAL writes the packing it was given as scale_factor and add_offset;
  // whatever it wrote, the image's own values are set.
  if (img.scale)
    check(nc_put_att_double(f.id, var, "scale_factor", NC_DOUBLE, 1, &*img.scale));
  if (img.offset)
    check(nc_put_att_double(f.id, var, "add_offset", NC_DOUBLE, 1, &*img.offset));
  std::string history = "geonav";
  for (const std::string &a : o.command_line)
    history += " " + a;
  check(nc_put_att_text(f.id, NC_GLOBAL, "history", history.size(), history.c_str()));
  // The length leaves out the last character of the version text.
  check(nc_put_att_text(f.id, NC_GLOBAL, "source", version_text().size() - 1,
                        version_text().c_str()));
  // the scan timeline the cells were navigated on, as the grid product names it
  if (tl != nullptr) {
    const std::string d = tl->timeline().description();
    check(nc_put_att_text(f.id, NC_GLOBAL, "timeline", d.size(), d.c_str()));
    if (!o.line_times_path.empty())
      check(nc_put_att_text(f.id, NC_GLOBAL, "timeline_file", o.line_times_path.size(),
                            o.line_times_path.c_str()));
  }
  check(nc_enddef(f.id));
  // The id is taken from f before closing, so a failed close is reported through check and the
  // destructor does not close the file a second time.
  const int id = f.id;
  f.id = -1;
  check(nc_close(id));
}

// Remaps block after block of rows into the file (or, for a PNG, into a
// picture in memory that is then copied out); returns the cells seen.
std::size_t write_output(const Options &o, const Model &m, const TimelineNavigator *tl,
                         const Image &img, const OutputGrid &g, const std::string &temporary,
                         const std::string &format) {
  const MapGrid &grid = *g.grid;
  const std::size_t rows = grid.rows(), columns = grid.columns();
  const std::size_t size = sample_size(img.view.type);
  const GDALDataType type = gdal_type(img.view.type);
  const bool png = format == "PNG";
  if (png && img.view.type != SampleType::UInt8 && img.view.type != SampleType::UInt16)
    throw Failure{"a PNG picture holds 8- or 16-bit unsigned samples, not " +
                  std::string(sample_type_name(img.view.type)) +
                  "; write a GeoTIFF or NetCDF file"};
  if (png && rows * columns > MAX_PNG_CELLS)
    throw Failure{"a PNG picture is made whole in memory; " + std::to_string(rows * columns) +
                  " cells are more than " + std::to_string(MAX_PNG_CELLS) +
                  "; write a GeoTIFF instead"};
  // GDAL takes sizes and offsets as int; the casts below rely on this test.
  if (rows > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
      columns > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    throw Failure{"the output grid is too large for GDAL"};

  // GDAL's PNG driver can only copy a finished dataset, so the picture is first built with the
  // in-memory driver.
  GDALDriverH driver = GDALGetDriverByName(png ? "MEM" : format.c_str());
  if (!driver)
    throw Failure{"GDAL has no " + format + " driver"};
  char **options = nullptr;
  if (format == "GTiff") {
    options = CSLSetNameValue(options, "TILED", "YES");
    options = CSLSetNameValue(options, "COMPRESS", "DEFLATE");
    // The compressed size is not known in advance, and a classic TIFF cannot exceed 4 GB; this
    // lets GDAL choose BigTIFF when the file might grow past that.
    options = CSLSetNameValue(options, "BIGTIFF", "IF_SAFER");
  } else if (format == "netCDF") {
    options = CSLSetNameValue(options, "FORMAT", "NC4");
    options = CSLSetNameValue(options, "COMPRESS", "DEFLATE");
  }
  if (img.view.type == SampleType::Int8)
    options = CSLSetNameValue(options, "PIXELTYPE", "SIGNEDBYTE");
  GDALDatasetH ds = GDALCreate(driver, png ? "" : temporary.c_str(), static_cast<int>(columns),
                               static_cast<int>(rows), 1, type, options);
  // Freed before ds is tested, so the list is not leaked when creation fails.
  CSLDestroy(options);
  if (!ds)
    throw Failure{o.output_path + ": cannot create: " + gdal_reason()};
  struct Closer {
    GDALDatasetH ds;
    ~Closer() {
      if (ds)
        GDALClose(ds);
    }
  } closer{ds};
  GDALSetGeoTransform(ds, const_cast<double *>(g.geotransform));
  if (GDALSetProjection(ds, g.wkt.c_str()) != CE_None)
    throw Failure{o.output_path + ": cannot store the CRS: " + gdal_reason()};
  GDALRasterBandH band = GDALGetRasterBand(ds, 1);
  // run_remap has settled view.fill by now, and it is declared before the first row is written.
  set_nodata(band, img.view);
  GDALSetDescription(band, img.variable.c_str());
  if (!png && (img.scale || img.offset)) {
    // If the image has only one of the two values, the other is stored as its neutral value, 1 or
    // 0.
    GDALSetRasterScale(band, img.scale.value_or(1.0));
    GDALSetRasterOffset(band, img.offset.value_or(0.0));
  }

  // one model, or each cell with the model of the swath that saw it
  std::optional<ModelInverse> single;
  // Exactly one of the two optionals is filled, and nav below refers to the object inside it, so
  // both must live until the last block is done.
  std::optional<TimelineInverse> scanned;
  try {
    if (tl != nullptr)
      scanned.emplace(*tl, o.instrument, o.flip);
    else
      single.emplace(m, o.instrument, o.flip);
  } catch (const RemapError &e) {
    throw Failure{e.what()};
  }
  const InverseNavigator &nav = scanned ? static_cast<const InverseNavigator &>(*scanned) : *single;
  BulkOptions bulk = bulk_options(o);
  Progress progress{o.progress.value_or(::isatty(2) == 1), rows};
  if (progress.on) {
    bulk.progress = &Progress::report;
    bulk.user = &progress;
  }
  // Blocks of whole rows, a multiple of the GeoTIFF's 256-row tiles when
  // they fit.
  std::size_t block_rows = std::max<std::size_t>(1, BLOCK_BYTES / (columns * size));
  if (block_rows > 256)
    block_rows -= block_rows % 256;
  block_rows = std::min(block_rows, rows);
  std::vector<unsigned char> block(block_rows * columns * size);
  std::size_t seen = 0;
  progress.update(0);
  for (std::size_t r = 0; r < rows; r += block_rows) {
    // The last block may be shorter: 1000 rows in blocks of 256 end with one of 232.
    const std::size_t n = std::min(block_rows, rows - r);
    RemapStats s;
    try {
      // The window starts at row r and spans all columns, while the result starts at the beginning
      // of block, which is reused each time.
      s = remap(img.view, nav, grid,
                {o.bilinear ? RemapMethod::Bilinear : RemapMethod::Nearest, false}, block.data(),
                {r, 0, n, columns}, bulk);
    } catch (const RemapError &e) {
      throw Failure{img.name + ": " + e.what()};
    }
    seen += s.seen;
    if (GDALRasterIO(band, GF_Write, 0, static_cast<int>(r), static_cast<int>(columns),
                     static_cast<int>(n), block.data(), static_cast<int>(columns),
                     static_cast<int>(n), type, 0, 0) != CE_None)
      throw Failure{o.output_path + ": cannot write: " + gdal_reason()};
    progress.before = r + n;
  }
  // An output of nothing but fill is treated as a failure. It is thrown before the commit in
  // run_remap.
  if (seen == 0)
    throw Failure{"the instrument sees no cell of the output grid: its extent lies off the "
                  "earth's disk as the instrument sees it"};
  if (png) {
    GDALDriverH png_driver = GDALGetDriverByName("PNG");
    if (!png_driver)
      throw Failure{"GDAL has no PNG driver"};
    GDALDatasetH out =
        GDALCreateCopy(png_driver, temporary.c_str(), ds, FALSE, nullptr, nullptr, nullptr);
    if (!out)
      throw Failure{o.output_path + ": cannot write: " + gdal_reason()};
    GDALClose(out);
  }
  // Disarms the closer first, so the failure thrown below does not close the dataset twice.
  closer.ds = nullptr;
  // Data may still be flushed while closing, and an error there shows only in GDAL's error state.
  // Clearing that state first keeps an earlier message from being taken for a failed close.
  CPLErrorReset();
  GDALClose(ds);
  if (CPLGetLastErrorType() >= CE_Failure)
    throw Failure{o.output_path + ": cannot write: " + gdal_reason()};
  // Has to follow GDALClose, because the file is opened again here through the NetCDF library.
  if (format == "netCDF")
    name_netcdf_variable(o, img, temporary, tl);
  return seen;
}

// Compares device and inode, so links and different spellings of one path are recognised. If
// either file does not exist the answer is false, the usual case for a new output.
bool same_file(const std::string &a, const std::string &b) {
  struct stat x {
  }, y{};
  return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
         x.st_ino == y.st_ino;
}

} // namespace

// Runs the steps in order, from format and name checks through image, fill value and grid to
// writing and commit. Returns 0, or 2 after printing the message of a caught failure.
int run_remap(const Options &o, const Model &m, const TimelineNavigator *tl) {
  // GDAL's messages become ours; no side files (.aux.xml) beside the
  // temporary one.
  CPLSetErrorHandler(CPLQuietErrorHandler);
  CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
  GDALAllRegister();
  try {
    // Settled before the image is read, so an unusable output name fails at once.
    const std::string format = format_of(o);
    if (!o.builtin_record && same_file(o.output_path, o.record_path))
      throw Failure{o.output_path + ": is the record file; choose another name for the output"};
    if (!o.disk_mask && same_file(o.output_path, o.inputs[0]))
      throw Failure{o.output_path + ": is the image; choose another name for the output"};
    Image img = read_image(o);
    // The --fill option comes first, then the image's own value, then NaN for floating-point
    // samples. Integer types have no NaN, so without either value they are refused.
    if (o.fill) {
      try {
        set_fill(img.view, *o.fill);
      } catch (const RemapError &e) {
        throw Failure{img.name + ": --fill: " + e.what()};
      }
    } else if (!img.has_fill) {
      if (img.view.type != SampleType::Float32 && img.view.type != SampleType::Float64)
        throw Failure{img.name + ": the image has no fill value; give one with --fill"};
      set_fill(img.view, std::numeric_limits<double>::quiet_NaN());
    }
    const OutputGrid grid = output_grid(o);
    OutputFile file(o.output_path, o.disk_mask ? "" : o.inputs[0]);
    // GDAL opens the file by its name itself.
    ::close(file.release());
    write_output(o, m, tl, img, grid, file.temporary_path(), format);
    // Reached only when write_output has closed the file and finished its NetCDF attributes; a
    // failure before this point skips it.
    file.commit();
  } catch (const Failure &f) {
    std::fprintf(stderr, "geonav: %s\n", f.message.c_str());
    return 2;
  } catch (const FileError &e) {
    std::fprintf(stderr, "geonav: %s\n", e.what());
    return 2;
  } catch (const std::bad_alloc &) {
    std::fprintf(stderr, "geonav: not enough memory for the image\n");
    return 2;
  }
  return 0;
}

} // namespace geonav::cli
