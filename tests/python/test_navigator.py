"""The Navigator: building one, what it reports, immutability and pickling,
and the conversions' shapes, dtypes, scalars, options and bad input."""
import pickle
import threading

import numpy as np
import pytest

import geonav
from conftest import RECORD_BIN, RECORD_TXT, bits, radians_of


def test_built_from_path_array_and_sample_alike(nav):
    rec = geonav.sample_record()
    same = geonav.Navigator(rec, geonav.SAMPLE_TIME, geonav.SAMPLE_EPOCH)
    assert same == nav and hash(same) == hash(nav)
    from_text = geonav.Navigator(RECORD_TXT, 20557850.0, 20557830.0, imc=0)
    from_bin = geonav.Navigator(str(RECORD_BIN), 20557850.0, 20557830.0, imc=0)
    assert from_text == from_bin != nav
    # the words are copied: changing the caller's array changes nothing
    rec[4] = 0
    assert same == nav


def test_reports_its_model(nav):
    # the figures of the command-line tool's model command (README)
    expected = {
        "satellite_position": (-1.148140, -6.510296, 0.005837),
        "subsatellite_point": (0.050933, -100.001701),
        "roll": 0.002763, "pitch": 0.002163, "yaw": 0.001263,
        "roll_misalignment": 0.001047, "pitch_misalignment": 0.001047,
    }
    for name, value in expected.items():
        np.testing.assert_allclose(getattr(nav, name), value, atol=5e-7, err_msg=name)
    np.testing.assert_allclose(nav.instrument_matrix,
                               [[0.984425, -0.000047, 0.175804],
                                [-0.175804, 0.001920, 0.984423],
                                [-0.000384, -0.999998, 0.001882]], atol=5e-7)
    assert (nav.time, nav.epoch, nav.imc) == (20557850.0, 20557830.0, 1)
    assert nav.scan_reference == (4, 3068, 2, 3068, 4, 1402, 2, 1402)
    np.testing.assert_array_equal(nav.record, geonav.sample_record())
    text = repr(nav)
    assert "time=20557850.0" in text and "imc=1" in text and "-100.001701" in text


def test_immutable(nav):
    for name in ("time", "_model", "anything"):
        with pytest.raises(AttributeError):
            setattr(nav, name, 1)
    with pytest.raises(AttributeError):
        del nav.time
    # the arrays it hands out are copies
    nav.record[:] = 0
    nav.instrument_matrix[:] = 0
    assert nav.record[4] != 0 and nav.instrument_matrix[0, 0] != 0


def test_pickle_round_trip(nav):
    other = geonav.Navigator.sample(imc=0)
    for n in (nav, other):
        back = pickle.loads(pickle.dumps(n))
        assert back == n and repr(back) == repr(n)
        a = n.grid_lp_to_ll([3000.0, 9000.0], [9000.0, 15000.0], raw=True)
        b = back.grid_lp_to_ll([3000.0, 9000.0], [9000.0, 15000.0], raw=True)
        np.testing.assert_array_equal(bits(a[0]), bits(b[0]))
    assert pickle.loads(pickle.dumps(other)) != nav


def test_model_error_for_a_time_far_from_the_epoch():
    with pytest.raises(geonav.ModelError, match="is not finite"):
        geonav.Navigator(geonav.sample_record(), geonav.SAMPLE_EPOCH - 1e6, geonav.SAMPLE_EPOCH)


@pytest.mark.parametrize("kwargs,exc,message", [
    (dict(record=[1, 2, 3]), TypeError, "record must be a path or a numpy uint32 array"),
    (dict(record=np.zeros(336)), TypeError, "not an array of dtype float64"),
    (dict(time="noon"), TypeError, "time must be a number of minutes"),
    (dict(epoch=float("nan")), ValueError, "epoch must be a finite number"),
    (dict(imc=1.5), TypeError, "imc must be an integer"),
    (dict(scan_reference=(4, 3068)), ValueError, "scan_reference must hold 8 counts"),
    (dict(scan_reference=(4,) * 7 + (2**31,)), ValueError, "fit in 32-bit integers"),
])
def test_bad_navigator_arguments(kwargs, exc, message):
    args = dict(record=geonav.sample_record(), time=geonav.SAMPLE_TIME,
                epoch=geonav.SAMPLE_EPOCH)
    args.update(kwargs)
    with pytest.raises(exc, match=message):
        geonav.Navigator(**args)


# ---- shapes, broadcasting, dtypes, scalars

LINE, PIXEL = 3617.9241, 10267.1465  # a point of the README's example


def test_scalars_give_scalars(nav):
    lat, lon = nav.lp_to_ll(LINE, PIXEL)
    assert isinstance(lat, np.float64) and np.ndim(lat) == 0
    np.testing.assert_allclose((lat, lon), (49.9999, -149.9997), atol=1e-4)
    line, pixel, st = nav.ll_to_lp(50, -150, return_status=True)
    assert isinstance(st, np.int32) and st == 0
    np.testing.assert_allclose((line, pixel), (3617.9241, 10267.1465), atol=1e-4)


@pytest.mark.parametrize("a,b,shape", [
    ([LINE, 1.0], PIXEL, (2,)),
    (np.full((2, 1), LINE), np.full(3, PIXEL), (2, 3)),
    (np.array(LINE), [[PIXEL]], (1, 1)),
    (np.zeros((0,)), PIXEL, (0,)),
    (np.full((2, 3, 4), LINE)[:, ::2, 1:3], np.full(2, PIXEL), (2, 2, 2)),  # strided input
])
def test_broadcasting(nav, a, b, shape):
    lat, lon, st = nav.lp_to_ll(a, b, return_status=True)
    assert lat.shape == lon.shape == st.shape == shape
    ref = nav.lp_to_ll(np.broadcast_to(a, shape).ravel().tolist(),
                       np.broadcast_to(b, shape).ravel().tolist())
    np.testing.assert_array_equal(lat.ravel(), ref[0])


@pytest.mark.parametrize("dtype", [np.int16, np.int64, np.uint32, np.float16, np.float32,
                                   np.float64])
def test_input_dtypes_give_the_values_they_hold(nav, dtype):
    lines = np.array([3000, 8000, 9000], dtype)
    pixels = np.array([9000, 12000, 20000], dtype)
    got = nav.lp_to_ll(lines, pixels, raw=True)
    ref = nav.lp_to_ll(lines.astype(np.float32), pixels.astype(np.float32), raw=True)
    np.testing.assert_array_equal(bits(got[0]), bits(ref[0]))
    assert nav.ll_to_lp(np.array([10], dtype), np.array([100], dtype))[0].dtype == np.float64


def test_unaligned_input_as_unpickled_buffers_give_it(nav):
    def unaligned(values):
        buf = bytearray(8 * len(values) + 1)
        a = np.frombuffer(buf, np.float64, len(values), offset=1)
        a[:] = values
        assert not a.flags.aligned
        return a

    line, pixel = [3000.0, 8000.0, 9000.0], [9000.0, 12000.0, 20000.0]
    got = nav.lp_to_ll(unaligned(line), unaligned(pixel))
    np.testing.assert_array_equal(got, nav.lp_to_ll(line, pixel))
    got = nav.ll_to_lp(unaligned([10.0, 50.0]), unaligned([-100.0, -150.0]))
    np.testing.assert_array_equal(got, nav.ll_to_lp([10.0, 50.0], [-100.0, -150.0]))


def test_float64_lines_are_rounded_to_single(nav):
    # 3617.92410001 and 3617.9241 are the same single
    a = nav.lp_to_ll(3617.92410001, PIXEL, raw=True)
    b = nav.lp_to_ll(np.float32(3617.9241), PIXEL, raw=True)
    assert bits(a[0]) == bits(b[0])


def test_degree_input_is_rounded_once_to_single_radians(nav):
    lat = np.array([50.0, -50.0, 1e-3, 81.0])
    lon = np.array([-150.0, -50.0, -100.0, -120.0])
    deg = nav.ll_to_lp(lat, lon, return_status=True)
    raw = nav.ll_to_lp(radians_of(lat), radians_of(lon), raw=True, return_status=True)
    np.testing.assert_array_equal(deg[2], raw[2])
    assert raw[2].tolist() == [0, 0, 0, 1]
    for d, r in zip(deg[:2], raw[:2]):
        np.testing.assert_array_equal(d, np.where(raw[2] == 0, r, np.nan))


def test_grid_shape_is_the_outer_product(nav):
    lat, lon = nav.grid_lp_to_ll(np.full((2, 3), LINE), [PIXEL, 1.0])
    assert lat.shape == (2, 3, 2)
    assert not np.isnan(lat[..., 0]).any() and np.isnan(lat[..., 1]).all()
    assert nav.grid_lp_to_ll(LINE, PIXEL)[0].shape == ()


def test_nan_marks_a_missing_point(nav):
    lat, lon, st = nav.lp_to_ll([np.nan, LINE], [PIXEL, np.nan], return_status=True)
    assert np.isnan(lat).all() and (st == 1).all()
    line, pixel, st = nav.ll_to_lp(np.nan, -100.0, return_status=True)
    assert np.isnan(line) and st == 1
    raw = nav.ll_to_lp(np.nan, -100.0, raw=True)
    assert raw[0] == np.float32(99999.0)


def test_threads_split_large_calls_without_changing_a_bit(nav):
    # more than one piece of the unit conversions and of the bulk rows
    rng = np.random.default_rng(5)
    line = rng.uniform(2500, 13500, 300_000)
    pixel = rng.uniform(5700, 24700, 300_000)
    one = nav.lp_to_ll(line, pixel, threads=1, return_status=True)
    four = nav.lp_to_ll(line, pixel, threads=4, return_status=True)
    for a, b in zip(one, four):
        np.testing.assert_array_equal(a, b)
    bad = line.copy()
    bad[200_000] = np.inf
    with pytest.raises(ValueError, match=r"line at index \(200000,\) is inf"):
        nav.lp_to_ll(bad, pixel, threads=4)
    assert nav.lp_to_ll(line, pixel, exact=True, threads=4)[0].tobytes() == one[0].tobytes()


def test_progress_reports_every_row(nav):
    calls = []
    nav.grid_lp_to_ll(np.linspace(3000, 9000, 7), np.linspace(9000, 15000, 5), threads=3,
                      progress=lambda done, total: calls.append((done, total,
                                                                 threading.get_ident())))
    assert [c[:2] for c in calls] == [(k, 7) for k in range(1, 8)]
    with pytest.raises(ZeroDivisionError):
        nav.lp_to_ll(np.zeros(3000), 0.0, threads=2, progress=lambda d, t: 1 / 0)


def test_detector_shapes(nav):
    lat, lon, st = nav.detectors(1, 2715, 5, [2580, 2581], return_status=True)
    assert lat.shape == lon.shape == st.shape == (2, 4)
    lat3 = nav.detectors(1, 2715, 5, 2580, offsets=np.zeros((3, 2, 4)))[0]
    assert lat3.shape == (3, 4)
    np.testing.assert_array_equal(lat3[0], lat[0])


# ---- bad input

@pytest.mark.parametrize("call,exc,message", [
    (lambda n: n.lp_to_ll(LINE, PIXEL, instrument=3), ValueError,
     "instrument must be 1 or 2, not 3"),
    (lambda n: n.ll_to_lp(50, -150, instrument="1"), TypeError, "instrument must be an integer"),
    (lambda n: n.lp_to_ll(LINE, PIXEL, flip=0), ValueError,
     r"flip must be 1 or -1 \(the orientation flag\), not 0"),
    (lambda n: n.scan_to_ll(0, 0, flip=True), TypeError, "flip must be an integer"),
    (lambda n: n.lp_to_ll([1.0, 2.0], [1.0, 2.0, 3.0]), ValueError,
     r"shapes do not broadcast together: line \(2,\) and pixel \(3,\)"),
    (lambda n: n.ll_to_lp(np.zeros((2, 3)), np.zeros((3, 2))), ValueError,
     r"lat \(2, 3\) and lon \(3, 2\)"),
    (lambda n: n.lp_to_ll(["1", "2"], 3.0), TypeError,
     "line must be real numbers, not an array of dtype <U1"),
    (lambda n: n.ll_to_lp(50, [None]), TypeError, "lon must be real numbers.*dtype object"),
    (lambda n: n.lp_to_ll(1 + 2j, 3.0), TypeError, "dtype complex128"),
    (lambda n: n.detectors(1.5, 2715, 5, 2580), TypeError, "icx must be integers"),
    (lambda n: n.detectors(1, 2715, 5, 2**31), ValueError, "incy must fit in 32-bit"),
    (lambda n: n.detectors(1, 2715, 5, 2580, offsets=np.zeros(8)), ValueError,
     r"offsets must have shape \(..., 2, 4\)"),
    (lambda n: n.ll_to_lp([[0, 95]], 0), ValueError,
     r"latitude 95 is outside -90 to 90 degrees \(at index \(0, 1\)\)"),
    (lambda n: n.ll_to_lp(1.6, 0, raw=True), ValueError, r"latitude 1.6 rad is outside -1.57"),
    (lambda n: n.ll_to_lp(0, [0, -2e6]), ValueError,
     r"longitude -2e\+06 is beyond 1e6 degrees in magnitude \(at index \(1,\)\)"),
    (lambda n: n.ll_to_lp(0, np.inf), ValueError, r"longitude at index \(\) is inf"),
    (lambda n: n.lp_to_ll(1e39, PIXEL), ValueError, "beyond the range of a single"),
    (lambda n: n.lp_to_ll(LINE, PIXEL, threads=-1), ValueError, "threads must be 0"),
    (lambda n: n.lp_to_ll(LINE, PIXEL, progress=5), TypeError, "progress must be None or"),
    (lambda n: n.lp_to_ll(LINE, PIXEL, degrees=True), TypeError, "unexpected keyword"),
])
def test_bad_input(nav, call, exc, message):
    with pytest.raises(exc, match=message):
        call(nav)
