#!/usr/bin/env bash
# Times the DSP chain (every stage on) against sox running the nearest equivalent effects on the
# same minute of audio, one process each on one core, and prints both as multiples of real time
# and their ratio. Needs sox (installed by hand; not in CI). Uses the Release build.
#
# sox stands in per stage: DC filter -> highpass -1 20; +20 dB burst -> gain 20; mains filter ->
# six bandreject; 100 Hz high-pass (7th order) -> three highpass 100 and one highpass -1 100;
# equaliser -> one equalizer per usable band; compressor -> compand with a soft knee; limiter ->
# a fast compand; nine-tap shaped dither -> dither -s.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v sox >/dev/null || { echo "sox is not installed" >&2; exit 1; }
if [ ! -x build/release/bench/bench_dsp_run ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target bench_dsp_run -j 4 >/dev/null
fi
runner=$PWD/build/release/bench/bench_dsp_run
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Best of three wall-clock runs of a command, in seconds.
best_of_3() {
  local best="" t0 t1 dt
  for _ in 1 2 3; do
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s%N)
    dt=$(( t1 - t0 ))
    if [ -z "$best" ] || [ "$dt" -lt "$best" ]; then best=$dt; fi
  done
  awk -v ns="$best" 'BEGIN { printf "%.4f", ns / 1e9 }'
}

printf '%-16s %14s %14s %14s %8s\n' "input" "chain (inner)" "chain (proc)" "sox (proc)" "ratio"
for cfg in "8000 1" "16000 1" "48000 2"; do
  set -- $cfg
  rate=$1 ch=$2
  in=$tmp/in_${rate}_${ch}.raw
  raw=(-r "$rate" -c "$ch" -b 16 -e signed-integer -t raw)
  sox -n "${raw[@]}" "$in" synth 60 pinknoise vol 0.1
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
           "${eq[@]}"
           compand 0.01,0.12 6:-70,-70,-43,-43,0,-21.5 15
           compand 0.001,0.5 6:-20,-20,0,-3 0
           dither -s)
  inner=0
  for _ in 1 2 3; do
    x=$("$runner" "$rate" "$ch" "$in" "$tmp/ours.raw")
    inner=$(awk -v a="$inner" -v b="$x" 'BEGIN { print (b > a ? b : a) }')
  done
  ours=$(best_of_3 "$runner" "$rate" "$ch" "$in" "$tmp/ours.raw")
  theirs=$(best_of_3 sox "${raw[@]}" "$in" "${raw[@]}" "$tmp/sox.raw" "${effects[@]}")
  awk -v r="$rate" -v c="$ch" -v i="$inner" -v o="$ours" -v s="$theirs" 'BEGIN {
    printf "%-16s %12.1fx %12.1fx %12.1fx %7.2fx\n", r " Hz " (c == 1 ? "mono" : "stereo"),
           i, 60 / o, 60 / s, s / o }'
done
echo "chain (inner): processing only, best of 3; (proc): whole process incl. file I/O, best of 3"
echo "ratio = sox time / chain time, whole process each (read, process, write)"
