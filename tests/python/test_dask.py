"""The conversions inside Dask and xarray: map_blocks, apply_ufunc with
dask="parallelized", the package's helpers, and a LocalCluster of two worker
processes to which the navigator travels pickled. Every result is the local
call's, bit for bit."""
import logging
import os

import numpy as np
import pytest

import geonav

da = pytest.importorskip("dask.array", reason="dask (python3-dask) is not installed")


@pytest.fixture(scope="module")
def image(nav):
    """A 180 x 260 grid of lines and pixels across the disk and off it, in
    chunks of 64 x 100, and the local call's results."""
    lines = np.linspace(2500, 13500, 180)
    pixels = np.linspace(5600, 24800, 260)
    L, P = np.meshgrid(lines, pixels, indexing="ij")
    local = nav.lp_to_ll(L, P, return_status=True)
    assert 0 < local[2].sum() < local[2].size
    return L, P, da.from_array(L, chunks=(64, 100)), da.from_array(P, chunks=(64, 100)), local


def same(a, b):
    a, b = np.asarray(a), np.asarray(b)
    return a.dtype == b.dtype and a.shape == b.shape and a.tobytes() == b.tobytes()


def test_map_blocks(nav, image):
    L, P, dL, dP, local = image
    lat = da.map_blocks(lambda l, p: nav.lp_to_ll(l, p, threads=1)[0], dL, dP, dtype=np.float64)
    assert same(lat.compute(scheduler="threads"), local[0])


def test_xarray_apply_ufunc_parallelized(nav, image):
    xr = pytest.importorskip("xarray", reason="xarray (python3-xarray) is not installed")
    L, P, dL, dP, local = image
    line = xr.DataArray(dL, dims=("y", "x"))
    pixel = xr.DataArray(dP, dims=("y", "x"))
    lat, lon = xr.apply_ufunc(nav.lp_to_ll, line, pixel, kwargs={"threads": 1},
                              dask="parallelized", output_core_dims=[[], []],
                              output_dtypes=[np.float64, np.float64])
    assert lat.chunks == line.chunks
    assert same(lat.values, local[0]) and same(lon.values, local[1])


def test_helpers_chunk_by_chunk(nav, image):
    L, P, dL, dP, local = image
    lat, lon, st = geonav.dask_lp_to_ll(nav, dL, dP, return_status=True)
    assert lat.chunks == dL.chunks and st.dtype == np.int32
    for got, want in zip(da.compute(lat, lon, st, scheduler="threads"), local):
        assert same(got, want)
    raw = geonav.dask_lp_to_ll(nav, dL, dP, raw=True, instrument=1)[0]
    assert same(raw.compute(), nav.lp_to_ll(L, P, raw=True)[0])
    seen = local[2] == 0
    line, pixel = geonav.dask_ll_to_lp(nav, da.from_array(np.where(seen, local[0], 0), 50),
                                       da.from_array(np.where(seen, local[1], -100), 50))
    assert same(line.compute(), nav.ll_to_lp(np.where(seen, local[0], 0),
                                             np.where(seen, local[1], -100))[0])


def test_local_cluster_of_two_worker_processes(nav, image):
    distributed = pytest.importorskip(
        "distributed", reason="dask.distributed (python3-distributed) is not installed")
    L, P, dL, dP, local = image
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None, silence_logs=logging.ERROR) as cluster, \
            distributed.Client(cluster, timeout=60) as client:
        pids = set(client.run(os.getpid).values())
        assert len(pids) == 2 and os.getpid() not in pids
        lat, lon, st = geonav.dask_lp_to_ll(nav, dL, dP, return_status=True)
        futures = client.compute([lat, lon, st])
        distributed.wait(futures, timeout=120)
        results = client.gather(futures)
    for got, want in zip(results, local):
        assert same(got, want)
