"""The xarray form of a grid navigation, and its NetCDF file. xarray is
imported only when it is called.

The Dataset is made from the description of the grid product that the
command-line tool's NetCDF writer uses too: the same variables, dtypes,
attributes and flag meanings, and the same values bit for bit."""

import numpy as np

from . import _geonav

# Attributes that xarray keeps in a variable's encoding rather than its attrs.
_ENCODING = ("_FillValue", "coordinates")


def _record_name(navigator):
    from . import sample_record

    if np.array_equal(navigator.record, sample_record()):
        return "built-in record"
    return "record words given to the Navigator"


def _history(what):
    return f"geonav Python package: {what}"


def _grid_axes(lines, pixels):
    lines = np.asarray(lines)
    pixels = np.asarray(pixels)
    if lines.ndim != 1 or pixels.ndim != 1:
        raise ValueError(
            f"grid_dataset takes 1-D lines and pixels, not shapes {lines.shape} and {pixels.shape}"
        )
    for a, name in ((lines, "lines"), (pixels, "pixels")):
        if a.dtype.kind not in "iuf":
            raise TypeError(f"{name} must be real numbers, not an array of dtype {a.dtype}")
    return lines, pixels


def grid_schema(navigator, *, instrument=1, flip=1, record=None, history="", timeline=""):
    """The description of the image grid's product for NAVIGATOR: a dict with
    ``dims``, ``variables`` (each a dict of name, dtype, dims, role, attrs)
    and the global ``attrs``, as the tool's NetCDF writer uses it. With
    TIMELINE (a scan timeline's description) the lines have their scan times
    and the timeline stands for the single time."""
    return _geonav.grid_schema(
        navigator._model, False, instrument, flip,
        _record_name(navigator) if record is None else str(record), history, timeline,
    )


def grid_dataset(navigator, lines, pixels, *, instrument=1, flip=1, timeline=None, **options):
    """See :meth:`geonav.Navigator.grid_dataset`; with TIMELINE (a
    TimelineNavigator, whose grid NAVIGATOR then is) each line's scan time
    too."""
    try:
        import xarray as xr
    except ImportError as e:
        raise ImportError("Navigator.grid_dataset needs xarray, which is not installed") from e
    for key in ("raw", "return_status"):
        if key in options:
            raise TypeError(f"grid_dataset takes no option {key!r}")
    lines, pixels = _grid_axes(lines, pixels)
    lat, lon, istat = navigator.grid_lp_to_ll(
        lines, pixels, instrument=instrument, flip=flip, raw=True, return_status=True, **options
    )
    status = _geonav.grid_product_ll(lat, lon, istat)
    schema = grid_schema(
        navigator, instrument=instrument, flip=flip,
        history=_history("Navigator.grid_dataset"),
        timeline="" if timeline is None else timeline.description,
    )
    values = {"rows": lines, "columns": pixels, "first": lat, "second": lon, "status": status}
    if timeline is not None:
        values["scan_time"] = timeline.time_of(np.asarray(lines, np.float32))
    # stored as the tool stores it, so that to_netcdf writes the same file
    stored = {"zlib": True, "shuffle": True, "complevel": _geonav.GRID_DEFLATE_LEVEL,
              "chunksizes": _geonav.grid_chunk(lines.size, pixels.size)}
    data_vars, coords, encodings = {}, {}, {}
    for v in schema["variables"]:
        attrs = {k: a for k, a in v["attrs"].items() if k not in _ENCODING}
        # no fill value where the product has none (xarray would add NaN)
        encodings[v["name"]] = {"_FillValue": None}
        if len(v["dims"]) == 2:
            encodings[v["name"]].update(stored)
        encodings[v["name"]].update({k: a for k, a in v["attrs"].items() if k in _ENCODING})
        var = (v["dims"], np.asarray(values[v["role"]], v["dtype"]), attrs)
        (coords if v["role"] in ("rows", "columns", "scan_time") else data_vars)[v["name"]] = var
    ds = xr.Dataset(data_vars, coords=coords, attrs=schema["attrs"])
    for name, encoding in encodings.items():
        ds[name].encoding.update(encoding)
    return ds


def write_grid_netcdf(navigator, path, lines, pixels, *, instrument=1, flip=1, compression=True,
                      threads=0, exact=False, record=None):
    """Writes the grid_dataset of LINES x PIXELS to the NetCDF-4 file PATH
    through the tool's writer: the same file as ``geonav grid`` writes (its
    chunks navigated, compressed and written in parallel, memory bounded by
    the threads, not the grid), under a temporary name until it is complete.
    Raises OSError naming the file and the cause when it cannot be written."""
    import os

    from ._navigator import _flip, _instrument, _threads

    if not _geonav.HAS_GRID_WRITER:
        raise ImportError("write_grid_netcdf needs the grid writer, which this geonav was built "
                          "without (libnetcdf-dev, libhdf5-dev and libdeflate-dev)")
    lines, pixels = _grid_axes(lines, pixels)
    _geonav.write_grid(
        navigator._model, os.fspath(path),
        np.ascontiguousarray(lines, np.float64), np.ascontiguousarray(pixels, np.float64),
        _instrument(instrument), _flip(flip), bool(compression), _threads(threads), bool(exact),
        _record_name(navigator) if record is None else str(record),
        _history("write_grid_netcdf"),
    )
