#!/usr/bin/env bash
# Downloads a 200 MB file from vsftpd on loopback over the system FTP path and with curl, in
# turns, a few times each, and prints the median wall time of each (process start, logon and
# transfer), the throughput ratio (ours / curl, higher is better) and the median time to the first
# block (the start of a play from FTP).
# Usage: bench/compare_sysftp.sh [runs]   (builds the Release preset first)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
cmake --preset release >/dev/null
cmake --build --preset release -j3 --target bench_sysftp_download >/dev/null
bench=build/release/bench/bench_sysftp_download

work=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/root" "$work/empty"
head -c $((200 * 1024 * 1024)) /dev/urandom >"$work/root/big.bin"
size=$(stat -c %s "$work/root/big.bin")
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat >"$work/vsftpd.conf" <<CONF
listen=YES
listen_ipv6=NO
background=NO
listen_address=127.0.0.1
listen_port=$port
anonymous_enable=YES
local_enable=NO
no_anon_password=YES
anon_root=$work/root
run_as_launching_user=YES
secure_chroot_dir=$work/empty
seccomp_sandbox=NO
pasv_enable=YES
xferlog_enable=NO
CONF
/usr/sbin/vsftpd "$work/vsftpd.conf" &
server_pid=$!
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.05
done

now() { date +%s.%N; }
ours=(); theirs=(); firsts=()
for _ in $(seq "$runs"); do
  t0=$(now); "$bench" 127.0.0.1 "$port" anonymous x big.bin "$work/ours.bin" >/dev/null; t1=$(now)
  ours+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')")
  t0=$(now); curl -s -o "$work/curl.bin" "ftp://127.0.0.1:$port/big.bin"; t1=$(now)
  theirs+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')")
  firsts+=("$("$bench" 127.0.0.1 "$port" anonymous x big.bin --first)")
done
cmp -s "$work/ours.bin" "$work/root/big.bin" || { echo "downloaded file differs" >&2; exit 1; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
o=$(median "${ours[@]}"); c=$(median "${theirs[@]}"); f=$(median "${firsts[@]}")
awk -v s="$size" -v o="$o" -v c="$c" -v f="$f" 'BEGIN {
  printf "ours: %.3f s (%.1f MB/s)\ncurl: %.3f s (%.1f MB/s)\nthroughput ratio (ours / curl): %.2f\n",
         o, s / o / 1e6, c, s / c / 1e6, c / o
  printf "time (ours / curl): %.2f\nfirst block: %.1f ms\n", o / c, f }'
