#!/usr/bin/python3
"""Times two commands as whole processes, in turns (A B A B ...) after a warm-up of each, and
prints each side's wall and processor time (user + system, from the kernel's accounting of the
finished child) as median [min - max], then the ratio of each pair, ours / theirs, as median
[min - max]. Lower is better. Both commands get the same standard output sink (/dev/null) unless
they name their own.

  pair_time.py [--runs N] [--label TEXT] [--cpu] [--both] [--target MEASURE=RATIO]...
               -- OURS... --vs THEIRS...
               [--empty OURS_ON_EMPTY... --vs THEIRS_ON_EMPTY...]

--cpu makes the processor time the ratio's measure (shared machines: wall time there also counts
the neighbours); the default is wall time. --both prints the ratios of both measures.
--empty gives each side's command on an empty input: those run in the same turns, and each
side's median on the empty input (its start-up) is subtracted from its times before the ratio
is taken, so that a program's start-up does not hide what it costs per sample. Both the raw and
the net figures are printed. --target wall=1 (or cpu=3) prints a verdict on that measure's median
ratio (net of start-up when --empty is given). Standard library only.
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


def split_pair(args):
    if "--vs" not in args:
        sys.exit(__doc__)
    cut = args.index("--vs")
    return args[:cut], args[cut + 1:]


def main():
    args = sys.argv[1:]
    runs, label, cpu, both = 7, "", False, False
    targets = {}
    while args and args[0] != "--":
        opt = args.pop(0)
        if opt == "--runs":
            runs = int(args.pop(0))
        elif opt == "--label":
            label = args.pop(0)
        elif opt == "--cpu":
            cpu = True
        elif opt == "--both":
            both = True
        elif opt == "--target":
            measure, _, ratio = args.pop(0).partition("=")
            targets[measure] = float(ratio)
        else:
            sys.exit(__doc__)
    if not args:
        sys.exit(__doc__)
    args.pop(0)
    empty = None
    if "--empty" in args:
        cut = args.index("--empty")
        args, empty = args[:cut], split_pair(args[cut + 1:])
    ours, theirs = split_pair(args)
    commands = [ours, theirs] + (list(empty) if empty else [])
    load0 = os.getloadavg()[0]
    for c in commands:
        run_once(c)
    rows = [[] for _ in commands]
    for _ in range(runs):
        for c, r in zip(commands, rows):
            r.append(run_once(c))
    if label:
        print(label)
    # On a shared machine the neighbours' load says how far wall times can be trusted.
    print(f"  load average (1 min) {load0:.1f} before, {os.getloadavg()[0]:.1f} after, "
          f"{os.cpu_count()} processors")
    names = ["ours", "theirs", "ours on an empty input", "theirs on an empty input"]
    for name, r in zip(names, rows):
        print(f"  {name:<24} wall {spread([x[0] for x in r])}   cpu {spread([x[1] for x in r])}")
    medians = {}
    for k in ([1, 0] if cpu else [0, 1])[:2 if both else 1]:
        medians["cpu" if k == 1 else "wall"] = report_ratios(rows, k, runs, empty)
    for measure, limit in targets.items():
        got = medians.get(measure)
        verdict = ("not measured" if got is None else
                   "within" if got <= limit else "OVER")
        shown = "-" if got is None else f"{got:.2f}"
        print(f"  target {measure} ratio <= {limit:g}: median {shown}: {verdict}")


def report_ratios(rows, k, runs, empty):
    """Prints the ratios of one measure; returns the median the verdict is taken on."""
    measure = "cpu" if k == 1 else "wall"
    ratios = [x[k] / y[k] for x, y in zip(rows[0], rows[1])]
    print(f"  ratio ours/theirs ({measure}, {runs} pairs, lower is better): "
          f"{spread(ratios, unit='', digits=2)}")
    if not empty:
        return statistics.median(ratios)
    if empty:
        # Net of start-up: each run less its side's median on the empty input.
        s0 = statistics.median(x[k] for x in rows[2])
        s1 = statistics.median(x[k] for x in rows[3])
        share = max(s0 / statistics.median(x[k] for x in rows[0]),
                    s1 / statistics.median(x[k] for x in rows[1]))
        print(f"  start-up: ours {s0:.3f} s, theirs {s1:.3f} s ({measure}; at most "
              f"{100 * share:.1f} % of a side's time)")
        ours = [x[k] - s0 for x in rows[0]]
        theirs = [y[k] - s1 for y in rows[1]]
        if min(ours) <= 0 or min(theirs) <= 0:
            # A side whose run is no longer than its start-up: a quotient would be noise.
            print(f"  ratio ours/theirs net of start-up ({measure}): not measurable, a net time "
                  f"is 0 or less; net ours {spread(ours)}, theirs {spread(theirs)}; raw ours "
                  f"{spread([x[k] for x in rows[0]])}, theirs {spread([y[k] for y in rows[1]])}")
            return None
        net = [a / b for a, b in zip(ours, theirs)]
        print(f"  ratio ours/theirs net of start-up ({measure}, {runs} pairs, lower is better): "
              f"{spread(net, unit='', digits=2)}")
        return statistics.median(net)


if __name__ == "__main__":
    main()
