"""Conversions into the caller's arrays (out=): the same results as into new
arrays, the same arrays returned and reused, and wrong arrays refused with
a message that names them."""
import numpy as np
import pytest

import geonav

LINES = np.linspace(2577.0, 13409.0, 7)
PIXELS = np.linspace(5713.0, 24705.0, 5)
LAT = np.array([[50.0, -20.0, 0.0, 89.0]])
LON = np.array([[-150.0, 570.0, -80.0, 80.0]])


def conversions(nav, raw):
    """(name, call(**options), result shape) of every conversion; angles in
    radians for RAW."""
    u = np.pi / 180 if raw else 1.0
    return [
        ("lp_to_ll", lambda **o: nav.lp_to_ll(LINES, 1e4, **o), (7,)),
        ("grid_lp_to_ll", lambda **o: nav.grid_lp_to_ll(LINES, PIXELS, **o), (7, 5)),
        ("ll_to_lp", lambda **o: nav.ll_to_lp(LAT * u, LON * u, **o), (1, 4)),
        ("ll_to_scan", lambda **o: nav.ll_to_scan(LAT * u, LON * u, **o), (1, 4)),
        ("scan_to_ll",
         lambda **o: nav.scan_to_ll(np.array([[0.5], [-8.8]]) * u, np.array([1.0, 9.0]) * u, **o),
         (2, 2)),
        ("detectors", lambda **o: nav.detectors([1, 4], 2715, 5, 2580, **o), (2, 4)),
    ]


@pytest.mark.parametrize("raw", [False, True])
@pytest.mark.parametrize("k", range(6))
def test_out_gives_the_results_of_new_arrays(nav, k, raw):
    name, call, shape = conversions(nav, raw)[k]
    want = call(raw=raw, return_status=True)
    dtype = np.float32 if raw else np.float64
    out = (np.full(shape, 7.0, dtype), np.full(shape, 7.0, dtype), np.full(shape, 7, np.int32))
    for _ in range(2):  # the second call reuses the arrays the first filled
        got = call(raw=raw, return_status=True, out=out)
        assert all(g is o for g, o in zip(got, out)), name
        for g, w in zip(got, want):
            np.testing.assert_array_equal(g, w, err_msg=name)
    # without the status: two arrays in, two out
    two = call(raw=raw, out=out[:2])
    assert len(two) == 2 and two[0] is out[0]
    assert 1 in want[2]  # some point of each case is not seen or missed, so NaN is tested


def test_scan_conversions_take_out(nav):
    out = (np.empty(7), np.empty(7))
    got = nav.lp_to_scan(LINES, 1.0, out=out)
    assert got[0] is out[0]
    np.testing.assert_array_equal(got, nav.lp_to_scan(LINES, 1.0))
    back = nav.scan_to_lp(*got, out=(np.empty(7), np.empty(7)))
    np.testing.assert_array_equal(back, nav.scan_to_lp(*got))


@pytest.mark.parametrize("out,exc,message", [
    ((np.empty(7, np.float32), np.empty(7)), TypeError,
     r"out\[0\] must have dtype float64 \(raw=True gives float32"),
    ((np.empty(7), np.empty(7), np.empty(7)), TypeError, r"out\[2\] must have dtype int32"),
    ((np.empty(7), np.empty(6)), ValueError, r"out\[1\] must have the shape of the result, \(7,\)"),
    ((np.empty(14)[::2], np.empty(7)), ValueError, r"out\[0\] must be C-contiguous"),
    ([np.empty(7)], TypeError, "out must be a tuple of 2 arrays, or 3 with the status"),
    ((np.empty(7), [0.0] * 7), TypeError, r"out\[1\] must be a numpy array, not list"),
])
def test_wrong_out_is_refused(nav, out, exc, message):
    with pytest.raises(exc, match=message):
        nav.lp_to_ll(LINES, 1e4, out=out)


def test_read_only_and_shared_out_are_refused(nav):
    a, b = np.empty(7), np.empty(7)
    a.flags.writeable = False
    with pytest.raises(ValueError, match=r"out\[0\] is read-only"):
        nav.lp_to_ll(LINES, 1e4, out=(a, b))
    c = np.empty(7)
    with pytest.raises(ValueError, match=r"out\[0\] shares memory"):
        nav.lp_to_ll(LINES, 1e4, out=(c, c))
    line = LINES.copy()
    with pytest.raises(ValueError, match=r"out\[1\] shares memory"):
        nav.lp_to_ll(line, 1e4, out=(np.empty(7), line))
