#!/usr/bin/env bash
# Downloads a 200 MB file from vsftpd on loopback over the system FTP path and with curl, in
# turns, a few times each, and prints the median wall time of each (process start, logon and
# transfer) with its range, the time ratio of each pair (ours / curl, lower is better) and the
# throughput ratio, and the time to the first block: of the bare system FTP path, and of the FTP
# play reader from its program's start (the start of a play from FTP).
# Usage: bench/compare_sysftp.sh [runs]   (builds the Release preset first)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
cmake --preset release >/dev/null
cmake --build --preset release -j3 --target bench_sysftp_download bench_ftp_play_start >/dev/null
bench=build/release/bench/bench_sysftp_download
play=build/release/bench/bench_ftp_play_start

# On tmpfs where there is one: the disk would measure itself rather than the two clients.
work=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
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
ours=(); theirs=(); firsts=(); plays=(); ratios=()
for _ in $(seq "$runs"); do
  t0=$(now); "$bench" 127.0.0.1 "$port" anonymous x big.bin "$work/ours.bin" >/dev/null; t1=$(now)
  ours+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')")
  t0=$(now); curl -s -o "$work/curl.bin" "ftp://127.0.0.1:$port/big.bin"; t1=$(now)
  theirs+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')")
  ratios+=("$(awk -v o="${ours[-1]}" -v c="${theirs[-1]}" 'BEGIN { print o / c }')")
  firsts+=("$("$bench" 127.0.0.1 "$port" anonymous x big.bin --first)")
  plays+=("$("$play" 127.0.0.1 "$port" anonymous x big.bin)")
done
cmp -s "$work/ours.bin" "$work/root/big.bin" || { echo "downloaded file differs" >&2; exit 1; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
range() { printf '%s\n' "$@" | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "[%s - %s]", lo, hi }'; }
o=$(median "${ours[@]}"); c=$(median "${theirs[@]}"); r=$(median "${ratios[@]}")
f=$(median "${firsts[@]}"); p=$(median "${plays[@]}")
awk -v s="$size" -v o="$o" -v c="$c" -v r="$r" -v f="$f" -v p="$p" \
    -v or="$(range "${ours[@]}")" -v cr="$(range "${theirs[@]}")" -v rr="$(range "${ratios[@]}")" \
    -v fr="$(range "${firsts[@]}")" -v pr="$(range "${plays[@]}")" 'BEGIN {
  printf "ours: %.3f s %s (%.1f MB/s)\ncurl: %.3f s %s (%.1f MB/s)\n", o, or, s / o / 1e6, c, cr, s / c / 1e6
  printf "time per pair (ours / curl, lower is better): %.2f %s\n", r, rr
  printf "throughput ratio (ours / curl, median pair): %.2f\n", 1 / r
  printf "first block, system FTP path: %.1f ms %s\n", f, fr
  printf "first block, FTP play reader from program start: %.1f ms %s\n", p, pr }'
