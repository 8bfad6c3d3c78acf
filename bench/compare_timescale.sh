#!/usr/bin/env bash
# The time-scale stage against rubberband and soundstretch on the same input, one process each on
# one core: speed as a multiple of real time at 8 and 48 kHz, and the fundamental of a spoken
# vowel played at tempo 1.5 (ours, rubberband, sox tempo, soundstretch). Needs rubberband-cli,
# soundstretch, sox (installed by hand; not in CI). Uses the Release build.
#
# The engine plays faster by raising the output rate and the stage moves the pitch back, so the
# stage's work stands against the tools' whole tempo change. Input: the committed speech
# fixture, repeated to one minute (resampled to 48 kHz for the second row).
set -euo pipefail
cd "$(dirname "$0")/.."
for t in rubberband soundstretch sox; do
  command -v "$t" >/dev/null || { echo "$t is not installed" >&2; exit 1; }
done
if [ ! -x build/release/bench/bench_timescale_run ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target bench_timescale_run -j 4 >/dev/null
fi
runner=$PWD/build/release/bench/bench_timescale_run
fx=$PWD/tests/fixtures/dsp
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
tempo=1.5

# Best of three runs of a command: processor time (user + system) in seconds. Processor time,
# because the machines that run this are shared and wall time there measures the neighbours.
best_of_3() {
  local best="" t
  for _ in 1 2 3; do
    t=$( { TIMEFORMAT='%U %S'; time taskset -c 0 "$@" >/dev/null 2>&1; } 2>&1 | awk '{ print $1 + $2 }')
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  echo "$best"
}

printf '%-8s %12s %12s %12s %12s %12s %14s\n' "rate" "ours(inner)" "ours(proc)" "rubberband" "rb -2" \
  "soundstretch" "ratio ours/best"
for rate in 8000 48000; do
  raw=(-r "$rate" -c 1 -b 16 -e signed-integer -t raw)
  sox -r 8000 -c 1 -b 16 -e signed-integer -t raw "$fx/speech_gaps_8k.s16" "${raw[@]}" "$tmp/one.raw" rate -v "$rate"
  : > "$tmp/in.raw"
  while [ "$(stat -c %s "$tmp/in.raw")" -lt $(( rate * 2 * 60 )) ]; do cat "$tmp/one.raw" >> "$tmp/in.raw"; done
  sox "${raw[@]}" "$tmp/in.raw" "$tmp/in.wav" trim 0 60
  sox "$tmp/in.wav" "${raw[@]}" "$tmp/in.raw"
  inner=0
  for _ in 1 2 3; do
    x=$(taskset -c 0 "$runner" process "$rate" "$tempo" "$tmp/in.raw" "$tmp/ours.raw")
    inner=$(awk -v a="$inner" -v b="$x" 'BEGIN { print (b > a ? b : a) }')
  done
  ours=$(best_of_3 "$runner" process "$rate" "$tempo" "$tmp/in.raw" "$tmp/ours.raw")
  rb=$(best_of_3 rubberband -T "$tempo" "$tmp/in.wav" "$tmp/rb.wav")
  rb2=$(best_of_3 rubberband -2 -T "$tempo" "$tmp/in.wav" "$tmp/rb2.wav")
  st=$(best_of_3 soundstretch "$tmp/in.wav" "$tmp/st.wav" -tempo=50)
  awk -v r="$rate" -v i="$inner" -v o="$ours" -v a="$rb" -v b="$rb2" -v s="$st" 'BEGIN {
    best = a; if (b < best) best = b; if (s < best) best = s;
    printf "%-8s %11.1fx %11.1fx %11.1fx %11.1fx %11.1fx %14.2f\n", r " Hz", i, 60 / o, 60 / a,
           60 / b, 60 / s, o / best }'
done
echo "multiples of real time (higher is faster); ratio = our time / the fastest tool's time (lower is better)"
echo "inner: processing only; the others: whole process with file I/O; processor time, best of 3, one core"

echo
echo "fundamental of the vowel fixture (Hz), tempo $tempo"
vraw=(-r 8000 -c 1 -b 16 -e signed-integer -t raw)
sox "${vraw[@]}" "$fx/vowel_8k.s16" "$tmp/v.wav"
"$runner" process 8000 "$tempo" "$fx/vowel_8k.s16" "$tmp/v_ours.raw" >/dev/null
rubberband -T "$tempo" "$tmp/v.wav" "$tmp/v_rb.wav" >/dev/null 2>&1
sox "$tmp/v.wav" "$tmp/v_sox.wav" tempo "$tempo"
soundstretch "$tmp/v.wav" "$tmp/v_st.wav" -tempo=50 >/dev/null 2>&1
for n in rb sox st; do sox "$tmp/v_$n.wav" "${vraw[@]}" "$tmp/v_$n.raw"; done
printf '%-14s %s\n' "input" "$("$runner" f0 8000 "$fx/vowel_8k.s16")"
printf '%-14s %s\n' "ours" "$("$runner" f0 8000 "$tmp/v_ours.raw" "$tempo")"
printf '%-14s %s\n' "rubberband" "$("$runner" f0 8000 "$tmp/v_rb.raw")"
printf '%-14s %s\n' "sox tempo" "$("$runner" f0 8000 "$tmp/v_sox.raw")"
printf '%-14s %s\n' "soundstretch" "$("$runner" f0 8000 "$tmp/v_st.raw")"
