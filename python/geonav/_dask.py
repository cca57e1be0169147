"""Dask helpers: the conversions chunk by chunk on dask arrays. Dask is
imported only when a helper is called."""


def _apply(method, a, b, options, raw, return_status):
    import dask.array as da
    import numpy as np

    options = dict(options)
    options.setdefault("threads", 1)
    options["raw"] = raw
    options["return_status"] = return_status
    dtype = np.float32 if raw else np.float64

    def block(x, y):
        return method(x, y, **options)

    n = 3 if return_status else 2
    dtypes = (dtype, dtype, np.int32)[:n]
    return da.apply_gufunc(block, "(),()->" + ",".join(["()"] * n), a, b, output_dtypes=dtypes)


def dask_lp_to_ll(navigator, line, pixel, *, raw=False, return_status=False, **options):
    """Line and pixel to latitude and longitude on dask arrays, chunk by chunk.

    navigator: a :class:`geonav.Navigator`, pickled to the workers.
    line, pixel: dask arrays (or anything dask.array accepts), broadcast and
    chunked together as in :func:`dask.array.apply_gufunc`.
    Returns dask arrays (lat, lon) or (lat, lon, status), computed by
    :meth:`Navigator.lp_to_ll` on each chunk: the same bits as one local call.
    OPTIONS: instrument, flip, threads (default 1 per task: Dask runs the
    tasks in parallel), exact, as for :meth:`Navigator.lp_to_ll`.
    """
    return _apply(navigator.lp_to_ll, line, pixel, options, raw, return_status)


def dask_ll_to_lp(navigator, lat, lon, *, raw=False, return_status=False, **options):
    """Latitude and longitude (degrees) to line and pixel on dask arrays,
    chunk by chunk, with :meth:`Navigator.ll_to_lp`; otherwise as
    :func:`dask_lp_to_ll`."""
    return _apply(navigator.ll_to_lp, lat, lon, options, raw, return_status)
