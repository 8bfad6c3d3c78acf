#!/usr/bin/env bash
# Idle cost of the real program: talvoView monitors 200 simulated units of 32 channels
# (tools/unitsim) under Xvfb, with the monitor log on (its default: every poll and reply of every
# unit is a line of the trace pane) and the trace pane shown. After a warm-up, the program's
# processor share (user + system ticks from /proc/PID/stat) is taken over WINDOWS windows of
# SECONDS each while nothing happens, then over one more window with a call starting every
# second somewhere (each lasting three seconds). Each window prints the program's share of a
# core, the X server's beside it and the load average, the threads that used the time and how
# often the GUI thread was woken.
#   bench/idle_monitoring.sh [WINDOWS (6)] [SECONDS (60)] [BUILD (build/release)]
# Environment: UNITS (200), CHANNELS (32), WARMUP (30 s, after the window is shown), LOG (1; 0
# turns the monitor log off, to see its share).
# Targets: every idle window under 1 %, the window with calls under 2 %. The figures are the
# program's own: no anchor does this work. Needs Xvfb (xvfb package) and the Release build
# (built here when missing).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
windows=${1:-6}
seconds=${2:-60}
build=${3:-build/release}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
units=${UNITS:-200}
channels=${CHANNELS:-32}
warmup=${WARMUP:-30}
log=${LOG:-1}
program="$build/bin/talvoView"
command -v Xvfb >/dev/null || { echo "idle: Xvfb is missing (apt-get install xvfb)" >&2; exit 1; }
if [ ! -x "$program" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release -j "${TALVO_JOBS:-$(nproc)}" --target talvoView
fi

tmp="$(mktemp -d -t talvo-idle-XXXXXX)"
sim_pid=""
app_pid=""
x_pid=""
calls_pid=""
cleanup() {
  for pid in $calls_pid $app_pid $sim_pid $x_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# An X server of our own on a free display number.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.err" &
x_pid=$!
for _ in $(seq 1 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
[ -s "$tmp/display" ] || { echo "idle: Xvfb did not start" >&2; cat "$tmp/xvfb.err" >&2; exit 1; }
display=":$(head -1 "$tmp/display")"

# The control port places the calls of the last window.
. "$root/bench/unitsim_start.sh"
start_units idle --units "$units" --spread addr --channels "$channels" --control-port 0 \
  --unit-desc "Idle unit {index}"
control_port=$(sed -n 's/^UNITSIM control addr=[^ ]* port=\([0-9]*\).*/\1/p' "$tmp/sim.out")

# The profile: one record per unit, monitored from the start; the trace pane shown and the
# monitor log on, as the program starts by default.
/usr/bin/python3 "$root/bench/monitoring_profile.py" "$tmp/registry.dat" "$units" "$channels" \
  Site "Idle unit" ShowMainWin=1 Welcome=0 Splash=0 StartTip=1 Trace=1 TraceTypeLog="$log" \
  Tree=1 Panel2=1 Panel1=1
chmod 600 "$tmp/registry.dat"

mkdir -p "$tmp/config" "$tmp/data" "$tmp/cache" "$tmp/run"
chmod 700 "$tmp/config" "$tmp/data" "$tmp/cache" "$tmp/run"
TALVO_REGISTRY="$tmp/registry.dat" TALVO_CONFIG_DIR="$tmp/config" \
  TALVO_DATA_DIR="$tmp/data" TALVO_CACHE_DIR="$tmp/cache" TALVO_RUNTIME_DIR="$tmp/run" \
  TALVO_UNIT_CMD_PORT="$cmd_port" TALVO_UNIT_AUDIO_PORT="$audio_port" TALVO_WAVE_DEVICE=null \
  DISPLAY="$display" QT_QPA_PLATFORM=xcb \
  "$program" >"$tmp/app.out" 2>"$tmp/app.err" &
app_pid=$!

# user + system ticks of a process; of each of its threads, as "name ticks" lines.
ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
thread_ticks() {
  for t in /proc/"$1"/task/*; do
    awk '{ n = $0; sub(/^[^(]*\(/, "", n); sub(/\).*$/, "", n); gsub(/ /, "_", n);
           sub(/^.*\) /, ""); print n, $12 + $13 }' "$t/stat" 2>/dev/null || true
  done
}
# Times a thread went to sleep and was woken again (its voluntary context switches): the GUI
# thread's are the program's wake-ups.
wakeups() { awk '/^voluntary_ctxt_switches/ { print $2 }' "/proc/$1/task/$2/status"; }
hz=$(getconf CLK_TCK)
alive() {
  kill -0 "$app_pid" 2>/dev/null && return 0
  echo "idle: talvoView ended" >&2
  tail -20 "$tmp/app.err" >&2
  exit 1
}

echo "idle: $units units x $channels channels, monitor log $([ "$log" = 0 ] && echo off || echo on), trace pane shown, under Xvfb $display"
echo "idle: warm-up ${warmup}s, then $windows windows of ${seconds}s idle and one with a call a second"
sleep "$warmup"
alive
over=0
# window LABEL LIMIT: one window's share; sets last_share.
window() {
  local label=$1 limit=$2 a0 x0 a1 x1 t0 t1 w0 w1
  thread_ticks "$app_pid" >"$tmp/threads0"
  w0=$(wakeups "$app_pid" "$app_pid")
  a0=$(ticks "$app_pid"); x0=$(ticks "$x_pid"); t0=$(date +%s.%N)
  sleep "$seconds"
  alive
  a1=$(ticks "$app_pid"); x1=$(ticks "$x_pid"); t1=$(date +%s.%N)
  w1=$(wakeups "$app_pid" "$app_pid")
  thread_ticks "$app_pid" >"$tmp/threads1"
  last_share=$(awk -v a="$((a1 - a0))" -v hz="$hz" -v t0="$t0" -v t1="$t1" \
    'BEGIN { printf "%.2f", 100 * a / hz / (t1 - t0) }')
  local xshare
  xshare=$(awk -v a="$((x1 - x0))" -v hz="$hz" -v t0="$t0" -v t1="$t1" \
    'BEGIN { printf "%.2f", 100 * a / hz / (t1 - t0) }')
  local verdict=within
  awk -v s="$last_share" -v l="$limit" 'BEGIN { exit !(s >= l) }' && { verdict=OVER; over=1; }
  printf '%-22s talvoView %6s %% of a core (limit %s %%: %s)   Xvfb %6s %%   load %s\n' \
    "$label" "$last_share" "$limit" "$verdict" "$xshare" "$(cut -d' ' -f1-3 /proc/loadavg)"
  # The threads that used the time, by name (the GUI thread carries the program's name).
  awk -v hz="$hz" -v s="$(awk -v t0="$t0" -v t1="$t1" 'BEGIN { print t1 - t0 }')" '
    NR == FNR { before[$1] += $2; next } { after[$1] += $2 }
    END { for (n in after) if (after[n] > before[n]) printf "%s %.2f\n", n, 100 * (after[n] - before[n]) / hz / s }' \
    "$tmp/threads0" "$tmp/threads1" | sort -k2 -rn | head -5 |
    awk '{ line = line (NR > 1 ? ", " : "") $1 " " $2 " %" } END { print "  by thread: " (line ? line : "none") }'
  awk -v w="$((w1 - w0))" -v t0="$t0" -v t1="$t1" \
    'BEGIN { printf "  GUI thread wake-ups: %.1f a second\n", w / (t1 - t0) }'
}
for w in $(seq 1 "$windows"); do window "idle window $w" 1; done

# A call starting every second on the next unit and channel, each ended three seconds later,
# through the simulator's control port.
/usr/bin/python3 - "$control_port" "$units" "$channels" <<'PY' &
import socket, sys, time
port, units, channels = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
s = socket.create_connection(("127.0.0.1", port))
f = s.makefile("rw")
def say(line):
    f.write(line + "\n"); f.flush(); f.readline()
n = 0
start = time.monotonic()
while True:
    unit, ch = n % units, (n // units) % channels + 1
    say("unit %d call start %d" % (unit, ch))
    if n >= 3:
        m = n - 3
        say("unit %d call end %d" % (m % units, (m // units) % channels + 1))
    n += 1
    time.sleep(max(0.0, start + n - time.monotonic()))
PY
calls_pid=$!
sleep 3
window "a call a second" 2
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ "$over" = 0 ]; then echo "verdict: within targets"; else echo "verdict: OVER A TARGET"; fi
exit "$over"
