#!/bin/sh
# Sets the converter's decoding of each recording format against ffmpeg decoding the same file:
# both whole processes reading the same 100 minutes (twenty hours of A-law and mu-law) block by block and writing raw 16-bit PCM to
# /dev/null, in turns, several runs, ffmpeg on one thread (-threads 1). Each side also runs on an
# empty input (the same format, no samples) in the same turns; its median there is its start-up,
# which is subtracted before the net ratio (ffmpeg's start-up alone is most of its time on a short
# file). Prints wall and processor time (user + system) of each side as median [min - max], the
# raw ratio and the ratio net of start-up, our processor time / ffmpeg's (lower is better).
# Usage: bench/compare_formats.sh [release build dir] [runs] [earlier build dir]
#   (needs ffmpeg, sox and, for the FLAC row, flac; scripts/bench installs them; not in CI). With an earlier build, each row is run for it as well,
#   right after, on the same files: the figures before and after a change, side by side.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
runs=${2:-7}
before=${3:-}
run=$build/bench/bench_formats_run
fx=$root/tests/fixtures/formats
for r in "$run" ${before:+"$before/bench/bench_formats_run"}; do
    [ -x "$r" ] || { echo "no $r: cmake --preset release && cmake --build --preset release --target bench_formats_run bench_mad_run bench_mp3_glue_run" >&2; exit 1; }
done
for t in ffmpeg sox; do
    command -v $t >/dev/null || { echo "$t not found: run scripts/bench" >&2; exit 1; }
done
have_flac=$(command -v flac || true)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# 100 minutes of each: clips repeated to ten minutes, that ten times; MP3 frames concatenated
# (the units write bare frames). The empty inputs: the same header, no samples.
for enc in a-law u-law ima-adpcm ms-adpcm gsm-full-rate; do
    set --
    for i in $(seq 600); do set -- "$@" "$fx/speech_$enc.wav"; done
    sox "$@" "$tmp/$enc-10.wav"
    set --
    for i in $(seq 10); do set -- "$@" "$tmp/$enc-10.wav"; done
    sox "$@" "$tmp/$enc.wav"
    rm "$tmp/$enc-10.wav"
    sox "$fx/speech_$enc.wav" "$tmp/$enc-empty.wav" trim 0 0
done
# G.711 decodes so quickly that on 100 minutes ffmpeg's start-up was most of its time: twenty
# hours of those two (half a gigabyte each).
for enc in a-law u-law; do
    set --
    for i in $(seq 12); do set -- "$@" "$tmp/$enc.wav"; done
    sox "$@" "$tmp/$enc-long.wav"
    mv "$tmp/$enc-long.wav" "$tmp/$enc.wav"
done
tail -c +513 "$fx/speech16k.mp3" > "$tmp/one16.mp3"
tail -c +513 "$fx/speech32k.mp3" > "$tmp/one32.mp3"
for i in $(seq 300); do cat "$tmp/one16.mp3" >> "$tmp/ten16.mp3"; done
for i in $(seq 600); do cat "$tmp/one32.mp3" >> "$tmp/ten32.mp3"; done
for i in $(seq 10); do cat "$tmp/ten16.mp3" >> "$tmp/m16.mp3"; cat "$tmp/ten32.mp3" >> "$tmp/m32.mp3"; done
rm "$tmp/one16.mp3" "$tmp/one32.mp3" "$tmp/ten16.mp3" "$tmp/ten32.mp3"
# Ten frames of each as the "empty" MP3 (ffmpeg refuses a file of one: it cannot seek past it).
head -c 1440 "$tmp/m16.mp3" > "$tmp/m16-empty.mp3"
head -c 2880 "$tmp/m32.mp3" > "$tmp/m32-empty.mp3"
if [ -n "$have_flac" ]; then
    for i in $(seq 300); do cat "$fx/speech_flac.s16" >> "$tmp/ten.s16"; done
    for i in $(seq 10); do cat "$tmp/ten.s16" >> "$tmp/in.s16"; done
    rm "$tmp/ten.s16"
    flac --silent --force-raw-format --endian=little --sign=signed --channels=1 --bps=16 \
        --sample-rate=16000 -o "$tmp/in.flac" "$tmp/in.s16"
    rm "$tmp/in.s16"
    : > "$tmp/none.s16"
    flac --silent --force-raw-format --endian=little --sign=signed --channels=1 --bps=16 \
        --sample-rate=16000 -o "$tmp/in-empty.flac" "$tmp/none.s16"
fi

ff="ffmpeg -hide_banner -nostdin -loglevel error -threads 1"
pair() {  # label kind file empty-file
    pair_with "$run" "$@"
    [ -z "$before" ] || pair_with "$before/bench/bench_formats_run" "$1 (earlier build)" "$2" "$3" "$4"
}
pair_with() {  # runner label kind file empty-file
    python3 "$root/bench/pair_time.py" --cpu --runs "$runs" --label "$2" -- \
        "$1" "$3" "$4" /dev/null --vs $ff -i "$4" -f s16le -y /dev/null \
        --empty "$1" "$3" "$5" /dev/null --vs $ff -i "$5" -f s16le -y /dev/null
}
pair "A-law" wav "$tmp/a-law.wav" "$tmp/a-law-empty.wav"
pair "mu-law" wav "$tmp/u-law.wav" "$tmp/u-law-empty.wav"
pair "IMA ADPCM" wav "$tmp/ima-adpcm.wav" "$tmp/ima-adpcm-empty.wav"
pair "MS ADPCM" wav "$tmp/ms-adpcm.wav" "$tmp/ms-adpcm-empty.wav"
pair "GSM 6.10" wav "$tmp/gsm-full-rate.wav" "$tmp/gsm-full-rate-empty.wav"
pair "MP3 16 kHz" mp3-16k "$tmp/m16.mp3" "$tmp/m16-empty.mp3"
pair "MP3 32 kHz" mp3-32k "$tmp/m32.mp3" "$tmp/m32-empty.mp3"
if [ -n "$have_flac" ]; then
    pair "FLAC" flac "$tmp/in.flac" "$tmp/in-empty.flac"
else
    echo "FLAC: skipped, the flac command (which makes its input) is not installed; scripts/bench installs it"
fi
# The MP3 glue's share: the converter against libmad alone, which reduces to 16 bits either with
# the playback path's dither (the converter's output bytes exactly: the ratio is the glue's) or
# by plain rounding (the least any user of libmad does: the ratio adds the dither's cost), as
# whole processes and, finer, in one process taking turns block by block.
mad=$build/bench/bench_mad_run
for m in 16 32; do
    for r in "$run" ${before:+"$before/bench/bench_formats_run"}; do
        [ "$r" = "$run" ] && which= || which=" (earlier build)"
        for how in --dither ""; do
            [ -n "$how" ] && what="with the dither" || what="rounding plainly"
            python3 "$root/bench/pair_time.py" --cpu --runs "$runs" \
                --label "MP3 ${m} kHz, converter / libmad alone $what$which" -- \
                "$r" mp3-${m}k "$tmp/m$m.mp3" /dev/null --vs "$mad" $how "$tmp/m$m.mp3" /dev/null \
                --empty "$r" mp3-${m}k "$tmp/m$m-empty.mp3" /dev/null --vs "$mad" $how "$tmp/m$m-empty.mp3" /dev/null
        done
    done
    "$build/bench/bench_mp3_glue_run" ${m}k "$tmp/m$m.mp3" 3
done
echo "whole processes, same input file (100 minutes; A-law and mu-law twenty hours), same sink, ffmpeg on one thread; processor time (user + system); ratio = our time / ffmpeg's (lower is better), raw and net of each side's start-up on an empty input"
echo "the glue's share in process, the finer figure: bench_formats --benchmark_filter=Turns (the converter and libmad, libFLAC or libgsm alone taking turns minute by minute)"
