"""Conversions release the GIL while they navigate: another Python thread
runs in the middle of a long conversion, between two of its rows. Nothing
here depends on how long anything takes (the ratio of two threads' time to
one thread's is in bench/bench_python.py)."""
import sys
import threading

import numpy as np


def test_python_runs_while_a_conversion_is_in_flight(nav):
    lines = np.linspace(2600, 13400, 600)
    pixels = np.linspace(5700, 24700, 4000)
    rows = []
    first_row = threading.Event()
    finished = threading.Event()

    def progress(done, total):
        rows.append(done)
        first_row.set()

    def navigate():
        nav.grid_lp_to_ll(lines, pixels, threads=1, exact=True, progress=progress)
        finished.set()

    before = sys.getswitchinterval()
    # The interpreter hands the GIL to a waiting thread on its own only after
    # the switch interval; with this one it never does within the test, so
    # the main thread runs again only where the conversion lets go of the GIL.
    sys.setswitchinterval(1000.0)
    try:
        worker = threading.Thread(target=navigate)
        worker.start()
        first_row.wait()
        # Here the main thread holds the GIL again: with the GIL held for
        # the whole call, not before the call has returned.
        finished_then, rows_then = finished.is_set(), len(rows)
        work = sum(k * k for k in range(1000))  # Python work of this thread
        worker.join()
    finally:
        sys.setswitchinterval(before)
    assert work == 332833500
    assert not finished_then and 1 <= rows_then < lines.size, (finished_then, rows_then)
    assert finished.is_set() and len(rows) == lines.size
