"""The TimelineNavigator: each line with the model of its swath's time, bit
for bit the Navigator of that time; the solved line/pixel of a ground point
and its statuses; the forms of the timeline, its errors, pickling, the
xarray dataset's scan time, Dask, and the single-time offsets."""
import pickle

import numpy as np
import pytest

import geonav

EPOCH = geonav.SAMPLE_EPOCH
START = geonav.SAMPLE_TIME - 13.0


def same(a, b):
    a, b = np.asarray(a), np.asarray(b)
    return a.dtype == b.dtype and a.shape == b.shape and a.tobytes() == b.tobytes()


@pytest.fixture(scope="module")
def timeline():
    # 2000 swaths of 8 lines over 26 minutes
    return geonav.TimelineNavigator.constant_rate(
        geonav.sample_record(), START, 8, 26.0 / 2000, EPOCH, swaths=2000
    )


@pytest.fixture(scope="module")
def points(timeline):
    """Lines in several swaths (on their first lines, inside, and on the last
    single before the next) by pixels across the disk and off it."""
    k = np.arange(0, 2000, 97)
    first = timeline.first_lines[k]
    lines = np.concatenate([first, first + 3.5, np.nextafter(first + 8, first, dtype=np.float32)])
    pixels = np.linspace(1, 30680, 13)
    L, P = np.meshgrid(lines, pixels, indexing="ij")
    return L, P


def single(time):
    return geonav.Navigator(geonav.sample_record(), float(time), EPOCH)


@pytest.mark.parametrize("flip", [1, -1])
def test_each_line_has_the_bits_of_its_swaths_navigator(timeline, points, flip):
    L, P = points
    lat, lon, st = timeline.lp_to_ll(L, P, flip=flip, return_status=True)
    assert 0 < (st == 0).sum() < st.size
    rlat, rlon = timeline.lp_to_ll(L, P, flip=flip, raw=True)
    for i, line in enumerate(L[:, 0]):
        nav = single(timeline.time_of(line))
        exp = nav.lp_to_ll(L[i], P[i], flip=flip, return_status=True)
        assert same(lat[i], exp[0]) and same(lon[i], exp[1]) and same(st[i], exp[2])
        assert same(rlat[i], nav.lp_to_ll(L[i], P[i], flip=flip, raw=True)[0])
    # the grid form and the exact path: the same bits
    g = timeline.grid_lp_to_ll(L[:, 0], P[0], flip=flip, exact=True, threads=3)
    assert same(g[0], lat) and same(g[1], lon)


def test_back_to_line_and_pixel_with_the_swath(timeline, points):
    L, P = points
    lat, lon, st = timeline.lp_to_ll(L, P, return_status=True)
    line, pixel, status, swath = timeline.ll_to_lp(lat, lon, return_status=True,
                                                   return_swath=True)
    seen = (status == geonav._timeline.SEEN) | (status == geonav._timeline.SEEN_TWICE)
    assert np.isnan(line[~seen]).all() and (swath[~seen] == -1).all()
    assert np.array_equal(timeline.swath_of(line[seen]), swath[seen])
    for k in np.unique(swath[seen]):
        at = seen & (swath == k)
        exp = single(timeline.times[k]).ll_to_lp(lat[at], lon[at])
        assert same(line[at], exp[0]) and same(pixel[at], exp[1])
    # lines inside a swath come back to it
    inside = (st == 0) & (np.abs(L - timeline.first_lines[timeline.swath_of(L)] - 3.5) < 1e-9)
    assert inside.any() and (swath[inside] == timeline.swath_of(L[inside])).all()


def test_broadcasting_scalars_and_nan(timeline):
    lat, lon = timeline.lp_to_ll(8000.0, [10000.0, 10100.0, np.nan])
    assert lat.shape == (3,) and np.isnan(lat[2])
    a = timeline.lp_to_ll(8000.0, 10000.0)
    assert np.ndim(a[0]) == 0 and a[0] == lat[0]
    line, pixel = timeline.ll_to_lp([[0.0], [10.0]], [-128.6, -120.0, np.nan])
    assert line.shape == (2, 3) and np.isnan(line[:, 2]).all()
    assert np.isnan(timeline.lp_to_ll(20000.0, 10000.0)[0])  # past the last swath


def test_statuses_across_a_boundary():
    """Two swaths 30 minutes apart: a ground point carried across the
    boundary along the scan is seen twice, against it by none."""
    rec = geonav.sample_record()
    t0, t1 = geonav.SAMPLE_TIME - 15, geonav.SAMPLE_TIME + 15
    lat, lon = single(t0).lp_to_ll(8000.0, 10300.0)
    d = single(t1).ll_to_lp(lat, lon)[0] - 8000.0
    assert abs(d) > 2
    upper, lower = (t0, t1) if d > 0 else (t1, t0)
    along = geonav.TimelineNavigator(rec, [6000, 8000], [upper, lower], 10000, EPOCH)
    against = geonav.TimelineNavigator(rec, [6000, 8000], [lower, upper], 10000, EPOCH)
    lat, lon = single(upper).lp_to_ll(8000 - abs(d) / 2, 10300.0)
    line, _, status, swath = along.ll_to_lp(lat, lon, return_status=True, return_swath=True)
    assert status == geonav._timeline.SEEN_TWICE and swath == (0 if upper < lower else 1)
    # a point seen twice has its line and pixel, as float64 and raw
    assert not np.isnan(line) and along.swath_of(line) == swath
    raw = along.ll_to_lp(np.float32(np.radians(lat)), np.float32(np.radians(lon)), raw=True)
    assert raw[0] != np.float32(99999.0)
    lat, lon = single(lower).lp_to_ll(8000 + abs(d) / 2, 10300.0)
    line, _, status = against.ll_to_lp(lat, lon, return_status=True)
    assert status == geonav._timeline.NO_SWATH and np.isnan(line)


def test_forms_errors_and_pickling(tmp_path, timeline):
    rec = geonav.sample_record()
    table = geonav.TimelineNavigator(rec, [1, 9, 17], [START, START + 1, START - 1], 25, EPOCH,
                                     instrument=2)
    assert table.instrument == 2 and table.swaths == 3 and table.model_count == 3
    path = tmp_path / "t.txt"
    path.write_text(table.text)
    read = geonav.TimelineNavigator.read(path, rec, EPOCH)
    assert same(read.times, table.times) and read == table
    for t in (timeline, table, read):
        back = pickle.loads(pickle.dumps(t))
        assert back == t and back.description == t.description
    with pytest.raises(geonav.TimelineError, match="swath 2: its first line 1 is not after"):
        geonav.TimelineNavigator(rec, [1, 1], [START, START], 9, EPOCH)
    path.write_text("instrument 1\nend 9\n1 0\n5 nan\n")
    with pytest.raises(geonav.TimelineError, match=r"t.txt:4: the time 'nan' is not a finite"):
        geonav.TimelineNavigator.read(path, rec, EPOCH)
    with pytest.raises(FileNotFoundError):
        geonav.TimelineNavigator.read(tmp_path / "none.txt", rec, EPOCH)
    with pytest.raises(ValueError, match="instrument 2 is not the timeline's"):
        timeline.lp_to_ll(1.0, 1.0, instrument=2)


def test_threads_and_progress_give_the_same_bits(timeline, points):
    L, P = points
    calls = []
    a = timeline.lp_to_ll(L, P, threads=1, progress=lambda d, t: calls.append((d, t)))
    b = timeline.lp_to_ll(L, P, threads=4)
    assert same(a[0], b[0]) and calls and calls[-1][0] == calls[-1][1]


def test_grid_dataset_has_the_scan_time_of_each_line(timeline):
    pytest.importorskip("xarray", reason="xarray (python3-xarray) is not installed")
    lines = np.array([1.0, 8000.0, 8009.0, 20000.0])
    ds = timeline.grid_dataset(lines, np.array([10000.0, 10300.0]))
    assert ds["scan_time"].dims == ("line",)
    assert ds["scan_time"].attrs["epoch"] == EPOCH
    assert same(ds["scan_time"].values, timeline.time_of(lines))
    assert np.isnan(ds["scan_time"].values[3])
    assert "time" not in ds.attrs and ds.attrs["timeline"] == timeline.description
    # the grid product's float32 degrees, rounded once from the navigated radians
    lat, lon, st = timeline.grid_lp_to_ll(lines, [10000.0, 10300.0], raw=True, return_status=True)
    geonav._geonav.grid_product_ll(lat, lon, st)
    assert same(ds["latitude"].values, lat) and same(ds["longitude"].values, lon)


def test_dask_helpers(timeline, points):
    da = pytest.importorskip("dask.array", reason="dask (python3-dask) is not installed")
    L, P = points
    lat = geonav.dask_lp_to_ll(timeline, da.from_array(L, chunks=(20, 7)),
                               da.from_array(P, chunks=(20, 7)))
    assert same(lat[0].compute(scheduler="threads"), timeline.lp_to_ll(L, P)[0])


def test_time_offsets_grow_with_the_time_apart(timeline):
    o = timeline.time_offsets(START)
    assert o["line_offset"].shape == (2000,)
    # the first swath is the single time's, the last 26 minutes later; the
    # swaths off the earth have none
    seen = ~np.isnan(o["line_offset"])
    assert 0 < seen.sum() < 2000
    first, last = o["line_offset"][seen][[0, -1]]
    assert first < last / 4 and last > 1
    assert np.nanmax(o["pixel_offset"]) > np.nanmax(o["line_offset"])


def test_swath_navigator_for_scan_angles_and_detectors(timeline):
    k = 1200
    nav = timeline.swath_navigator(k)
    line = timeline.first_lines[k] + 2
    assert same(nav.lp_to_ll(line, 12000.0)[0], timeline.lp_to_ll(line, 12000.0)[0])
    assert nav.time == timeline.times[k]
    with pytest.raises(ValueError, match="swath must be 0 to 1999"):
        timeline.swath_navigator(2000)
