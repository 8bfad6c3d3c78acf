#!/usr/bin/env bash
# Monitoring soak: talvoView monitors 200 simulated units (tools/unitsim) that place short calls
# without pause, so an hour of a busy site passes in minutes; the program's resident memory is
# sampled as it runs. After the warm-up (every grid, down to the channel grids, has reached its
# row limit: kept low so that this comes early) it must stay flat.
#   bench/soak_monitoring.sh [SECONDS] [BUILD]      (defaults: 900, build/release)
# Environment: UNITS (200), CALL_EVERY (1 s per unit), ROW_LIMIT (RefreshLimit, 20),
# SAMPLE (10 s), SIM_LOG (a file for the simulator's datagram trace, to see the calls arrive).
# Runs offscreen. Prints the resident memory at every sample, then its growth after the warm-up
# (the first 40 % of the run); fails when that is above 5 % or 8 MB.
# With an ASan build (build/ci) the quarantine is kept small so that freed memory is reused.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds=${1:-900}
build=${2:-build/release}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
units=${UNITS:-200}
call_every=${CALL_EVERY:-1}
row_limit=${ROW_LIMIT:-20}
sample=${SAMPLE:-10}
program="$build/bin/talvoView"
if [ ! -x "$program" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release -j "${TALVO_JOBS:-$(nproc)}" --target talvoView
fi

tmp="$(mktemp -d -t talvo-soak-XXXXXX)"
sim_pid=""
app_pid=""
cleanup() {
  for pid in $app_pid $sim_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

. "$root/bench/unitsim_start.sh"
start_units soak --units "$units" --spread addr --channels 8 --control-port -1 \
  --call-every "$call_every" --call-length 1 --ring-ms 500 --unit-desc "Soak unit {index}" \
  ${SIM_LOG:+--log "$SIM_LOG"}

# The profile: one record per unit, monitored from the start, the given row limit.
/usr/bin/python3 "$root/bench/monitoring_profile.py" "$tmp/registry.dat" "$units" 8 Soak \
  "Soak unit" ShowMainWin=1 Welcome=0 Splash=0 Trace=1 Tree=1 Panel2=1 Panel1=1 \
  RefreshLimit="$row_limit"
chmod 600 "$tmp/registry.dat"

mkdir -p "$tmp/config" "$tmp/data" "$tmp/cache" "$tmp/run"
chmod 700 "$tmp/config" "$tmp/data" "$tmp/cache" "$tmp/run"
export TALVO_REGISTRY="$tmp/registry.dat" TALVO_CONFIG_DIR="$tmp/config" \
  TALVO_DATA_DIR="$tmp/data" TALVO_CACHE_DIR="$tmp/cache" TALVO_RUNTIME_DIR="$tmp/run" \
  TALVO_UNIT_CMD_PORT="$cmd_port" TALVO_UNIT_AUDIO_PORT="$audio_port" TALVO_WAVE_DEVICE=null \
  QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:quarantine_size_mb=4}
"$program" >"$tmp/app.out" 2>"$tmp/app.err" &
app_pid=$!

echo "soak: $units units, a call every ${call_every}s per unit, row limit $row_limit, ${seconds}s"
samples=()
start=$(date +%s)
while :; do
  sleep "$sample"
  kill -0 "$app_pid" 2>/dev/null || { echo "soak: talvoView ended" >&2; tail -20 "$tmp/app.err" >&2; exit 1; }
  now=$(( $(date +%s) - start ))
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$app_pid/status")
  samples+=("$now $rss")
  echo "$now s  $rss kB"
  [ "$now" -ge "$seconds" ] && break
done

printf '%s\n' "${samples[@]}" | /usr/bin/python3 -c '
import sys
rows = [tuple(map(int, l.split())) for l in sys.stdin if l.strip()]
warm = rows[int(len(rows) * 0.4)]
tail = rows[-3:]
end = sum(r[1] for r in tail) / len(tail)
after = [r for r in rows if r[0] >= warm[0]]
n = len(after)
mt = sum(r[0] for r in after) / n
mr = sum(r[1] for r in after) / n
den = sum((r[0] - mt) ** 2 for r in after) or 1
slope = sum((r[0] - mt) * (r[1] - mr) for r in after) / den
growth = end - warm[1]
print("after warm-up (%d s, %d kB): end %.0f kB, growth %+.0f kB (%+.1f %%), slope %+.2f kB/s"
      % (warm[0], warm[1], end, growth, 100.0 * growth / warm[1], slope))
ok = growth <= max(8192, 0.05 * warm[1])
print("flat" if ok else "GROWING")
sys.exit(0 if ok else 1)
'
