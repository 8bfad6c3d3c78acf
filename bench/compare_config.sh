#!/usr/bin/env bash
# talvoConfig's connect and Apply with a description of 20,000 pages (bench_config_groups
# --plain) against the simulated unit's round-trip floor (bench_config_round_trip_floor --plain:
# the same 20,000 field reads, command 55, and writes, command 56, by a bare client), in turns
# (the order changes every pair), each side with a simulator of its own. Prints each pair, then
# wall and processor time as median [min - max] for ours and the floor, the ratios ours / floor
# of each pair, the load average before and after, and a verdict: connect at most 1.5x the read
# floor in wall time. Apply has no target and is shown beside it.
# Usage: bench/compare_config.sh [pairs (5)]   (needs the Release build of both benches:
# cmake --preset release && cmake --build --preset release --target bench_config_groups
# bench_config_round_trip_floor; BENCH=path runs another build's bench_config_groups)
set -euo pipefail
cd "$(dirname "$0")/.."
pairs=${1:-5}
ours=${BENCH:-build/release/bench/bench_config_groups}
floor=${FLOOR:-build/release/bench/bench_config_round_trip_floor}
for b in "$ours" "$floor"; do
  [ -x "$b" ] || { echo "no $b: cmake --preset release && cmake --build --preset release --target $(basename "$b")" >&2; exit 1; }
done

log=$(mktemp)
trap 'rm -f "$log"' EXIT
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
run_ours() {
  QT_QPA_PLATFORM=offscreen "$ours" --plain --gtest_filter='*ConnectApplyExit' 2>/dev/null |
    awk -v p="$1" '/^  (connect|apply) /{print "ours", p, $1, $3, $6}'
}
run_floor() {
  "$floor" --plain | awk -v p="$1" '/command 5[56]:/{sub(":", "", $2); print "floor", p, $2, $4, $7}'
}
for ((i = 1; i <= pairs; i++)); do
  if ((i % 2)); then run_floor "$i" >>"$log"; run_ours "$i" >>"$log"
  else run_ours "$i" >>"$log"; run_floor "$i" >>"$log"; fi
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

/usr/bin/python3 - "$log" "$pairs" <<'EOF'
import statistics, sys
rows = [l.split() for l in open(sys.argv[1])]
pairs = int(sys.argv[2])
# (side, pair, step) -> (wall, cpu); the floor's steps are its command numbers.
t = {(r[0], int(r[1]), r[2]): (float(r[3]), float(r[4])) for r in rows}
def span(v):
    return f"{statistics.median(v):.0f} [{min(v):.0f} - {max(v):.0f}]"
def rspan(v):
    return f"{statistics.median(v):.2f} [{min(v):.2f} - {max(v):.2f}]"
verdict = None
for step, command in (("connect", "55"), ("apply", "56")):
    got = [p for p in range(1, pairs + 1) if ("ours", p, step) in t and ("floor", p, command) in t]
    if not got:
        print(f"{step}: no complete pair"); sys.exit(1)
    for p in got:
        o, f = t[("ours", p, step)], t[("floor", p, command)]
        print(f"  pair {p} {step:7s} ours {o[0]:5.0f} ms (cpu {o[1]:4.0f})  floor {f[0]:5.0f} ms "
              f"(cpu {f[1]:4.0f})  ratio {o[0] / f[0]:.2f}")
    for i, what in ((0, "wall"), (1, "processor")):
        o = [t[("ours", p, step)][i] for p in got]
        f = [t[("floor", p, command)][i] for p in got]
        r = [a / b for a, b in zip(o, f)]
        print(f"{step} {what}: ours {span(o)} ms, floor (command {command}) {span(f)} ms, "
              f"ratio {rspan(r)}")
        if step == "connect" and i == 0:
            verdict = statistics.median(r)
print(f"verdict: connect {verdict:.2f}x the read floor in wall time (median), target at most 1.5x: "
      + ("within target" if verdict <= 1.5 else "OVER TARGET"))
EOF
