# Sourced by the monitoring benches. start_units NAME [unitsim arguments...] starts the unit
# simulator with the given arguments on a free pair of ports (unit i answers on 127.0.0.1 + i, all
# on the same two ports, so random ports are tried until all bind) and sets sim_pid, cmd_port and
# audio_port; its output goes to $tmp/sim.out and $tmp/sim.err. Exits when it cannot start.
start_units() {
  local name="$1"
  shift
  for attempt in 1 2 3 4 5 6 7 8; do
    cmd_port=$((20000 + RANDOM % 20000))
    audio_port=$((cmd_port + 1))
    /usr/bin/python3 "$root/tools/unitsim/unitsim.py" "$@" \
      --cmd-port "$cmd_port" --audio-port "$audio_port" >"$tmp/sim.out" 2>"$tmp/sim.err" &
    sim_pid=$!
    for _ in $(seq 1 300); do
      grep -q '^UNITSIM ready' "$tmp/sim.out" 2>/dev/null && break
      kill -0 "$sim_pid" 2>/dev/null || break
      sleep 0.1
    done
    grep -q '^UNITSIM ready' "$tmp/sim.out" && return 0
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=""
  done
  echo "$name: the simulated units did not start" >&2
  cat "$tmp/sim.err" >&2
  exit 1
}
