#!/usr/bin/env bash
# The time-scale stage against rubberband and soundstretch on the same input: whole processes on
# one core, in turns, several runs, processor time as median [min - max] and the ratio our time /
# the tool's (lower is better), at 8 and 48 kHz, and the start-up of ours and soundstretch on an
# empty input; then the fundamental of a spoken vowel played at tempo 1.5 (ours, rubberband, sox
# tempo, soundstretch).
# Usage: bench/compare_timescale.sh [runs] Needs rubberband-cli,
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
runs=${1:-5}
fx=$PWD/tests/fixtures/dsp
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
tempo=1.5

for rate in 8000 48000; do
  raw=(-r "$rate" -c 1 -b 16 -e signed-integer -t raw)
  sox -r 8000 -c 1 -b 16 -e signed-integer -t raw "$fx/speech_gaps_8k.s16" "${raw[@]}" "$tmp/one.raw" rate -v "$rate"
  : > "$tmp/in.raw"
  while [ "$(stat -c %s "$tmp/in.raw")" -lt $(( rate * 2 * 60 )) ]; do cat "$tmp/one.raw" >> "$tmp/in.raw"; done
  sox "${raw[@]}" "$tmp/in.raw" "$tmp/in.wav" trim 0 60
  sox "$tmp/in.wav" "${raw[@]}" "$tmp/in.raw"
  inner=$(taskset -c 0 "$runner" process "$rate" "$tempo" "$tmp/in.raw" "$tmp/ours.raw")
  ours=(taskset -c 0 "$runner" process "$rate" "$tempo" "$tmp/in.raw" "$tmp/ours.raw")
  for tool in "rubberband -T $tempo" "rubberband -2 -T $tempo" "soundstretch"; do
    # shellcheck disable=SC2086
    set -- $tool
    if [ "$1" = soundstretch ]; then
      theirs=(soundstretch "$tmp/in.wav" "$tmp/st.wav" -tempo=50)
    else
      theirs=("$@" "$tmp/in.wav" "$tmp/rb.wav")
    fi
    python3 bench/pair_time.py --cpu --runs "$runs" \
      --label "$rate Hz, one minute, against $tool (our block loop with its file I/O: ${inner}x real time)" -- \
      "${ours[@]}" --vs taskset -c 0 "${theirs[@]}"
  done
done
# Process start-up alone: an empty input, so that what the rows above measure beyond it is the
# work on the audio.
: > "$tmp/empty.raw"
sox -n -r 8000 -c 1 -b 16 "$tmp/empty.wav" trim 0 0
python3 bench/pair_time.py --cpu --runs "$runs" --label "start-up: empty input, against soundstretch" -- \
  taskset -c 0 "$runner" process 8000 "$tempo" "$tmp/empty.raw" "$tmp/ours.raw" \
  --vs taskset -c 0 soundstretch "$tmp/empty.wav" "$tmp/st.wav" -tempo=50
echo "whole processes with file I/O, processor time on one core; ratio = our time / the tool's (lower is better)"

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
