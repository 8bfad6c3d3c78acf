#!/bin/sh
# Sets our ADPCM decoders against ffmpeg's on the same minute of coded speech (the committed
# fixtures repeated to 60 s) and prints the ratio of the times.
# Usage: bench/compare_g72x.sh [release build dir]   (needs ffmpeg; not part of CI)
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
bench=$build/bench/bench_codecs
fixtures=$root/tests/fixtures/codecs
runs=7
[ -x "$bench" ] || { echo "no $bench: cmake --preset release && cmake --build --preset release --target bench_codecs" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg not found" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for i in $(seq 30); do
    cat "$fixtures/speech.g722" >> "$tmp/minute.g722"
    cat "$fixtures/voiced.g726" >> "$tmp/minute.g726"
done

"$bench" --benchmark_repetitions=$runs --benchmark_out="$tmp/ours.json" \
    --benchmark_out_format=json >/dev/null 2>&1

# ffmpeg's own transcode time (-benchmark rtime, start-up excluded) and the whole process.
ffmpeg_times() {
    for i in $(seq $runs); do
        start=$(date +%s%N)
        rt=$(ffmpeg -hide_banner -nostdin -benchmark "$@" -f s16le -y /dev/null 2>&1 |
            sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p')
        end=$(date +%s%N)
        echo "$rt $(( (end - start) / 1000 ))"
    done
}
ffmpeg_times -f g722 -i "$tmp/minute.g722" > "$tmp/ff722"
ffmpeg_times -f g726le -code_size 4 -sample_rate 8000 -i "$tmp/minute.g726" > "$tmp/ff726"

python3 - "$tmp" <<'PY'
import json, statistics, sys
tmp = sys.argv[1]
ours = {}
for b in json.load(open(f"{tmp}/ours.json"))["benchmarks"]:
    if b.get("run_type") == "iteration":
        ours.setdefault(b["run_name"], []).append(b["real_time"])  # ms per minute of audio
def ff(name):
    rows = [l.split() for l in open(f"{tmp}/{name}") if l.strip()]
    return [float(r[0]) * 1000 for r in rows], [int(r[1]) / 1000 for r in rows]
print("ms to decode one minute (median / best of each side's runs); ratio = ffmpeg / ours")
print(f"{'':<10}{'ours':>14}{'x real time':>13}{'ffmpeg decode':>16}{'ratio':>12}"
      f"{'ffmpeg process':>17}{'ratio':>7}")
for label, bench, ffname in (("G.722", "BM_G722DecodeMinute", "ff722"),
                             ("G.726-32", "BM_G726DecodeMinute", "ff726")):
    t = ours[bench]
    rt, wall = ff(ffname)
    tm, tb = statistics.median(t), min(t)
    rm, rb = statistics.median(rt), min(rt)
    wm = statistics.median(wall)
    print(f"{label:<10}{tm:>7.1f} /{tb:>5.1f}{60000 / tm:>13.0f}{rm:>9.1f} /{rb:>5.1f}"
          f"{rm / tm:>6.2f} /{rb / tb:>4.2f}{wm:>17.1f}{wm / tm:>7.2f}")
PY
