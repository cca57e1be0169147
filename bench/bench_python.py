#!/usr/bin/env python3
"""What the Python package adds to the C++ bulk call: a 1000 x 1000 grid of
lines and pixels over the disk of instrument 1 (lines 2577-13409, pixels
5713-24705, as the bulk benchmark's full disk), the driver's model.

  C++      the bulk call alone (bulk_grid_lp_to_ll) into new float32 arrays,
           as a C++ caller navigating a new grid writes them, through a hook
           of the extension that releases the GIL and calls it directly
  reused   the same into arrays that earlier calls have written already (no
           first touch of new memory), for comparison
  raw      Navigator.grid_lp_to_ll(..., raw=True): float32 radians, new arrays
  degrees  Navigator.grid_lp_to_ll(...): float64 degrees with NaN, new arrays
  points   Navigator.lp_to_ll on the same 10^6 points as float64 arrays

The runs alternate, REPEAT times each; the best time of each is kept, and the
overhead is best(python) / best(C++) - 1.

  PYTHONPATH=build/python /usr/bin/python3 bench/bench_python.py [--threads 1,8,0] [--repeat 7]
"""
import argparse
import time

import numpy as np

import geonav


def best(fn, repeat):
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return min(times)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--threads", default="1,8,0",
                    help="comma-separated thread counts (0: one per core)")
    ap.add_argument("--repeat", type=int, default=7, help="runs of each form per thread count")
    ap.add_argument("--size", type=int, default=1000, help="lines and pixels of the grid")
    args = ap.parse_args()

    nav = geonav.Navigator.sample()
    lines = np.linspace(2577, 13409, args.size)
    pixels = np.linspace(5713, 24705, args.size)
    lines32, pixels32 = lines.astype(np.float32), pixels.astype(np.float32)
    n = lines.size * pixels.size
    lat32, lon32 = np.empty(n, np.float32), np.empty(n, np.float32)
    status = np.empty(n, np.int32)
    L, P = (a.ravel() for a in np.meshgrid(lines, pixels, indexing="ij"))

    print(f"grid {args.size} x {args.size} = {n} points, best of {args.repeat}")
    print(f"{'threads':>7} {'C++ ms':>9} {'reused ms':>9} {'raw ms':>9} {'raw %':>7} "
          f"{'degrees ms':>11} {'degrees %':>9} {'points ms':>10} {'points %':>8}")
    for threads in (int(t) for t in args.threads.split(",")):
        forms = {
            "C++": lambda: nav._model._bench_grid_lp_to_ll(
                lines32, pixels32, np.empty(n, np.float32), np.empty(n, np.float32),
                np.empty(n, np.int32), 1, 1, threads),
            "reused": lambda: nav._model._bench_grid_lp_to_ll(lines32, pixels32, lat32, lon32,
                                                              status, 1, 1, threads),
            "raw": lambda: nav.grid_lp_to_ll(lines, pixels, raw=True, threads=threads),
            "degrees": lambda: nav.grid_lp_to_ll(lines, pixels, threads=threads),
            "points": lambda: nav.lp_to_ll(L, P, threads=threads),
        }
        for fn in forms.values():
            fn()  # warm up
        t = {k: float("inf") for k in forms}
        for _ in range(args.repeat):
            for k, fn in forms.items():
                t[k] = min(t[k], best(fn, 1))
        c = t["C++"]
        pct = {k: 100.0 * (v / c - 1.0) for k, v in t.items()}
        print(f"{threads:>7} {1e3 * c:>9.1f} {1e3 * t['reused']:>9.1f} {1e3 * t['raw']:>9.1f} "
              f"{pct['raw']:>7.1f} "
              f"{1e3 * t['degrees']:>11.1f} {pct['degrees']:>9.1f} {1e3 * t['points']:>10.1f} "
              f"{pct['points']:>8.1f}")


if __name__ == "__main__":
    main()
