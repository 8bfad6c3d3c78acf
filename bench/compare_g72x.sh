#!/bin/sh
# Sets our ADPCM decoders against ffmpeg's on the same 100 minutes of coded speech (the committed
# fixtures repeated): both as whole processes reading the same file and writing raw 16-bit PCM to
# the same sink (/dev/null), in turns, several runs, ffmpeg on one thread. Each side also runs on
# an empty input in the same turns; its median there (its start-up) is subtracted before the net
# ratio. Prints wall and processor time (user + system) of each side as median [min - max], the
# raw ratio and the ratio net of start-up, our processor time / ffmpeg's (lower is better).
# Usage: bench/compare_g72x.sh [release build dir] [runs] [earlier build dir]
#   (needs ffmpeg; not part of CI). With an earlier build, each row is run for it as well, right
#   after, on the same files: the figures before and after a change, side by side.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
runs=${2:-9}
before=${3:-}
run=$build/bench/bench_codec_run
fixtures=$root/tests/fixtures/codecs
for r in "$run" ${before:+"$before/bench/bench_codec_run"}; do
    [ -x "$r" ] || { echo "no $r: cmake --preset release && cmake --build --preset release --target bench_codec_run" >&2; exit 1; }
done
command -v ffmpeg >/dev/null || { echo "ffmpeg not found: run scripts/bench" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# 100 minutes each (ten minutes, ten times); the "empty" inputs hold 20 ms.
for i in $(seq 300); do
    cat "$fixtures/speech.g722" >> "$tmp/ten.g722"
    cat "$fixtures/voiced.g726" >> "$tmp/ten.g726"
done
for i in $(seq 10); do
    cat "$tmp/ten.g722" >> "$tmp/in.g722"
    cat "$tmp/ten.g726" >> "$tmp/in.g726"
done
rm "$tmp/ten.g722" "$tmp/ten.g726"
head -c 160 "$fixtures/speech.g722" > "$tmp/empty.g722"
head -c 80 "$fixtures/voiced.g726" > "$tmp/empty.g726"

ff="ffmpeg -hide_banner -nostdin -loglevel error -threads 1"
row() {  # runner label-suffix
    python3 "$root/bench/pair_time.py" --cpu --runs "$runs" --label "G.722 64 kbit/s, $(stat -c %s "$tmp/in.g722") bytes$2" -- \
        "$1" g722 "$tmp/in.g722" /dev/null --vs \
        $ff -f g722 -i "$tmp/in.g722" -f s16le -y /dev/null \
        --empty "$1" g722 "$tmp/empty.g722" /dev/null --vs \
        $ff -f g722 -i "$tmp/empty.g722" -f s16le -y /dev/null
}
row726() {  # runner label-suffix
    python3 "$root/bench/pair_time.py" --cpu --runs "$runs" --label "G.726-32, $(stat -c %s "$tmp/in.g726") bytes$2" -- \
        "$1" g726 "$tmp/in.g726" /dev/null --vs \
        $ff -f g726le -code_size 4 -sample_rate 8000 -i "$tmp/in.g726" -f s16le -y /dev/null \
        --empty "$1" g726 "$tmp/empty.g726" /dev/null --vs \
        $ff -f g726le -code_size 4 -sample_rate 8000 -i "$tmp/empty.g726" -f s16le -y /dev/null
}
row "$run" ""
[ -z "$before" ] || row "$before/bench/bench_codec_run" " (earlier build)"
row726 "$run" ""
[ -z "$before" ] || row726 "$before/bench/bench_codec_run" " (earlier build)"
echo "whole processes, same 100-minute input file, same sink, ffmpeg on one thread; processor time (user + system); ratio = our time / ffmpeg's (lower is better), raw and net of each side's start-up on an empty input"
