#!/usr/bin/env bash
# Times the DSP chain (every stage on) against sox running the nearest equivalent effects on the
# same audio (30 minutes at 8 kHz, 15 at 16 kHz, 3 of 48 kHz stereo: long enough that each side's
# start-up stays under 5 % of its time, which each row prints): both whole processes reading the same raw file and writing raw output, on
# one core, in turns, several runs; each side also runs on an empty input in the same turns, and
# its median there (its start-up) is subtracted for the net ratio. Prints each side's wall and
# processor time as median [min - max] and the ratio our processor time / sox's, raw and net of
# start-up (lower is better; the target is at most 0.5). Needs sox (scripts/bench installs
# it; not in CI). Uses the Release build. Our runner has the C++ runtime linked in (sox, a C
# program, loads none; bench/dsp.cmake gives the cost), so the start-up both sides pay is alike.
# Usage: bench/compare_dsp.sh [runs]
#
# sox stands in per stage: DC filter -> highpass -1 20; +20 dB burst -> gain 20; mains filter ->
# six bandreject; 100 Hz high-pass (7th order) -> three highpass 100 and one highpass -1 100;
# equaliser -> one equalizer per usable band; compressor -> compand with a soft knee; limiter ->
# a fast compand; nine-tap shaped dither -> dither -s. The chain runs its compressor on mono only
# (a stereo stream skips it), so the stereo row leaves sox's first compand out: equal work.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v sox >/dev/null || { echo "sox is not installed: run scripts/bench" >&2; exit 1; }
if [ ! -x build/release/bench/bench_dsp_run ]; then
  echo "no build/release/bench/bench_dsp_run: cmake --preset release && cmake --build --preset release --target bench_dsp_run" >&2
  exit 1
fi
runner=$PWD/build/release/bench/bench_dsp_run
runs=${1:-7}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

for cfg in "8000 1 30" "16000 1 15" "48000 2 3"; do
  set -- $cfg
  rate=$1 ch=$2 minutes=$3
  in=$tmp/in_${rate}_${ch}.raw
  raw=(-r "$rate" -c "$ch" -b 16 -e signed-integer -t raw)
  sox -n "${raw[@]}" "$in" synth $((minutes * 60)) pinknoise vol 0.1
  empty=$tmp/empty_${rate}_${ch}.raw
  : > "$empty"
  bands="20:3 40:-3 80:6 160:-4 320:2 750:-7 1500:9 3000:-5 6000:3 12000:-2"
  eq=()
  for b in $bands; do
    f=${b%%:*} g=${b##*:}
    # Our equaliser switches off bands within 100 Hz of the Nyquist frequency.
    if [ "$f" -lt $(( rate / 2 - 100 )) ]; then eq+=(equalizer "$f" 1.4q "$g"); fi
  done
  effects=(highpass -1 20 gain 20
           bandreject 50 10h bandreject 100 10h bandreject 150 10h
           bandreject 200 10h bandreject 250 10h bandreject 300 10h
           highpass 100 highpass 100 highpass 100 highpass -1 100
           "${eq[@]}")
  if [ "$ch" = 1 ]; then effects+=(compand 0.01,0.12 6:-70,-70,-43,-43,0,-21.5 15); fi
  effects+=(compand 0.001,0.5 6:-20,-20,0,-3 0
            dither -s)
  inner=$("$runner" "$rate" "$ch" "$in" "$tmp/ours.raw")
  python3 bench/pair_time.py --cpu --runs "$runs" \
    --label "$rate Hz $([ "$ch" = 1 ] && echo mono || echo stereo), $minutes minutes (chain alone: ${inner}x real time)" -- \
    taskset -c 0 "$runner" "$rate" "$ch" "$in" "$tmp/ours.raw" --vs \
    taskset -c 0 sox "${raw[@]}" "$in" "${raw[@]}" "$tmp/sox.raw" "${effects[@]}" \
    --empty taskset -c 0 "$runner" "$rate" "$ch" "$empty" "$tmp/ours.raw" --vs \
    taskset -c 0 sox "${raw[@]}" "$empty" "${raw[@]}" "$tmp/sox.raw" "${effects[@]}"
done
echo "whole processes (read, process, write) on one core"
echo "ratio = our processor time / sox's (lower is better), raw and net of each side's start-up on an empty input"
