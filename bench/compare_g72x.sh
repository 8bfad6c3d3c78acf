#!/bin/sh
# Sets our ADPCM decoders against ffmpeg's on the same ten minutes of coded speech (the committed
# fixtures repeated): both as whole processes reading the same file and writing raw 16-bit PCM to
# the same sink (/dev/null), in turns, several runs. Prints each side's median [min - max] and
# the ratio our time / ffmpeg's (lower is better), pair by pair.
# Usage: bench/compare_g72x.sh [release build dir] [runs]   (needs ffmpeg; not part of CI)
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
runs=${2:-9}
run=$build/bench/bench_codec_run
fixtures=$root/tests/fixtures/codecs
[ -x "$run" ] || { echo "no $run: cmake --preset release && cmake --build --preset release --target bench_codec_run" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg not found" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Ten minutes each, so that process start-up is a small part of either side's time.
for i in $(seq 300); do
    cat "$fixtures/speech.g722" >> "$tmp/in.g722"
    cat "$fixtures/voiced.g726" >> "$tmp/in.g726"
done

ff="ffmpeg -hide_banner -nostdin -loglevel error"
python3 "$root/bench/pair_time.py" --cpu --runs "$runs" --label "G.722 64 kbit/s, $(stat -c %s "$tmp/in.g722") bytes" -- \
    "$run" g722 "$tmp/in.g722" /dev/null --vs \
    $ff -f g722 -i "$tmp/in.g722" -f s16le -y /dev/null
python3 "$root/bench/pair_time.py" --cpu --runs "$runs" --label "G.726-32, $(stat -c %s "$tmp/in.g726") bytes" -- \
    "$run" g726 "$tmp/in.g726" /dev/null --vs \
    $ff -f g726le -code_size 4 -sample_rate 8000 -i "$tmp/in.g726" -f s16le -y /dev/null
echo "whole processes, same input file, same sink; processor time (user + system); ratio = our time / ffmpeg's (lower is better)"
