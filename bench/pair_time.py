#!/usr/bin/python3
"""Times two commands as whole processes, in turns (A B A B ...) after a warm-up of each, and
prints each side's wall and processor time (user + system, from the kernel's accounting of the
finished child) as median [min - max], then the ratio of each pair, ours / theirs, as median
[min - max]. Lower is better. Both commands get the same standard output sink (/dev/null) unless
they name their own.

  pair_time.py [--runs N] [--label TEXT] [--cpu] -- OURS... --vs THEIRS...

--cpu makes the processor time the ratio's measure (shared machines: wall time there also counts
the neighbours); the default is wall time. Standard library only.
"""
import os
import statistics
import subprocess
import sys
import time


def run_once(argv):
    with open(os.devnull, "wb") as sink:
        t0 = time.monotonic()
        proc = subprocess.Popen(argv, stdout=sink, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.monotonic() - t0
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit(f"exit code {proc.returncode}: {' '.join(argv)}")
    return wall, usage.ru_utime + usage.ru_stime


def spread(values, unit="s", digits=3):
    return (f"{statistics.median(values):.{digits}f} [{min(values):.{digits}f} - "
            f"{max(values):.{digits}f}] {unit}").strip()


def main():
    args = sys.argv[1:]
    runs, label, cpu = 7, "", False
    while args and args[0] != "--":
        opt = args.pop(0)
        if opt == "--runs":
            runs = int(args.pop(0))
        elif opt == "--label":
            label = args.pop(0)
        elif opt == "--cpu":
            cpu = True
        else:
            sys.exit(__doc__)
    if not args or "--vs" not in args:
        sys.exit(__doc__)
    args.pop(0)
    cut = args.index("--vs")
    ours, theirs = args[:cut], args[cut + 1:]
    run_once(ours)
    run_once(theirs)
    a, b = [], []
    for _ in range(runs):
        a.append(run_once(ours))
        b.append(run_once(theirs))
    k = 1 if cpu else 0
    ratios = [x[k] / y[k] for x, y in zip(a, b)]
    if label:
        print(label)
    for name, rows in (("ours", a), ("theirs", b)):
        print(f"  {name:<7} wall {spread([r[0] for r in rows])}   cpu {spread([r[1] for r in rows])}")
    print(f"  ratio ours/theirs ({'cpu' if cpu else 'wall'}, {runs} pairs, lower is better): "
          f"{spread(ratios, unit='', digits=2)}")


if __name__ == "__main__":
    main()
