#!/usr/bin/env bash
# The time-scale stage against rubberband (its faster engine, -2 and the default, and its finer
# engine, -3, as a row of its own) and soundstretch on the same input: whole processes on one
# core, in turns, several runs, wall and processor time as median [min - max] and the ratio our
# processor time / the tool's (lower is better), at 8 and 48 kHz. Every side also runs on a
# tenth of a second of input in the same turns, and the ratio net of that start-up is printed
# beside the raw one. Then
# the fundamental of a spoken vowel played at tempo 1.5 (ours, rubberband, sox tempo,
# soundstretch).
# Usage: bench/compare_timescale.sh [runs] Needs rubberband-cli,
# soundstretch, sox (scripts/bench installs them; not in CI). Uses the Release build.
#
# The engine plays faster by raising the output rate and the stage moves the pitch back, so the
# stage's work stands against the tools' whole tempo change: the stage keeps the length of what
# it is given (1.5 times the samples at 1.5 times the rate), while rubberband and soundstretch
# change the length (two thirds of the samples out). Input: the committed speech fixture,
# repeated to 120 minutes at 8 kHz and 20 minutes at 48 kHz (resampled): long enough that each
# side's start-up stays under 5 % of its time, which each row prints. The finer engine takes a
# hundred times our time (a minute and a half a run here), so its rows take at most 3 pairs. A
# tool that is not installed (scripts/bench installs them) skips its row with a line that says so.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v sox >/dev/null || { echo "sox is not installed: run scripts/bench" >&2; exit 1; }
if [ ! -x build/release/bench/bench_timescale_run ]; then
  echo "no build/release/bench/bench_timescale_run: cmake --preset release && cmake --build --preset release --target bench_timescale_run" >&2
  exit 1
fi
runner=$PWD/build/release/bench/bench_timescale_run
runs=${1:-5}
fx=$PWD/tests/fixtures/dsp
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
tempo=1.5

# The start-up inputs: a tenth of a second of the same input (rubberband never ends on a file
# without samples).
for cfg in "8000 120" "48000 20"; do
  set -- $cfg
  rate=$1 minutes=$2
  raw=(-r "$rate" -c 1 -b 16 -e signed-integer -t raw)
  sox -r 8000 -c 1 -b 16 -e signed-integer -t raw "$fx/speech_gaps_8k.s16" "${raw[@]}" "$tmp/one.raw" rate -v "$rate"
  : > "$tmp/in.raw"
  while [ "$(stat -c %s "$tmp/in.raw")" -lt $(( rate * 2 * 60 * minutes )) ]; do cat "$tmp/one.raw" >> "$tmp/in.raw"; done
  sox "${raw[@]}" "$tmp/in.raw" "$tmp/in.wav" trim 0 $(( 60 * minutes ))
  sox "$tmp/in.wav" "${raw[@]}" "$tmp/in.raw"
  sox "$tmp/in.wav" "$tmp/empty.wav" trim 0 0.1
  sox "$tmp/empty.wav" "${raw[@]}" "$tmp/empty.raw"
  inner=$(taskset -c 0 "$runner" process "$rate" "$tempo" "$tmp/in.raw" "$tmp/ours.raw")
  ours=(taskset -c 0 "$runner" process "$rate" "$tempo" "$tmp/in.raw" "$tmp/ours.raw")
  ours0=(taskset -c 0 "$runner" process "$rate" "$tempo" "$tmp/empty.raw" "$tmp/ours.raw")
  for tool in "rubberband -T $tempo" "rubberband -3 -T $tempo" "soundstretch"; do
    # shellcheck disable=SC2086
    set -- $tool
    if ! command -v "$1" >/dev/null; then
      echo "$rate Hz against $tool: skipped, $1 is not installed (scripts/bench installs it)"
      continue
    fi
    if [ "$1" = soundstretch ]; then
      theirs=(soundstretch "$tmp/in.wav" "$tmp/st.wav" -tempo=50)
      theirs0=(soundstretch "$tmp/empty.wav" "$tmp/st.wav" -tempo=50)
    else
      theirs=("$@" "$tmp/in.wav" "$tmp/rb.wav")
      theirs0=("$@" "$tmp/empty.wav" "$tmp/rb.wav")
    fi
    pairs=$runs
    [ "${2:-}" = -3 ] && [ "$pairs" -gt 3 ] && pairs=3
    python3 bench/pair_time.py --cpu --runs "$pairs" \
      --label "$rate Hz, $minutes minutes, against $tool (our block loop with its file I/O: ${inner}x real time)" -- \
      "${ours[@]}" --vs taskset -c 0 "${theirs[@]}" \
      --empty "${ours0[@]}" --vs taskset -c 0 "${theirs0[@]}"
  done
done
echo "whole processes with file I/O on one core; ratio = our processor time / the tool's (lower is better), raw and net of each side's start-up on a tenth of a second of input"

echo
echo "fundamental of the vowel fixture (Hz), tempo $tempo"
vraw=(-r 8000 -c 1 -b 16 -e signed-integer -t raw)
sox "${vraw[@]}" "$fx/vowel_8k.s16" "$tmp/v.wav"
"$runner" process 8000 "$tempo" "$fx/vowel_8k.s16" "$tmp/v_ours.raw" >/dev/null
have() { command -v "$1" >/dev/null; }
have rubberband && rubberband -T "$tempo" "$tmp/v.wav" "$tmp/v_rb.wav" >/dev/null 2>&1
sox "$tmp/v.wav" "$tmp/v_sox.wav" tempo "$tempo"
have soundstretch && soundstretch "$tmp/v.wav" "$tmp/v_st.wav" -tempo=50 >/dev/null 2>&1
printf '%-14s %s\n' "input" "$("$runner" f0 8000 "$fx/vowel_8k.s16")"
printf '%-14s %s\n' "ours" "$("$runner" f0 8000 "$tmp/v_ours.raw" "$tempo")"
for pair in "rb rubberband" "sox sox" "st soundstretch"; do
  set -- $pair
  label=$2
  [ "$2" = sox ] && label="sox tempo"
  if [ ! -f "$tmp/v_$1.wav" ]; then
    printf '%-14s %s\n' "$label" "skipped: $2 is not installed"
    continue
  fi
  sox "$tmp/v_$1.wav" "${vraw[@]}" "$tmp/v_$1.raw"
  printf '%-14s %s\n' "$label" "$("$runner" f0 8000 "$tmp/v_$1.raw")"
done
