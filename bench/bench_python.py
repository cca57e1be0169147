#!/usr/bin/env python3
"""What the Python package adds to the C++ bulk calls: every form of the
conversions against the C++ call of the same kind, in one run, on the
driver's model.

  grid     a 1000 x 1000 grid of lines and pixels over the disk of instrument 1
           (lines 2577-13409, pixels 5713-24705, as the bulk benchmark's full
           disk) to latitude/longitude
  points   the same 10^6 line/pixel points as point arrays
  ll_to_lp 10^6 latitude/longitude points over the disk (the grid's own
           results) to line/pixel

For each, the C++ rows are the bulk call (bulk_grid_lp_to_ll,
bulk_lp_to_ll, bulk_ll_to_lp) through a hook of the extension that releases
the GIL and calls it directly, into arrays of the type the Python form
returns:

  C++ new         float32 arrays in and out, the call alone, into new arrays,
                  as a C++ caller converting a new image writes them (the
                  first touch of new memory is part of it)
  C++ reused      the same into float32 arrays that earlier calls have written
  C++ f64 new     float64 arrays in and out, as a C++ caller holding float64
                  arrays (line/pixel, or degrees) writes it with the bulk
                  call: each row's inputs turned into singles (degrees into
                  radians, the longitude reduced) by the call's row start,
                  the results widened to float64 (degrees, or line and pixel,
                  NaN where the status is not 0) by its row done, the singles
                  in scratch arrays kept between calls, no input checked; new
                  float64 output arrays
  C++ f64 reused  the same into float64 arrays that earlier calls have written

and the Python forms are compared with the C++ form of the same type (new
arrays, or, for out=, reused ones):

  raw          raw=True: float32 radians (inputs float32), new arrays;
               against C++ new
  degrees      the default: float64 degrees with NaN, new arrays; against
               C++ f64 new (and, in the last column, C++ new)
  raw out=     raw=True into the caller's float32 arrays; against C++ reused
  degrees out= the default into the caller's float64 arrays; against C++ f64
               reused (and C++ reused)

The runs alternate, REPEAT times each; the best time of each is kept, and
the overhead is best(python) / best(C++) - 1. The runs with one thread are
pinned to one core (the last one the process may run on), so that
every form runs on the same core; on a shared machine, calls on different
cores differ by more than the overheads measured (--no-pin: not pinned). The last line is the ratio of
two Python threads converting the grid at once (threads=1 each) to one:
about 1 when the GIL is released, about 2 when it is held.

  PYTHONPATH=build/python /usr/bin/python3 bench/bench_python.py [--threads 1,0] [--repeat 7]
"""
import argparse
import os
import threading
import time

import numpy as np

import geonav


def timed(fn):
    t0 = time.perf_counter()
    fn()
    return time.perf_counter() - t0


def run_forms(forms, repeat):
    for fn in forms.values():
        fn()  # warm up: the first touch of reused arrays and scratch memory
    best = {k: float("inf") for k in forms}
    for _ in range(repeat):
        for k, fn in forms.items():
            best[k] = min(best[k], timed(fn))
    return best


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--threads", default="1,0",
                    help="comma-separated thread counts (0: one per core)")
    ap.add_argument("--repeat", type=int, default=7, help="runs of each form per thread count")
    ap.add_argument("--size", type=int, default=1000, help="lines and pixels of the grid")
    ap.add_argument("--no-pin", action="store_true",
                    help="do not pin the runs with one thread to one core")
    args = ap.parse_args()

    nav = geonav.Navigator.sample()
    model = nav._model
    lines = np.linspace(2577, 13409, args.size)
    pixels = np.linspace(5713, 24705, args.size)
    lines32, pixels32 = lines.astype(np.float32), pixels.astype(np.float32)
    n = lines.size * pixels.size
    L, P = (a.ravel() for a in np.meshgrid(lines, pixels, indexing="ij"))
    L32, P32 = L.astype(np.float32), P.astype(np.float32)
    lat, lon = nav.lp_to_ll(L, P)
    seen = ~np.isnan(lat)
    lat, lon = lat[seen], lon[seen]  # the disk's points
    m = lat.size
    lat32 = np.radians(lat).astype(np.float32)
    lon32 = np.radians(lon).astype(np.float32)

    f32 = lambda k: (np.empty(k, np.float32), np.empty(k, np.float32))
    f64 = lambda k, shape=None: (np.empty(shape or k), np.empty(shape or k))
    grid_shape = (lines.size, pixels.size)
    # the caller's arrays, reused by every call
    r32, r64, g64, g32 = f32(n), f64(n), f64(n, grid_shape), (
        np.empty(grid_shape, np.float32), np.empty(grid_shape, np.float32))
    l32, l64 = f32(m), f64(m)

    print(f"grid {args.size} x {args.size} = {n} points, ll_to_lp {m} points, best of "
          f"{args.repeat}; {os.cpu_count()} cores, load {os.getloadavg()[0]:.1f}"
          f"{'' if args.no_pin else '; one thread pinned to one core'}")
    print(f"{'threads':>7} {'kind':>8} {'form':>14} {'ms':>8} {'vs C++':>8} {'vs f32':>8}")
    cores = os.sched_getaffinity(0)
    for threads in (int(t) for t in args.threads.split(",")):
        pin = threads == 1 and not args.no_pin
        os.sched_setaffinity(0, {max(cores)} if pin else cores)
        def cpp(kind, a, b, k, out=None):
            new = f64 if a.dtype == np.float64 else f32

            def call():
                x, y = out if out else new(k)
                model._bench(kind, a, b, x, y, None, 1, 1, threads)
            return call

        kinds = {
            "grid": {
                "C++ new": cpp("grid", lines32, pixels32, n),
                "C++ reused": cpp("grid", lines32, pixels32, n, r32),
                "C++ f64 new": cpp("grid", lines, pixels, n),
                "C++ f64 reused": cpp("grid", lines, pixels, n, r64),
                "raw": lambda: nav.grid_lp_to_ll(lines32, pixels32, raw=True, threads=threads),
                "degrees": lambda: nav.grid_lp_to_ll(lines, pixels, threads=threads),
                "raw out=": lambda: nav.grid_lp_to_ll(lines32, pixels32, raw=True,
                                                      threads=threads, out=g32),
                "degrees out=": lambda: nav.grid_lp_to_ll(lines, pixels, threads=threads,
                                                          out=g64),
            },
            "points": {
                "C++ new": cpp("lp_to_ll", L32, P32, n),
                "C++ reused": cpp("lp_to_ll", L32, P32, n, r32),
                "C++ f64 new": cpp("lp_to_ll", L, P, n),
                "C++ f64 reused": cpp("lp_to_ll", L, P, n, r64),
                "raw": lambda: nav.lp_to_ll(L32, P32, raw=True, threads=threads),
                "degrees": lambda: nav.lp_to_ll(L, P, threads=threads),
                "raw out=": lambda: nav.lp_to_ll(L32, P32, raw=True, threads=threads, out=r32),
                "degrees out=": lambda: nav.lp_to_ll(L, P, threads=threads, out=r64),
            },
            "ll_to_lp": {
                "C++ new": cpp("ll_to_lp", lat32, lon32, m),
                "C++ reused": cpp("ll_to_lp", lat32, lon32, m, l32),
                "C++ f64 new": cpp("ll_to_lp", lat, lon, m),
                "C++ f64 reused": cpp("ll_to_lp", lat, lon, m, l64),
                "raw": lambda: nav.ll_to_lp(lat32, lon32, raw=True, threads=threads),
                "degrees": lambda: nav.ll_to_lp(lat, lon, threads=threads),
                "raw out=": lambda: nav.ll_to_lp(lat32, lon32, raw=True, threads=threads,
                                                 out=l32),
                "degrees out=": lambda: nav.ll_to_lp(lat, lon, threads=threads, out=l64),
            },
        }
        def against(v, base):
            return f"{100.0 * (v / base - 1.0):+.1f} %"

        for kind, forms in kinds.items():
            t = run_forms(forms, args.repeat)
            for form, v in t.items():
                reused = " reused" if form.endswith("out=") else " new"
                same = f32base = ""
                if form.startswith("degrees"):
                    same = against(v, t["C++ f64" + reused])
                    f32base = against(v, t["C++" + reused])
                elif form.startswith("raw"):
                    same = against(v, t["C++" + reused])
                elif form.startswith("C++ f64"):
                    f32base = against(v, t["C++" + reused])
                print(f"{threads:>7} {kind:>8} {form:>14} {1e3 * v:>8.1f} {same:>8} {f32base:>8}")

    os.sched_setaffinity(0, cores)
    # two Python threads at once against one
    def grid_once():
        nav.grid_lp_to_ll(lines[::4], pixels, threads=1)

    def two_at_once():
        workers = [threading.Thread(target=grid_once) for _ in range(2)]
        for w in workers:
            w.start()
        for w in workers:
            w.join()

    t = run_forms({"one": grid_once, "two": two_at_once}, args.repeat)
    print(f"two Python threads at once / one (threads=1 each): {t['two'] / t['one']:.2f}")


if __name__ == "__main__":
    main()
