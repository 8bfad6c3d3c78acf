#!/usr/bin/env bash
# Downloads a 300 MB file on tmpfs from vsftpd on loopback over the system FTP path and with
# curl, whole processes (start, logon, transfer) in turns, several runs each, and prints each
# side's wall and processor time (user + system) as median [min - max] with the ratio ours / curl
# (processor time; lower is better); a 1-byte file in the same turns gives each side's start-up
# and logon, which the net ratio leaves out. Then the time to the first block: of the bare system
# FTP path, and of the FTP play reader from its program's start (the start of a play from FTP).
# Usage: bench/compare_sysftp.sh [runs]   (needs the Release build's bench_sysftp_download and
# bench_ftp_play_start, vsftpd and curl; it does not build)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
bench=build/release/bench/bench_sysftp_download
play=build/release/bench/bench_ftp_play_start
for b in "$bench" "$play"; do
  [ -x "$b" ] || { echo "no $b: cmake --preset release && cmake --build --preset release --target bench_sysftp_download bench_ftp_play_start" >&2; exit 1; }
done

# On tmpfs where there is one: the disk would measure itself rather than the two clients.
work=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/root" "$work/empty"
head -c $((300 * 1024 * 1024)) /dev/urandom >"$work/root/big.bin"
head -c 1 /dev/urandom >"$work/root/one.bin"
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

echo "$size bytes per download"
python3 bench/pair_time.py --cpu --runs "$runs" --label "vsftpd, system FTP path against curl" -- \
  "$bench" 127.0.0.1 "$port" anonymous x big.bin "$work/ours.bin" --vs \
  curl -s -o "$work/curl.bin" "ftp://127.0.0.1:$port/big.bin" \
  --empty "$bench" 127.0.0.1 "$port" anonymous x one.bin "$work/ours1.bin" --vs \
  curl -s -o "$work/curl1.bin" "ftp://127.0.0.1:$port/one.bin"
cmp -s "$work/ours.bin" "$work/root/big.bin" || { echo "downloaded file differs" >&2; exit 1; }
firsts=(); plays=()
for _ in $(seq "$runs"); do
  firsts+=("$("$bench" 127.0.0.1 "$port" anonymous x big.bin --first)")
  plays+=("$("$play" 127.0.0.1 "$port" anonymous x big.bin)")
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
range() { printf '%s\n' "$@" | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "[%s - %s]", lo, hi }'; }
echo "first block, system FTP path: $(median "${firsts[@]}") ms $(range "${firsts[@]}")"
echo "first block, FTP play reader from program start: $(median "${plays[@]}") ms $(range "${plays[@]}")"
