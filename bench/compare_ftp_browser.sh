#!/usr/bin/env bash
# The FTP browser's listing of a folder of 50,000 recordings against curl --list-only on the same
# folder of the same vsftpd on loopback: each side lists it COUNT times in one run (ours through
# the main frame's Refresh command, offscreen; curl as COUNT processes), whole runs in turns, and
# the same on a folder of one entry, whose times (start-up, logon) the net ratio leaves out.
# Prints wall and processor time as median [min - max] and ratios ours / curl, then ours' time to
# the first rows, to the end, and the longest pause of the window during the listings.
# Usage: bench/compare_ftp_browser.sh [runs] [count] [entries]   (needs the Release build's
# bench_ftp_browser, vsftpd and curl; it does not build)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
count=${2:-10}
entries=${3:-50000}
bench=build/release/bench/bench_ftp_browser
[ -x "$bench" ] || { echo "no $bench: cmake --preset release && cmake --build --preset release --target bench_ftp_browser" >&2; exit 1; }

work=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# vsftpd lists only folders that others may read.
chmod 755 "$work"
mkdir -m 755 "$work/root" "$work/root/BIG" "$work/root/ONE" "$work/empty"
(cd "$work/root/BIG" && seq -f "R%07g.WAV" 1 "$entries" | xargs touch)
touch "$work/root/ONE/R0000001.WAV"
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
root="ftp://127.0.0.1:$port/%2F${work#/}/root"
# curl --list-only asks for names only (NLST); the browser needs sizes and times (LIST), which
# costs the server a look at every file: the second comparison is curl's LIST of the same folder.
curl_loop() { echo "for i in \$(seq $count); do curl -s $2 '$root/$1/' >/dev/null || exit 1; done"; }

echo "$entries entries, $count listings per run; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for flag in --list-only ""; do
  QT_QPA_PLATFORM=offscreen python3 bench/pair_time.py --cpu --runs "$runs" \
    --label "FTP browser listing against curl ${flag:-(LIST)}" -- \
    "$bench" 127.0.0.1 "$port" anonymous x "$work/root/BIG" "$count" --vs \
    bash -c "$(curl_loop BIG "$flag")" \
    --empty "$bench" 127.0.0.1 "$port" anonymous x "$work/root/ONE" "$count" --vs \
    bash -c "$(curl_loop ONE "$flag")"
done
QT_QPA_PLATFORM=offscreen "$bench" 127.0.0.1 "$port" anonymous x "$work/root/BIG" "$count"
# The server's own share of the first rows: how long vsftpd takes to send the first byte of the
# same listing to curl.
for _ in 1 2 3; do
  curl -s -o /dev/null -w "curl LIST: first byte %{time_starttransfer} s, whole %{time_total} s\n" "$root/BIG/"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
