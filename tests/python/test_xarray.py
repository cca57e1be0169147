"""The xarray Dataset of a grid, and importing the package without xarray
and Dask."""
import os
import subprocess
import sys

import numpy as np
import pytest


def test_grid_dataset_carries_cf_attributes(nav):
    xr = pytest.importorskip("xarray", reason="xarray (python3-xarray) is not installed")
    # instrument 2's disk and beyond
    line0, pixel0 = nav.ll_to_lp(0.0, nav.sublon, instrument=2, flip=-1)
    lines = line0 + np.linspace(-1500, 1500, 12)
    pixels = pixel0 + np.linspace(-3000, 3000, 9)
    ds = nav.grid_dataset(lines, pixels, instrument=2, flip=-1, threads=1)
    assert isinstance(ds, xr.Dataset)
    lat, lon, st = nav.grid_lp_to_ll(lines, pixels, instrument=2, flip=-1, raw=True,
                                     return_status=True)
    assert ds.latitude.dims == ("line", "pixel")
    # float32 degrees rounded once from the float32 radians (x86's long double)
    def degrees32(radians):
        d = np.float32(radians).astype(np.longdouble) * np.longdouble(57.29577951308232)
        return np.where(st == 0, d.astype(np.float32), np.float32(np.nan))
    assert ds.latitude.dtype == ds.longitude.dtype == np.float32
    assert ds.status.dtype == np.int8
    np.testing.assert_array_equal(ds.latitude.values, degrees32(lat))
    np.testing.assert_array_equal(ds.longitude.values, degrees32(lon))
    np.testing.assert_array_equal(ds.status.values, st)
    np.testing.assert_array_equal(ds.line.values, lines.astype(np.float32))
    assert 0 < st.sum() < st.size
    assert ds.latitude.attrs["standard_name"] == "latitude"
    assert ds.latitude.attrs["units"] == "degrees_north"
    assert ds.longitude.attrs["standard_name"] == "longitude"
    assert ds.longitude.attrs["units"] == "degrees_east"
    assert np.isnan(ds.latitude.encoding["_FillValue"])
    assert (ds.attrs["instrument"], ds.attrs["flip"], ds.attrs["imc"]) == (2, -1, 1)
    with pytest.raises(ValueError, match="1-D lines and pixels"):
        nav.grid_dataset(np.zeros((2, 2)), pixels)
    with pytest.raises(TypeError, match="no option 'raw'"):
        nav.grid_dataset(lines, pixels, raw=True)


def test_imports_and_navigates_without_xarray_and_dask():
    code = """
import sys
for name in ("xarray", "dask", "dask.array", "distributed", "pyresample"):
    sys.modules[name] = None  # as if not installed
import geonav
nav = geonav.Navigator.sample()
print(nav.lp_to_ll(3617.9241, 10267.1465)[0] > 49)
try:
    nav.grid_dataset([1.0], [2.0])
except ImportError as e:
    print(e)
"""
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         env=os.environ, timeout=120)
    assert out.returncode == 0, out.stderr
    assert out.stdout.splitlines() == [
        "True", "Navigator.grid_dataset needs xarray, which is not installed"]
