#!/bin/sh
# Sets the converter's decoding of one minute of each recording format (bench_formats) against
# ffmpeg decoding the same minute, and prints our time / ffmpeg's (lower is better), plus the
# converter's time over libmad's and libFLAC's own (the glue's share).
# Usage: bench/compare_formats.sh [release build dir]   (needs ffmpeg, sox, flac; not part of CI)
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
bench=$build/bench/bench_formats
fx=$root/tests/fixtures/formats
runs=5
[ -x "$bench" ] || { echo "no $bench: cmake --preset release && cmake --build --preset release --target bench_formats" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg not found" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The same minutes the benchmark builds: clips repeated, MP3 frames concatenated.
for enc in a-law u-law ima-adpcm ms-adpcm gsm-full-rate; do
    set --
    for i in $(seq 60); do set -- "$@" "$fx/speech_$enc.wav"; done
    sox "$@" "$tmp/$enc.wav"
done
for i in $(seq 30); do tail -c +513 "$fx/speech16k.mp3" >> "$tmp/m16.mp3"; done
for i in $(seq 60); do tail -c +513 "$fx/speech32k.mp3" >> "$tmp/m32.mp3"; done
for i in $(seq 30); do cat "$fx/speech_flac.s16" >> "$tmp/minute.s16"; done
flac --silent --force-raw-format --endian=little --sign=signed --channels=1 --bps=16 \
    --sample-rate=16000 -o "$tmp/minute.flac" "$tmp/minute.s16"

"$bench" --benchmark_repetitions=$runs --benchmark_out="$tmp/ours.json" \
    --benchmark_out_format=json >/dev/null 2>&1

ff() {
    for i in $(seq $runs); do
        ffmpeg -hide_banner -nostdin -benchmark -i "$1" -f s16le -y /dev/null 2>&1 |
            sed -n 's/.*utime=\([0-9.]*\)s.*/\1/p'
    done > "$tmp/ff_$2"
}
ff "$tmp/a-law.wav" alaw; ff "$tmp/u-law.wav" ulaw; ff "$tmp/ima-adpcm.wav" ima
ff "$tmp/ms-adpcm.wav" ms; ff "$tmp/gsm-full-rate.wav" gsm; ff "$tmp/m16.mp3" mp316
ff "$tmp/m32.mp3" mp332; ff "$tmp/minute.flac" flac

python3 - "$tmp" <<'PY'
import json, statistics, sys
tmp = sys.argv[1]
cpu = {}
for b in json.load(open(f"{tmp}/ours.json"))["benchmarks"]:
    if b.get("run_type") == "iteration":
        cpu.setdefault(b["run_name"], []).append(b["cpu_time"])  # ms per minute
med = {k: statistics.median(v) for k, v in cpu.items()}
def ffm(name):
    return statistics.median(float(l) * 1000 for l in open(f"{tmp}/ff_{name}") if l.strip())
print("CPU ms to decode one minute (medians); ratio = ours / ffmpeg (lower is better)")
rows = (("A-law", "BM_ConvertALaw", "alaw"), ("mu-law", "BM_ConvertMuLaw", "ulaw"),
        ("IMA ADPCM", "BM_ConvertImaAdpcm", "ima"), ("MS ADPCM", "BM_ConvertMsAdpcm", "ms"),
        ("GSM 6.10", "BM_ConvertGsm", "gsm"), ("MP3 16k", "BM_ConvertMp3_16k", "mp316"),
        ("MP3 32k", "BM_ConvertMp3_32k", "mp332"), ("FLAC", "BM_ConvertFlac", "flac"))
for label, ours, name in rows:
    f = ffm(name)
    print(f"{label:<10}{med[ours]:>9.1f}{f:>12.1f}{med[ours] / f:>8.2f}")
print("glue: converter / library alone")
for label, ours, lib in (("MP3 16k", "BM_ConvertMp3_16k", "BM_LibmadMp3_16k"),
                         ("MP3 32k", "BM_ConvertMp3_32k", "BM_LibmadMp3_32k"),
                         ("FLAC", "BM_ConvertFlac", "BM_LibflacFlac")):
    print(f"{label:<10}{med[ours] / med[lib]:>8.3f}")
PY
