"""The tool's point streams at their default thread count against one thread.

Runs `geonav to-latlon` and `geonav to-pixel` on 1.89 million random points
(every line a point, written once to a temporary directory), each form in
turn round after round so that a change of the machine's load falls on all
of them alike, and prints the median, the fastest and the slowest run of each
and the ratio of the medians. --load N keeps N processes spinning on the
processors while it runs, to show the streams on a busy machine; --geonav
may be given more than once to compare builds.

    /usr/bin/python3 bench/bench_streams.py --geonav build/geonav --rounds 12 --load 15
"""
import argparse
import multiprocessing
import os
import statistics
import subprocess
import tempfile
import time

import numpy as np

POINTS = 1_890_000


def spin():
    while True:
        pass


def inputs(directory):
    rng = np.random.default_rng(1)
    lp = os.path.join(directory, "lp.txt")
    ll = os.path.join(directory, "ll.txt")
    np.savetxt(lp, np.c_[rng.uniform(1, 15779, POINTS), rng.uniform(1, 30680, POINTS)],
               fmt="%.4f")
    np.savetxt(ll, np.c_[rng.uniform(-80, 80, POINTS), rng.uniform(-170, -30, POINTS)],
               fmt="%.5f")
    return {"to-latlon": lp, "to-pixel": ll}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--geonav", action="append", help="the tool (default build/geonav)")
    ap.add_argument("--rounds", type=int, default=10)
    ap.add_argument("--load", type=int, default=0, help="spinning processes during the runs")
    args = ap.parse_args()
    tools = args.geonav or ["build/geonav"]
    with tempfile.TemporaryDirectory() as d:
        files = inputs(d)
        spinners = [multiprocessing.Process(target=spin, daemon=True) for _ in range(args.load)]
        for p in spinners:
            p.start()
        try:
            for command, path in files.items():
                print(f"{command}, {POINTS} points, load average {os.getloadavg()[0]:.1f}"
                      f" ({args.load} spinning)")
                forms = [(tool, threads) for tool in tools for threads in ("default", "1")]
                seconds = {f: [] for f in forms}
                for _ in range(args.rounds):
                    for tool, threads in forms:
                        argv = [tool, command, "--builtin-record"]
                        if threads != "default":
                            argv += ["--threads", threads]
                        with open(path, "rb") as src, open(os.devnull, "wb") as out:
                            t0 = time.perf_counter()
                            subprocess.run(argv, stdin=src, stdout=out, check=True)
                            seconds[(tool, threads)].append(time.perf_counter() - t0)
                for f in forms:
                    s = sorted(seconds[f])
                    print(f"  {f[0]} --threads {f[1]:>7}: median {statistics.median(s):.3f} s,"
                          f" fastest {s[0]:.3f} s, slowest {s[-1]:.3f} s")
                for tool in tools:
                    ratio = (statistics.median(seconds[(tool, "default")]) /
                             statistics.median(seconds[(tool, "1")]))
                    print(f"  {tool}: default / one thread = {ratio:.2f}")
                print(f"  load average at the end {os.getloadavg()[0]:.1f}")
        finally:
            for p in spinners:
                p.terminate()
                p.join()


if __name__ == "__main__":
    main()
