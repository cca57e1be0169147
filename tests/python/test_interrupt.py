"""Ctrl-C during a long call: the call stops between rows and raises
KeyboardInterrupt, returns nothing, and the navigator stays usable.

The signal is sent from within the call itself, by the progress report of
its first row, which then waits until the interpreter's handler has run: so
the signal always arrives while the call is in flight, whatever the speed of
the machine. The status arrays the call fills (asked for, so that numpy
makes them) are made with a mark (-1): marks left after the interrupt show
that the call stopped before its last rows."""
import signal
import threading

import numpy as np
import pytest

import geonav


# Grid rows, or rows of the bulk calls (1024 points each): a long call, of
# more points than the shortest that can be interrupted.
ROWS = 400


class Interrupter:
    """A progress report that sends SIGINT at its first call and waits for
    the handler, and a SIGINT handler that notes its run and raises
    KeyboardInterrupt as Python's own does."""

    def __init__(self):
        self.reports = 0
        self.handled = threading.Event()

    def handler(self, signum, frame):
        self.handled.set()
        raise KeyboardInterrupt

    def __call__(self, done, total):
        self.reports += 1
        if self.reports == 1:
            signal.raise_signal(signal.SIGINT)
            assert self.handled.wait(60), "the signal handler did not run during the call"


def calls():
    n = ROWS * 1024
    line = np.full(n, 7893.0)
    pixel = np.full(n, 15341.0)
    lat = np.full(n, 40.0)
    lon = np.full(n, -75.0)
    counts = np.ones(80 * 1024, np.int32)  # detectors are slower: fewer rows
    return {
        "lp_to_ll": lambda nav, **kw: nav.lp_to_ll(line, pixel, **kw),
        "grid_lp_to_ll": lambda nav, **kw: nav.grid_lp_to_ll(
            np.linspace(3000, 9000, ROWS), np.linspace(9000, 15000, 2000), **kw),
        "ll_to_lp": lambda nav, **kw: nav.ll_to_lp(lat, lon, **kw),
        "scan_to_ll": lambda nav, **kw: nav.scan_to_ll(np.zeros(n), np.zeros(n), **kw),
        "detectors": lambda nav, **kw: nav.detectors(counts, 2715, 5, 2580, **kw),
    }


def marking(outputs):
    """np.empty that marks the status arrays it makes and keeps them."""
    empty = np.empty

    def marked(shape, dtype=float, *args, **kwargs):
        a = empty(shape, dtype, *args, **kwargs)
        if a.dtype == np.int32:
            a.fill(-1)
            outputs.append(a)
        return a

    return marked


@pytest.mark.parametrize("name", list(calls()))
@pytest.mark.parametrize("threads", [1, 4])
def test_ctrl_c_stops_a_long_call(nav, name, threads, monkeypatch):
    call = calls()[name]
    interrupter = Interrupter()
    outputs = []
    marked = marking(outputs)

    previous = signal.signal(signal.SIGINT, interrupter.handler)
    try:
        result = None
        monkeypatch.setattr(np, "empty", marked)
        with pytest.raises(KeyboardInterrupt):
            result = call(nav, threads=threads, progress=interrupter, return_status=True)
    finally:
        monkeypatch.undo()
        signal.signal(signal.SIGINT, previous)
    assert result is None
    assert interrupter.handled.is_set()
    assert outputs and (outputs[-1] == -1).any(), "the call ran to its end"
    # The progress report is not called again once the call is interrupted.
    assert interrupter.reports == 1
    # The navigator works as before.
    again = call(nav, threads=threads)
    fresh = call(geonav.Navigator.sample(), threads=1)
    for a, b in zip(again, fresh):
        np.testing.assert_array_equal(a, b)


# An exception from the progress report stops the call in the same way.
@pytest.mark.parametrize("threads", [1, 4])
def test_an_exception_from_the_progress_report_stops_the_call(nav, threads, monkeypatch):
    outputs = []
    monkeypatch.setattr(np, "empty", marking(outputs))
    with pytest.raises(ZeroDivisionError):
        calls()["lp_to_ll"](nav, threads=threads, progress=lambda done, total: 1 / 0,
                            return_status=True)
    monkeypatch.undo()
    assert outputs and (outputs[-1] == -1).any(), "the call ran to its end"


# Without a progress report the calling thread looks for signals itself,
# between its rows when the call has helper threads: a SIGINT sent from
# another thread once the call has written its first row stops it as well.
@pytest.mark.parametrize("threads", [1, 4])
def test_ctrl_c_stops_a_long_call_without_progress_report(nav, threads, monkeypatch):
    n = 2048 * 1024  # rows of the exact routines: seconds of work for the call's whole
    lat, lon = np.full(n, 40.0), np.full(n, -75.0)
    interrupter = Interrupter()
    outputs = []
    done = threading.Event()

    def send_once_started():
        while not outputs or outputs[-1][0] == -1:
            if done.wait(0.001):
                return
        signal.pthread_kill(threading.main_thread().ident, signal.SIGINT)

    sender = threading.Thread(target=send_once_started)
    previous = signal.signal(signal.SIGINT, interrupter.handler)
    try:
        monkeypatch.setattr(np, "empty", marking(outputs))
        sender.start()
        with pytest.raises(KeyboardInterrupt):
            nav.ll_to_lp(lat, lon, threads=threads, exact=True, return_status=True)
    finally:
        done.set()
        sender.join()
        monkeypatch.undo()
        signal.signal(signal.SIGINT, previous)
    assert interrupter.handled.is_set()
    assert (outputs[-1] == -1).any(), "the call ran to its end"
