#!/usr/bin/env bash
# The demo as a newcomer meets it, driven by keys under a virtual X server: talvoView on the two
# simulated units, Unit Settings opens talvoConfig, talvoConfig restarts itself in Russian, then
# talvoView ends. Afterwards no program of the demo may remain and TMPDIR must be empty.
# Usage: demo_check.sh <source root> <build folder> <work folder>
set -euo pipefail
root="$1" build="$2" work="$3"
rm -rf "$work"
mkdir -p "$work/tmp"
export TMPDIR="$work/tmp"
unset XDG_RUNTIME_DIR QT_QPA_PLATFORM
for v in $(compgen -e | grep '^TALVO_' || true); do unset "$v"; done
export TALVO_WAVE_DEVICE=null

fail() {
  echo "demo_check: $*" >&2
  exit 1
}

xvfb="" demo=""
finish() {
  [ -z "$demo" ] || kill "$demo" 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap finish EXIT

# A display of our own: Xvfb picks a free number and writes it to the pipe.
exec 3>"$work/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 2>"$work/xvfb.err" &
xvfb=$!
exec 3>&-
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.err")"
export DISPLAY=":$(head -n1 "$work/display")"

"$root/scripts/demo" "$build" >"$work/demo.out" 2>&1 &
demo=$!

# Waits up to 60 s for a visible window whose title matches; prints its id.
window() {
  local id
  for _ in $(seq 1 600); do
    id="$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1 || true)"
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$demo" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
keys() {
  xdotool windowactivate --sync "$1" >/dev/null 2>&1 || xdotool windowfocus --sync "$1"
  shift
  xdotool key --delay 150 "$@"
}

view="$(window 'TalvoView$')" || fail "talvoView did not open: $(cat "$work/demo.out")"
app="$(pgrep -P "$demo" -x talvoView)" || fail "talvoView is not the demo's"
group="$(ps -o pgid= -p "$app" | tr -d ' ')"
sims="$(pgrep -P "$demo" -f 'unitsim.py|configsim.py' | tr '\n' ' ')"
[ -n "$sims" ] || fail "no simulators found"

# Unit Settings of the first unit: Alt+1 chooses it, then the Monitor menu and its item.
keys "$view" alt+1 alt+m s
sheet="$(window '^talvoConfig - ')" || fail "talvoConfig did not open"
first="$(pgrep -g "$group" -x talvoConfig | head -n1)" || fail "talvoConfig is not in the demo"

# The About page's language list: Russian, then yes to the restart question.
keys "$sheet" Tab Down
ask="$(window '^talvoConfig$')" || fail "talvoConfig did not ask to restart"
keys "$ask" Return
for _ in $(seq 1 600); do
  again="$(pgrep -g "$group" -x talvoConfig | grep -vx "$first" || true)"
  [ -n "$again" ] && ! kill -0 "$first" 2>/dev/null && break
  sleep 0.1
done
[ -n "$again" ] || fail "talvoConfig did not restart"
# The sheet is looked for on every new talvoConfig of the group, once: a window seen and then
# gone (a dialog before the sheet), or the short-lived fork of the start, must not decide.
shown=""
for _ in $(seq 1 600); do
  for pid in $(pgrep -g "$group" -x talvoConfig | grep -vx "$first" || true); do
    if xdotool search --onlyvisible --pid "$pid" --name '^talvoConfig - ' >/dev/null 2>&1; then
      again="$pid"
      shown=1
      break 2
    fi
  done
  sleep 0.1
done
[ -n "$shown" ] || fail "the restarted talvoConfig showed no sheet"

# talvoView ends (as at the end of a session); the demo follows it.
kill -TERM "$app"
wait "$demo" || true
demo=""

for pid in $app $first $again $sims; do
  ! kill -0 "$pid" 2>/dev/null || fail "process $pid ($(ps -o comm= -p "$pid")) outlived the demo"
done
! pgrep -g "$group" >/dev/null || fail "programs of talvoView's group remain: $(pgrep -g "$group" -a)"
leftovers="$(ls -A "$TMPDIR")"
[ -z "$leftovers" ] || fail "the demo left in TMPDIR: $leftovers"
echo "demo_check: every program of the demo ended and TMPDIR is empty"
