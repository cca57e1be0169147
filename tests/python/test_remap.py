"""Images onto maps: Navigator.remap and the tool's geonav remap. The files
the tool writes must read back (GDAL, xarray, pyproj) with the CRS, extent,
size, type and fill value asked for; the Python result must equal the tool's
cell for cell, whole or in Dask tiles; each nearest cell must hold the sample
that contains the line/pixel the navigator gives for the cell's centre."""
import os
import pathlib
import subprocess

import numpy as np
import pytest

import geonav

xr = pytest.importorskip("xarray", reason="xarray (python3-xarray) is not installed")
pyproj = pytest.importorskip("pyproj", reason="pyproj (python3-pyproj) is not installed")

GEONAV = pathlib.Path(os.environ.get("GEONAV_BUILD_DIR", "build")) / "geonav"

# Instrument 1 at every 8th line and pixel; each sample names its own row and
# column (row * 10000 + column), so the sample a cell took can be read back.
FIRST, STEP = 1.0, 8.0
LINES = np.arange(1.0, 15780.0, STEP, dtype=np.float32)
PIXELS = np.arange(1.0, 30681.0, STEP, dtype=np.float32)
FILL = -1


def index_image():
    r = np.arange(LINES.size, dtype=np.int32)[:, None]
    c = np.arange(PIXELS.size, dtype=np.int32)[None, :]
    return r * 10000 + c


def has_remap():
    if not GEONAV.exists():
        return False
    run = subprocess.run([str(GEONAV), "remap", "--help"], capture_output=True, text=True)
    return run.returncode == 0


needs_tool = pytest.mark.skipif(not has_remap(), reason="geonav remap is not built (libgdal-dev)")


@pytest.fixture(scope="module")
def image_file(tmp_path_factory):
    netCDF4 = pytest.importorskip("netCDF4", reason="netCDF4 (python3-netcdf4) is not installed")
    path = tmp_path_factory.mktemp("remap") / "index.nc"
    with netCDF4.Dataset(path, "w") as d:
        d.createDimension("line", LINES.size)
        d.createDimension("pixel", PIXELS.size)
        d.createVariable("line", "f4", ("line",))[:] = LINES
        d.createVariable("pixel", "f4", ("pixel",))[:] = PIXELS
        v = d.createVariable("index", "i4", ("line", "pixel"), fill_value=FILL)
        v.long_name = "row * 10000 + column of the sample"
        # a packing, which the output keeps as it is
        v.scale_factor = 0.01
        v.add_offset = 100.0
        v.set_auto_maskandscale(False)
        v[:] = index_image()
    return path


def run_tool(*args, check=True):
    run = subprocess.run([str(GEONAV), "remap", "--builtin-record", *map(str, args)],
                         capture_output=True, text=True)
    if check:
        assert run.returncode == 0, run.stderr
    return run


def check_nearest(nav, out, lat, lon):
    """Every cell: the fill value where the navigator does not see the centre
    or its line/pixel is off the image, else the sample containing it."""
    line, pixel = nav.ll_to_lp(lat, lon)
    i = (line - FIRST) / STEP
    j = (pixel - FIRST) / STEP
    inside = (i >= -0.5) & (i < LINES.size - 0.5) & (j >= -0.5) & (j < PIXELS.size - 0.5)
    assert (out[~inside] == FILL).all()
    r, c = out[inside] // 10000, out[inside] % 10000
    # contains, with the tie going to the larger number
    for k, n in ((i[inside], r), (j[inside], c)):
        assert ((k - n >= -0.5) & (k - n < 0.5)).all()
    return inside.mean()


# ---- the tool --------------------------------------------------------------


@needs_tool
def test_geotiff_has_the_crs_extent_size_type_and_fill(image_file, tmp_path):
    gdal = pytest.importorskip("osgeo.gdal", reason="python3-gdal is not installed")
    osr = pytest.importorskip("osgeo.osr")
    cases = [
        ("EPSG:4326", "-180,-80,-20,80", ["--resolution", "0.5"], (-180, 80, 0.5), (320, 320)),
        ("+proj=geos +h=35786023 +lon_0=-100 +sweep=x", "-5.5e6,-5.5e6,5.5e6,5.5e6",
         ["--shape", "110,220"], (-5.5e6, 5.5e6, 5e4), (110, 220)),
        ("EPSG:3857", "-2.0e7,-1.0e7,-0.2e7,1.0e7", ["--resolution", "1e5,2e5"],
         (-2e7, 1e7, 1e5), (100, 180)),
    ]
    for crs, extent, size, (x0, y0, dx), (rows, cols) in cases:
        out = tmp_path / "map.tif"
        run_tool(image_file, "--crs", crs, "--extent", extent, *size, "-o", out)
        ds = gdal.Open(str(out))
        assert (ds.RasterYSize, ds.RasterXSize) == (rows, cols), crs
        gt = ds.GetGeoTransform()
        assert gt[0] == pytest.approx(x0) and gt[3] == pytest.approx(y0)
        assert gt[1] == pytest.approx(dx) and gt[2] == 0 and gt[4] == 0
        want = osr.SpatialReference()
        want.SetFromUserInput(crs)
        # the same CRS, whatever the names GeoTIFF keeps for it
        got = pyproj.CRS(ds.GetProjection())
        assert got.equals(pyproj.CRS(want.ExportToWkt()), ignore_axis_order=True), crs
        band = ds.GetRasterBand(1)
        assert band.DataType == gdal.GDT_Int32 and band.GetNoDataValue() == FILL
        assert (band.GetScale(), band.GetOffset()) == (0.01, 100.0)
        a = band.ReadAsArray()
        assert (a == FILL).any() and (a != FILL).any()


@needs_tool
def test_netcdf_grid_mapping_reads_back_as_the_crs(image_file, tmp_path):
    for crs in ("+proj=ortho +lon_0=-100 +lat_0=20", "EPSG:4326", "EPSG:32614"):
        out = tmp_path / "map.nc"
        extent = "-170,-60,-30,60" if crs == "EPSG:4326" else "-3e6,-3e6,3e6,3e6"
        if crs == "EPSG:32614":
            extent = "-1e6,-2e6,1.5e6,4e6"
        run_tool(image_file, "--crs", crs, "--extent", extent, "--shape", "60,50", "-o", out)
        with xr.open_dataset(out, mask_and_scale=False) as d:
            v = d["index"]
            assert v.dtype == np.int32 and v.attrs["_FillValue"] == FILL
            assert v.shape == (60, 50)
            assert (v.attrs["scale_factor"], v.attrs["add_offset"]) == (0.01, 100.0)
            mapping = d[v.attrs["grid_mapping"]]
            back = pyproj.CRS.from_cf(mapping.attrs)
            assert back.equals(pyproj.CRS(crs), ignore_axis_order=True), (crs, back)
            assert "geonav remap" in d.attrs["history"]


@needs_tool
def test_python_remap_equals_the_tool_and_contains_the_navigated_line_pixel(
        image_file, tmp_path, nav):
    gdal = pytest.importorskip("osgeo.gdal", reason="python3-gdal is not installed")
    image = xr.open_dataset(image_file, mask_and_scale=False)["index"]
    for crs, extent, shape in [
        ("EPSG:4326", (-180.0, -75.0, -20.0, 75.0), (150, 160)),
        ("+proj=ortho +lon_0=-100 +lat_0=20", (-6.4e6, -6.4e6, 6.4e6, 6.4e6), (128, 128)),
    ]:
        out = tmp_path / "map.tif"
        run_tool(image_file, "--crs", crs, "--extent", ",".join(map(repr, extent)), "--shape",
                 f"{shape[0]},{shape[1]}", "-o", out)
        tool = gdal.Open(str(out)).ReadAsArray()
        got = nav.remap(image, (crs, extent, shape))
        assert got.dtype == np.int32 and got.encoding["_FillValue"] == FILL
        np.testing.assert_array_equal(got.values, tool)
        tiles = nav.remap(image, (crs, extent, shape), chunks=(40, 50))
        np.testing.assert_array_equal(tiles.compute().values, tool)
        # the cells' centres, located as the grid locates them
        xx, yy = np.meshgrid(got.x.values, got.y.values)
        t = pyproj.Transformer.from_crs(crs, "EPSG:4326", always_xy=True)
        lon, lat = t.transform(xx, yy)
        ok = np.isfinite(lon) & np.isfinite(lat)
        lon = np.where(ok, lon, 0.0)
        lat = np.where(ok, lat, 0.0)
        seen = check_nearest(nav, np.where(ok, got.values, FILL), lat, lon)
        assert 0.3 < seen < 1.0


@needs_tool
def test_a_gdal_raster_placed_by_its_lines_and_pixels(tmp_path, nav):
    gdal = pytest.importorskip("osgeo.gdal", reason="python3-gdal is not installed")
    # every 16th line and pixel from 3001 and 6001, uint16 with no-data 0
    image = (np.arange(700 * 1200, dtype=np.uint32).reshape(700, 1200) % 65000 + 1).astype(
        np.uint16)
    image[300:310, :] = 0
    src = tmp_path / "image.tif"
    ds = gdal.GetDriverByName("GTiff").Create(str(src), 1200, 700, 1, gdal.GDT_UInt16)
    ds.GetRasterBand(1).WriteArray(image)
    ds.GetRasterBand(1).SetNoDataValue(0)
    ds = None
    area = ("EPSG:4326", (-150.0, -50.0, -50.0, 50.0), (90, 110))
    for method in ("nearest", "bilinear"):
        out = tmp_path / f"{method}.tif"
        run_tool(src, "--image-lines", "3001,16", "--image-pixels", "6001,16", "--method", method,
                 "--extent", "-150,-50,-50,50", "--shape", "90,110", "--threads", "3", "-o", out)
        tool = gdal.Open(str(out)).ReadAsArray()
        got = nav.remap(image, area, method=method, lines=(3001, 16), pixels=(6001, 16), fill=0)
        assert tool.dtype == np.uint16
        np.testing.assert_array_equal(got.values, tool)
        assert (tool == 0).any() and (tool != 0).any()


def test_remap_onto_a_pyresample_area_and_its_cf_attributes(nav):
    geometry = pytest.importorskip("pyresample.geometry",
                                   reason="pyresample (python3-pyresample) is not installed")
    area = geometry.AreaDefinition("disk", "disk", "disk",
                                   "+proj=geos +h=35786023 +lon_0=-100 +sweep=x +ellps=WGS84",
                                   100, 80, (-5.5e6, -5.5e6, 5.5e6, 5.5e6))
    image = index_image()
    got = nav.remap(image, area, fill=FILL, lines=(FIRST, STEP), pixels=(FIRST, STEP))
    assert got.shape == area.shape and got.dims == ("y", "x")
    lons, lats = area.get_lonlats()
    ok = np.isfinite(lons)
    check_nearest(nav, np.where(ok, got.values, FILL), np.where(ok, lats, 0.0),
                  np.where(ok, lons, 0.0))
    np.testing.assert_allclose(got.x.values, area.projection_x_coords)
    np.testing.assert_allclose(got.y.values, area.projection_y_coords)
    ref = got.coords[got.attrs["grid_mapping"]]
    assert pyproj.CRS.from_cf(ref.attrs).equals(area.crs)
    assert got.x.attrs["standard_name"] == "projection_x_coordinate"

    # bilinear on a float image: a linear function of line and pixel comes
    # back exactly where all four neighbours are there
    lin = (LINES[:, None] * 2.0 + PIXELS[None, :] * 0.5).astype(np.float64)
    b = nav.remap(lin, area, method="bilinear", lines=(FIRST, STEP), pixels=(FIRST, STEP))
    line, pixel = nav.ll_to_lp(np.where(ok, lats, 0.0), np.where(ok, lons, 0.0))
    line = np.float32(line).astype(np.float64)
    pixel = np.float32(pixel).astype(np.float64)
    good = ~np.isnan(b.values)
    assert good.mean() > 0.5
    np.testing.assert_allclose(b.values[good], (line * 2.0 + pixel * 0.5)[good], rtol=1e-12)


@pytest.mark.parametrize(
    "area, options, message",
    [
        (("EPSG:999999", (0, 0, 1, 1), (2, 2)), {}, "PROJ does not know"),
        (("EPSG:4326", (40, -20, 120, 20), (20, 20)), {}, "sees no cell"),
        (("EPSG:4326", (-120, -95, -80, 0), (20, 20)), {}, "beyond -90 to 90"),
        (("EPSG:4326", (-120, 0, -80, 10), (0, 20)), {}, "no cells"),
        (("EPSG:4326", (-120, 0, -80, 10), (2, 2)), {"method": "cubic"}, "nearest"),
        (("EPSG:4326", (-120, 0, -80, 10), (2, 2)), {"fill": 0.5}, "not a value of int32"),
    ],
)
def test_remap_errors(nav, area, options, message):
    with pytest.raises(ValueError, match=message):
        nav.remap(index_image(), area, **{"fill": FILL, **options})


def test_integer_image_needs_a_fill_value(nav):
    with pytest.raises(ValueError, match="fill"):
        nav.remap(index_image(), ("EPSG:4326", (-120, 0, -80, 10), (2, 2)))


@needs_tool
def test_tool_errors_leave_files_as_they_were(image_file, tmp_path):
    out = tmp_path / "keep.tif"
    out.write_bytes(b"old")
    for args, message in [
        (["--crs", "EPSG:999999", "--extent", "0,0,1,1", "--shape", "2,2"], "EPSG:999999"),
        (["--extent", "40,-20,120,20", "--shape", "20,20"], "sees no cell"),
        (["--extent", "-120,0,-80,10", "--shape", "2,2", "--fill", "0.5"], "int32"),
    ]:
        run = run_tool(image_file, *args, "-o", out, check=False)
        assert run.returncode == 2 and message in run.stderr, run.stderr
        assert out.read_bytes() == b"old"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["keep.tif"]
    run = run_tool(image_file, "--extent", "-120,0,-80,10", "--shape", "2,2", "-o", image_file,
                   check=False)
    assert run.returncode == 2 and "is the image" in run.stderr


@needs_tool
@pytest.mark.parametrize(
    "args, message",
    [
        (["--shape", "2,2"], "extent is needed"),
        (["--extent", "0,0,1", "--shape", "2,2"], "XMIN,YMIN,XMAX,YMAX"),
        (["--extent", "1,0,0,1", "--shape", "2,2"], "XMIN < XMAX"),
        (["--extent", "0,0,1,1"], "either --resolution or --shape"),
        (["--extent", "0,0,1,1", "--shape", "2,2", "--resolution", "1"], "either --resolution"),
        (["--extent", "0,0,1,1", "--shape", "0,2"], "ROWS,COLUMNS"),
        (["--extent", "0,0,1,1", "--resolution", "-1"], "above 0"),
        (["--extent", "0,0,1,1", "--shape", "2,2", "--method", "cubic"], "nearest or bilinear"),
        (["--extent", "0,0,1,1", "--shape", "2,2", "--image-lines", "1,0"], "above 0"),
    ],
)
def test_tool_refuses_bad_grids(image_file, tmp_path, args, message):
    run = run_tool(image_file, *args, "-o", tmp_path / "x.tif", check=False)
    assert run.returncode == 2 and message in run.stderr, run.stderr
    assert not (tmp_path / "x.tif").exists()


# ---- on a scan timeline ----------------------------------------------------


@pytest.fixture(scope="module")
def alternating(tmp_path_factory):
    """Eight swaths of 2000 lines, half an hour apart in turn: across some
    boundaries the ground moved with the scan (seen twice), across the others
    against it (missed); and its timeline file."""
    t = geonav.SAMPLE_TIME
    timeline = geonav.TimelineNavigator(
        geonav.sample_record(), [1.0 + 2000.0 * k for k in range(8)],
        [t - 15.0 if k % 2 == 0 else t + 15.0 for k in range(8)], 16001.0, geonav.SAMPLE_EPOCH)
    path = tmp_path_factory.mktemp("timeline") / "alternating.txt"
    path.write_text(timeline.text)
    return timeline, path


# A band of the disk from north to south, 0.05 degrees a row, across the
# boundaries of the swaths.
BAND = ("EPSG:4326", (-110.0, -60.0, -90.0, 60.0), (2400, 10))


def tool_array(*args):
    gdal = pytest.importorskip("osgeo.gdal", reason="python3-gdal is not installed")
    run_tool(*args)
    return gdal.Open(str(args[args.index("-o") + 1])).ReadAsArray()


@needs_tool
def test_line_times_of_one_swath_change_nothing(image_file, tmp_path):
    one = tmp_path / "one.txt"
    one.write_text(f"instrument 1\nend 100000\n-100000 {geonav.SAMPLE_TIME!r}\n")
    for image, crs, extent, shape, method in [
        (image_file, "EPSG:4326", "-180,-75,-20,75", "150,160", "nearest"),
        (image_file, "+proj=ortho +lon_0=-100 +lat_0=20", "-6.4e6,-6.4e6,6.4e6,6.4e6", "128,128",
         "bilinear"),
        ("--disk-mask", "EPSG:4326", "-180,-80,-20,80", "160,160", "nearest"),
    ]:
        args = [image, "--crs", crs, "--extent", extent, "--shape", shape, "--method", method]
        single = tool_array(*args, "-o", tmp_path / "single.tif")
        scanned = tool_array(*args, "--line-times", one, "-o", tmp_path / "scanned.tif")
        np.testing.assert_array_equal(scanned, single)
        assert (single != single.flat[0]).any()


@needs_tool
def test_timeline_remap_equals_the_tool_and_takes_each_cell_from_its_swath(
        image_file, tmp_path, alternating, nav):
    timeline, path = alternating
    image = xr.open_dataset(image_file, mask_and_scale=False)["index"]
    crs, extent, shape = BAND
    args = [image_file, "--crs", crs, "--extent", ",".join(map(repr, extent)), "--shape",
            f"{shape[0]},{shape[1]}", "--line-times", path]
    tool = tool_array(*args, "-o", tmp_path / "map.tif")
    got = timeline.remap(image, BAND)
    assert got.attrs["timeline"] == timeline.description and "time" not in got.attrs
    np.testing.assert_array_equal(got.values, tool)
    np.testing.assert_array_equal(timeline.remap(image, BAND, chunks=(700, 4)).compute().values,
                                  tool)
    # each cell: the sample containing the timeline's line/pixel for its
    # centre, the fill value where no swath sees it consistently
    lon, lat = np.meshgrid(got.x.values, got.y.values)
    check_nearest(timeline, got.values, lat, lon)
    status = timeline.ll_to_lp(lat, lon, return_status=True)[2]
    assert (status == geonav._timeline.SEEN_TWICE).any()
    assert (status == geonav._timeline.NO_SWATH).any()
    assert (got.values != nav.remap(image, BAND).values).any()
    # the NetCDF file names the timeline
    run_tool(*args, "-o", tmp_path / "map.nc")
    with xr.open_dataset(tmp_path / "map.nc", mask_and_scale=False) as d:
        # rows as GDAL stores them, from the south up
        np.testing.assert_array_equal(d["index"].sortby("lat", ascending=False).values, tool)
        assert d.attrs["timeline"] == timeline.description
        assert d.attrs["timeline_file"] == str(path)
    # the constant-rate form and bilinear, flip -1
    rate = geonav.TimelineNavigator.constant_rate(
        geonav.sample_record(), geonav.SAMPLE_TIME - 13.0, 8, 0.013, geonav.SAMPLE_EPOCH,
        swaths=2000)
    tool = tool_array(image_file, "--crs", crs, "--extent", ",".join(map(repr, extent)),
                      "--shape", f"{shape[0]},{shape[1]}", "--method", "bilinear", "--flip", "-1",
                      "--scan-start", repr(geonav.SAMPLE_TIME - 13.0), "--swath-lines", "8",
                      "--swath-period", "0.013", "--swaths", "2000", "-o", tmp_path / "rate.tif")
    np.testing.assert_array_equal(
        rate.remap(image, BAND, method="bilinear", flip=-1, threads=3).values, tool)
    with pytest.raises(ValueError, match="instrument 2 is not the timeline's"):
        timeline.remap(image, BAND, instrument=2)
