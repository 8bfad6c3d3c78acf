#!/usr/bin/env bash
# Downloads a 200 MB file from pyftpdlib on loopback with our client and with curl, in turns, a
# few times each, and prints the median wall time of each (process start, logon and transfer) and
# the throughput ratio (ours / curl).
# Usage: bench/compare_ftp.sh [runs]   (builds the Release preset first)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
cmake --preset release >/dev/null
cmake --build --preset release -j4 --target bench_ftp_download >/dev/null
bench=build/release/bench/bench_ftp_download

work=$(mktemp -d)
server_pid=
cleanup() {
  exec 3>&- 2>/dev/null || true
  [ -n "$server_pid" ] && wait "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
head -c $((200 * 1024 * 1024)) /dev/urandom >"$work/big.bin"
size=$(stat -c %s "$work/big.bin")

# The server lives until its standard input closes.
mkfifo "$work/in"
/usr/bin/python3 tests/ftp/ftpserver.py --root "$work" --user bench:bench <"$work/in" >"$work/port" &
server_pid=$!
exec 3>"$work/in"
for _ in $(seq 100); do grep -q PORT "$work/port" 2>/dev/null && break; sleep 0.05; done
port=$(awk '/PORT/ {print $2}' "$work/port")
[ -n "$port" ] || { echo "server did not start" >&2; exit 1; }

now() { date +%s.%N; }
ours=(); theirs=()
for _ in $(seq "$runs"); do
  t0=$(now); "$bench" 127.0.0.1 "$port" bench bench big.bin >/dev/null; t1=$(now)
  ours+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')")
  t0=$(now); curl -s -o /dev/null "ftp://bench:bench@127.0.0.1:$port/big.bin"; t1=$(now)
  theirs+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')")
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
o=$(median "${ours[@]}"); c=$(median "${theirs[@]}")
awk -v s="$size" -v o="$o" -v c="$c" 'BEGIN {
  printf "ours: %.3f s (%.1f MB/s)\ncurl: %.3f s (%.1f MB/s)\nratio (ours / curl): %.2f\n",
         o, s / o / 1e6, c, s / c / 1e6, c / o }'
