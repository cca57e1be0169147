"""Images onto maps: Navigator.remap and TimelineNavigator.remap. pyproj,
xarray and dask are imported only when they are needed."""

import numbers

import numpy as np

from . import _geonav


def _crs_of(value):
    import pyproj

    try:
        return pyproj.CRS.from_user_input(value)
    except pyproj.exceptions.CRSError as e:
        raise ValueError(
            f"PROJ does not know the coordinate reference system {value!r}: {e}"
        ) from None


def _area(area):
    """(pyproj CRS, extent, (rows, columns)) of a pyresample AreaDefinition or
    of a (crs, extent, shape) triple."""
    if hasattr(area, "area_extent") and hasattr(area, "crs") and hasattr(area, "shape"):
        crs = _crs_of(area.crs)
        extent = area.area_extent
        shape = area.shape
    else:
        try:
            crs, extent, shape = area
        except (TypeError, ValueError):
            raise TypeError(
                "area must be a pyresample AreaDefinition or a (crs, extent, shape) triple, "
                f"not {area!r}"
            ) from None
        crs = _crs_of(crs)
    try:
        extent = tuple(float(v) for v in extent)
        shape = tuple(int(v) for v in shape)
    except (TypeError, ValueError):
        raise TypeError(
            "the area's extent must be 4 numbers (xmin, ymin, xmax, ymax) and its shape 2 "
            f"integers (rows, columns), not {extent!r} and {shape!r}"
        ) from None
    if len(extent) != 4 or len(shape) != 2:
        raise ValueError(
            "the area's extent must be (xmin, ymin, xmax, ymax) and its shape (rows, columns), "
            f"not {extent!r} and {shape!r}"
        )
    if min(shape) < 1:
        raise ValueError(f"the area has no cells: shape {shape}")
    return crs, extent, shape


def _axis(values, name):
    """(first, step) of an evenly spaced, increasing 1-D coordinate."""
    v = np.asarray(values, np.float64)
    step = float(v[1] - v[0]) if v.size > 1 else 1.0
    if not np.all(np.isfinite(v)) or step <= 0 or (
        v.size > 2 and not np.allclose(np.diff(v), step, rtol=1e-6, atol=1e-9)
    ):
        raise ValueError(
            f"the image's {name} coordinate is not evenly spaced and increasing; give "
            f"{name}s=(first, step)"
        )
    return float(v[0]), step


def _placement(value, name):
    if isinstance(value, numbers.Real):
        return float(value), 1.0
    try:
        first, step = value
        return float(first), float(step)
    except (TypeError, ValueError):
        raise TypeError(f"{name}s must be FIRST or (FIRST, STEP), not {value!r}") from None


def _image(image, lines, pixels, fill):
    """The numpy samples, (first line, line step, first pixel, pixel step), the
    fill value and the image's name."""
    first_line = first_pixel = (1.0, 1.0)
    name = None
    if hasattr(image, "dims") and hasattr(image, "coords"):  # an xarray DataArray
        if image.ndim != 2:
            raise ValueError(f"the image must have 2 dimensions (lines, pixels), not {image.dims}")
        dl, dp = image.dims
        if dl in image.coords:
            first_line = _axis(image[dl].values, "line")
        if dp in image.coords:
            first_pixel = _axis(image[dp].values, "pixel")
        if fill is None:
            # An undecoded variable keeps its _FillValue among its attributes;
            # a decoded one has NaN where it was (its encoding's value is the
            # file's, not the array's).
            fill = image.attrs.get("_FillValue")
        name = image.name
        data = image.values
    else:
        data = np.asarray(image)
    if data.ndim != 2:
        raise ValueError(f"the image must have 2 dimensions (lines, pixels), not {data.ndim}")
    if data.dtype.kind not in "iuf":
        raise TypeError(f"the image must hold real numbers, not dtype {data.dtype}")
    if lines is not None:
        first_line = _placement(lines, "line")
    if pixels is not None:
        first_pixel = _placement(pixels, "pixel")
    if fill is None:
        if data.dtype.kind != "f":
            raise ValueError(f"the {data.dtype} image has no fill value; give fill=")
        fill = np.nan
    if data.strides[1] != data.itemsize or data.strides[0] % data.itemsize or data.strides[0] < 0:
        data = np.ascontiguousarray(data)
    if not data.dtype.isnative:
        data = data.astype(data.dtype.newbyteorder("="))
    return data, (*first_line, *first_pixel), float(fill), name


def _centres(lo, hi, n):
    return lo + (np.arange(n, dtype=np.float64) + 0.5) * ((hi - lo) / n)


def remap(navigator, image, area, *, method="nearest", lines=None, pixels=None, fill=None,
          instrument=1, flip=1, threads=0, progress=None, exact=False, chunks=None):
    """See :meth:`geonav.Navigator.remap` and :meth:`geonav.TimelineNavigator.remap`."""
    import xarray as xr

    from ._navigator import Navigator
    from ._timeline import TimelineNavigator

    if isinstance(navigator, TimelineNavigator):
        # each cell with the model of the swath that saw it
        instrument, flip, threads, progress = navigator._opts(instrument, flip, threads, progress)
        engine = "_nav"
        when = {"timeline": navigator.description}
    else:
        instrument, flip, threads, progress = Navigator._options(instrument, flip, threads,
                                                                 progress)
        engine = "_model"
        when = {"time": navigator.time}
    if method not in ("nearest", "bilinear"):
        raise ValueError(f"method must be 'nearest' or 'bilinear', not {method!r}")
    crs, extent, shape = _area(area)
    data, lp, fill, name = _image(image, lines, pixels, fill)
    import pyproj

    native = crs.equals(pyproj.CRS("EPSG:4326"), ignore_axis_order=True)
    text = "" if native else crs.to_wkt()
    if text and not _geonav.HAVE_PROJ:
        raise ValueError(
            "this geonav was built without PROJ (Debian libproj-dev): only EPSG:4326 grids"
        )
    fixed = (lp, fill, text, extent, shape)

    if chunks is None:
        out = getattr(navigator, engine).remap(data, *fixed, (0, 0, 0, 0), method, instrument,
                                               flip, threads, progress, exact, True)
    else:
        import dask.array as da

        def tile(block_info=None):
            (r0, r1), (c0, c1) = block_info[None]["array-location"]
            return getattr(navigator, engine).remap(data, *fixed, (r0, c0, r1 - r0, c1 - c0),
                                                    method, instrument, flip, 1, None, exact,
                                                    False)

        out = da.map_blocks(tile, dtype=data.dtype, chunks=da.core.normalize_chunks(
            chunks, shape, dtype=data.dtype), meta=np.empty((0, 0), data.dtype))

    x = _centres(extent[0], extent[2], shape[1])
    y = _centres(extent[3], extent[1], shape[0])  # from the top down
    axes = {a.get("axis"): a for a in crs.cs_to_cf()}
    cf = crs.to_cf()
    cf["spatial_ref"] = crs.to_wkt()
    dx = (extent[2] - extent[0]) / shape[1]
    dy = (extent[3] - extent[1]) / shape[0]
    cf["GeoTransform"] = f"{extent[0]!r} {dx!r} 0.0 {extent[3]!r} 0.0 {-dy!r}"
    result = xr.DataArray(
        out,
        dims=("y", "x"),
        coords={
            "y": ("y", y, dict(axes.get("Y", {}))),
            "x": ("x", x, dict(axes.get("X", {}))),
            "spatial_ref": ((), np.int32(0), cf),
        },
        name=name,
        attrs={
            "grid_mapping": "spatial_ref",
            "resampling": method,
            "instrument": instrument,
            **when,
            "epoch": navigator.epoch,
        },
    )
    result.encoding["_FillValue"] = data.dtype.type(fill)
    return result
