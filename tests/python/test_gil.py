"""Conversions release the GIL: two Python threads navigating at once take
clearly less than twice the time of one. Each call has one worker thread, so
without the GIL released the two would run one after the other."""
import threading
import time

import numpy as np


def test_two_threads_navigate_at_once(nav):
    lines = np.linspace(2600, 13400, 100)
    pixels = np.linspace(5700, 24700, 1000)

    def navigate():
        nav.grid_lp_to_ll(lines, pixels, threads=1)

    navigate()  # warm up
    ratios = []
    for _ in range(5):
        t0 = time.perf_counter()
        navigate()
        one = time.perf_counter() - t0
        workers = [threading.Thread(target=navigate) for _ in range(2)]
        t0 = time.perf_counter()
        for w in workers:
            w.start()
        for w in workers:
            w.join()
        two = time.perf_counter() - t0
        ratios.append(two / one)
    print("two threads / one thread:", " ".join(f"{r:.2f}" for r in ratios))
    # held, the GIL would give about 2
    assert min(ratios) < 1.5, ratios
