"""The shared table of edge cases (tests/data/edge_cases.txt) through the
Python package: each row's input gives the same bits as the C++ API, the C
interface and the tool, or the same refusal."""
import pathlib
import re

import numpy as np
import pytest

import geonav

TABLE = pathlib.Path(__file__).resolve().parents[1] / "data" / "edge_cases.txt"


def cases():
    rows = []
    for n, text in enumerate(TABLE.read_text().splitlines(), 1):
        words = text.split("#", 1)[0].split()
        if not words:
            continue
        kind, instr, flip, a, b, *result = words
        rows.append(pytest.param(kind, int(instr), int(flip), a, b, result,
                                 id=f"line{n}-{kind}-{a}-{b}"))
    assert len(rows) > 20
    return rows


@pytest.fixture(scope="module")
def nav():
    return geonav.Navigator.sample()


@pytest.mark.parametrize("kind,instr,flip,a,b,result", cases())
def test_edge_case(nav, kind, instr, flip, a, b, result):
    options = dict(instrument=instr, flip=flip, return_status=True)
    if result[0] == "error":
        # the tool's message, with where the value is in the arrays after it
        message = " ".join(result[1:])
        with pytest.raises(ValueError, match=re.escape(message) + r" \(at index \(0,\)\)$"):
            nav.ll_to_lp(np.array([float(a)]), np.array([float(b)]), **options)
        return
    if kind == "to-pixel":
        x, y, status = nav.ll_to_lp(float(a), float(b), **options)
    else:
        x, y, status = nav.lp_to_ll(np.float32(a), np.float32(b), **options)
    if result[0] in ("hidden", "missed"):
        assert status == 1 and np.isnan(x) and np.isnan(y)
        return
    assert status == 0
    want = [float.fromhex(v) for v in result]
    if kind == "to-pixel":
        # float64 widened from the library's singles
        assert np.float32(x) == x and np.float32(y) == y
    assert (float(x).hex(), float(y).hex()) == (want[0].hex(), want[1].hex())
