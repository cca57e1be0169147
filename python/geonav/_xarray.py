"""The xarray form of a grid navigation. xarray is imported only when it is
called."""

import numpy as np


def grid_dataset(navigator, lines, pixels, *, instrument=1, flip=1, **options):
    """See :meth:`geonav.Navigator.grid_dataset`."""
    try:
        import xarray as xr
    except ImportError as e:
        raise ImportError("Navigator.grid_dataset needs xarray, which is not installed") from e
    for key in ("raw", "return_status"):
        if key in options:
            raise TypeError(f"grid_dataset takes no option {key!r}")
    lines = np.asarray(lines)
    pixels = np.asarray(pixels)
    if lines.ndim != 1 or pixels.ndim != 1:
        raise ValueError(
            f"grid_dataset takes 1-D lines and pixels, not shapes {lines.shape} and {pixels.shape}"
        )
    lat, lon, status = navigator.grid_lp_to_ll(
        lines, pixels, instrument=instrument, flip=flip, return_status=True, **options
    )
    dims = ("line", "pixel")
    ds = xr.Dataset(
        {
            "latitude": (
                dims,
                lat,
                {"standard_name": "latitude", "long_name": "geodetic latitude",
                 "units": "degrees_north"},
            ),
            "longitude": (
                dims,
                lon,
                {"standard_name": "longitude", "long_name": "longitude",
                 "units": "degrees_east"},
            ),
            "status": (
                dims,
                status,
                {"long_name": "navigation status", "flag_values": np.array([0, 1], np.int32),
                 "flag_meanings": "located not_located"},
            ),
        },
        coords={
            "line": ("line", lines, {"long_name": "image line number", "units": "1"}),
            "pixel": ("pixel", pixels, {"long_name": "image pixel number", "units": "1"}),
        },
        attrs={
            "title": "geodetic latitude and longitude of image lines and pixels",
            "instrument": instrument,
            "flip": flip,
            "time": navigator.time,
            "epoch": navigator.epoch,
            "imc": navigator.imc,
            "scan_reference": np.array(navigator.scan_reference, np.int32),
        },
    )
    for name in ("latitude", "longitude"):
        ds[name].encoding["_FillValue"] = np.nan
    return ds
