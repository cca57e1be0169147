"""One grid product from every front end: the tool's NetCDF file, the
xarray Dataset of Navigator.grid_dataset (and its to_netcdf file) and the file
of Navigator.write_grid_netcdf carry the same variables, dtypes, attributes
and values, bit for bit."""
import os
import sys
import pathlib
import subprocess

import numpy as np
import pytest

import geonav

xr = pytest.importorskip("xarray", reason="xarray (python3-xarray) is not installed")
netCDF4 = pytest.importorskip("netCDF4", reason="netCDF4 (python3-netcdf4) is not installed")

BUILD = pathlib.Path(os.environ.get("GEONAV_BUILD_DIR", "."))
TOOL = BUILD / "geonav"
needs_writer = pytest.mark.skipif(
    not geonav._geonav.HAS_GRID_WRITER, reason="geonav was built without its grid writer")

# A grid across instrument 2's disk and beyond it, fractional lines and
# pixels that are exact in float32: the tool's FIRST,LAST,STEP and the arrays
# given to Python hold the same values.
INSTRUMENT, FLIP = 2, -1
LINES = np.arange(1.5, 1578.0, 37.25)
PIXELS = np.arange(2.0, 1754.0, 41.5)


def _file_product(path):
    """{variable: (dtype, dims, attrs, values)} and the global attributes of a
    NetCDF file, as netCDF4 reads them without decoding."""
    with netCDF4.Dataset(path) as f:
        f.set_auto_maskandscale(False)
        variables = {
            name: (v.dtype, v.dimensions, {k: v.getncattr(k) for k in v.ncattrs()}, v[...])
            for name, v in f.variables.items()
        }
        return variables, {k: f.getncattr(k) for k in f.ncattrs()}


def _dataset_product(ds):
    """The same of an xarray Dataset, with the attributes that xarray keeps in
    the encoding."""
    variables = {}
    for name in ds.variables:
        v = ds[name]
        attrs = dict(v.attrs)
        attrs.update({k: e for k, e in v.encoding.items()
                      if k in ("_FillValue", "coordinates") and e is not None})
        variables[name] = (v.dtype, v.dims, attrs, v.values)
    return variables, dict(ds.attrs)


def _same_value(a, b):
    a, b = np.asarray(a), np.asarray(b)
    if a.dtype != b.dtype or a.shape != b.shape:
        return False
    if a.dtype.kind in "US":
        return bool(np.all(a == b))
    return a.tobytes() == b.tobytes()  # NaN for NaN, bit for bit


def _assert_same_attrs(got, want, where):
    assert list(got) == list(want) or set(got) == set(want), (where, list(got), list(want))
    for k in want:
        assert _same_value(got[k], want[k]), (where, k, got[k], want[k])


def _assert_same_product(got, want):
    (gv, ga), (wv, wa) = got[:2], want[:2]
    assert set(gv) == set(wv)
    for name, (dtype, dims, attrs, values) in wv.items():
        g_dtype, g_dims, g_attrs, g_values = gv[name]
        assert (g_dtype, tuple(g_dims)) == (dtype, tuple(dims)), name
        _assert_same_attrs(g_attrs, attrs, name)
        assert _same_value(g_values, values), name
    ga = {k: v for k, v in ga.items() if k != "history"}
    wa = {k: v for k, v in wa.items() if k != "history"}
    _assert_same_attrs(ga, wa, "global attributes")


@pytest.fixture(scope="module")
def tool_product(tmp_path_factory):
    if not TOOL.exists():
        pytest.skip("the geonav tool is not built")
    path = tmp_path_factory.mktemp("grid") / "tool.nc"
    out = subprocess.run(
        [str(TOOL), "grid", "--builtin-record", "--instrument", str(INSTRUMENT), "--flip",
         str(FLIP), "--lines", f"{LINES[0]},{LINES[-1]},37.25", "--pixels",
         f"{PIXELS[0]},{PIXELS[-1]},41.5", "-o", str(path)],
        capture_output=True, text=True, timeout=120)
    if "built without NetCDF" in out.stderr:
        pytest.skip("geonav was built without its grid output")
    assert out.returncode == 0, out.stderr
    variables, attrs = _file_product(path)
    assert variables["line"][3].size == LINES.size
    return variables, attrs, path


def test_dataset_is_the_tools_product(nav, tool_product):
    ds = nav.grid_dataset(LINES, PIXELS, instrument=INSTRUMENT, flip=FLIP, threads=2)
    _assert_same_product(_dataset_product(ds), tool_product)
    variables, attrs, _ = tool_product
    status = variables["status"][3]
    assert 0 < status.sum() < status.size
    assert variables["latitude"][0] == np.float32 and status.dtype == np.int8
    assert attrs["Conventions"] == "CF-1.8"
    assert variables["status"][2]["coordinates"] == "latitude longitude"
    assert (variables["line"][2]["axis"], variables["pixel"][2]["axis"]) == ("Y", "X")


def _storage(path):
    with netCDF4.Dataset(path) as f:
        return {name: (v.filters(), v.chunking()) for name, v in f.variables.items()
                if v.ndim == 2}


def test_dataset_written_by_xarray_is_the_tools_product(nav, tool_product, tmp_path):
    ds = nav.grid_dataset(LINES, PIXELS, instrument=INSTRUMENT, flip=FLIP)
    ds.to_netcdf(tmp_path / "xarray.nc")
    _assert_same_product(_file_product(tmp_path / "xarray.nc"), tool_product)
    # stored alike: the same filters and chunks
    assert _storage(tmp_path / "xarray.nc") == _storage(tool_product[2])


@needs_writer
def test_write_grid_netcdf_is_the_tools_file(nav, tool_product, tmp_path):
    path = tmp_path / "python.nc"
    path.write_text("what was there before\n")
    nav.write_grid_netcdf(path, LINES, PIXELS, instrument=INSTRUMENT, flip=FLIP, threads=3)
    _assert_same_product(_file_product(path), tool_product)
    with netCDF4.Dataset(path) as f:
        assert f["latitude"].filters()["zlib"] and f["latitude"].filters()["shuffle"]
    nav.write_grid_netcdf(path, LINES, PIXELS, instrument=INSTRUMENT, flip=FLIP,
                          compression=False)
    _assert_same_product(_file_product(path), tool_product)
    with netCDF4.Dataset(path) as f:
        assert not f["latitude"].filters()["zlib"]


@needs_writer
def test_write_grid_netcdf_errors(nav, tmp_path):
    with pytest.raises(OSError, match="/nonexistent/g.nc: cannot create: No such file"):
        nav.write_grid_netcdf("/nonexistent/g.nc", LINES, PIXELS)
    with pytest.raises(ValueError, match="1-D lines and pixels"):
        nav.write_grid_netcdf(tmp_path / "g.nc", np.zeros((2, 2)), PIXELS)
    assert list(tmp_path.iterdir()) == []


# The file-size limit, with SIGXFSZ ignored, fails writes as a full disk
# does. A limit of -1 is one byte short of the whole file, written by one
# thread (whose chunks always come in the same order).
_FULL_DISK = """
import os, resource, signal, sys, numpy as np, geonav
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
path, small, compression, limit, threads = sys.argv[1:]
compression, limit, threads = compression == "1", int(limit), int(threads)
nav = geonav.Navigator.sample()
grid = dict(lines=np.arange(1, 1579.0), pixels=np.arange(1, 1755.0), instrument=2,
            compression=compression, threads=threads)
if limit < 0:
    nav.write_grid_netcdf(small, **grid)
    limit += os.path.getsize(small)
    os.remove(small)
resource.setrlimit(resource.RLIMIT_FSIZE, (limit, resource.RLIM_INFINITY))
try:
    nav.write_grid_netcdf(path, **grid)
except OSError as e:
    print(e)
resource.setrlimit(resource.RLIMIT_FSIZE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
nav.write_grid_netcdf(small, [1.0, 2.0], [3.0], instrument=2)
print("written")
"""


@needs_writer
@pytest.mark.parametrize("compression, limit, threads", [
    # while the file defined in memory (25 kB) is written
    (True, 0, 4), (True, 8 << 10, 4), (True, 16 << 10, 4), (False, 8 << 10, 4),
    # at the first chunks, while the chunks are written, at the last one
    (True, 32 << 10, 4), (True, 1 << 20, 4), (True, -1, 1), (False, 4 << 20, 4), (False, -1, 1),
])
def test_write_grid_netcdf_on_a_full_disk(tmp_path, compression, limit, threads):
    # OSError with the reason, the old file kept, no temporary file, and the
    # process goes on writing and ends cleanly: HDF5 is left with no file it
    # cannot close, whose tearing down at the interpreter's exit would crash.
    (tmp_path / "g.nc").write_text("what was there before\n")
    out = subprocess.run(
        [sys.executable, "-c", _FULL_DISK, str(tmp_path / "g.nc"), str(tmp_path / "small.nc"),
         str(int(compression)), str(limit), str(threads)],
        capture_output=True, text=True, env=os.environ, timeout=120)
    assert (out.returncode, out.stderr) == (0, "")
    assert out.stdout.splitlines() == [f"{tmp_path / 'g.nc'}: cannot write: File too large",
                                       "written"]
    assert (tmp_path / "g.nc").read_text() == "what was there before\n"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["g.nc", "small.nc"]
