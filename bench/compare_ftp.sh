#!/usr/bin/env bash
# Downloads a 300 MB file on tmpfs over loopback with our client and with curl, in turns, several
# runs each, from two servers: vsftpd (a C server fast enough that the clients set the pace) and
# pyftpdlib (the Python test peer: slower than both clients, so there its row says more about
# the server than about either client). Both clients are whole processes (start, logon,
# transfer) writing to /dev/null. A 1-byte file in the same turns gives each side's start-up and
# logon. Prints each side's wall and processor time (user + system) as median [min - max], and
# the ratio our processor time / curl's, raw and net of the 1-byte run (lower is better).
# Usage: bench/compare_ftp.sh [runs] [earlier build folder]   (needs the Release build's
# bench_ftp_download, vsftpd and curl; it does not build). With an earlier build, its
# bench_ftp_download runs against curl on vsftpd too, right after ours, on the same files.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
for t in /usr/sbin/vsftpd curl; do
  command -v "$t" >/dev/null || { echo "$t is not installed" >&2; exit 1; }
done
bench=$PWD/build/release/bench/bench_ftp_download
[ -x "$bench" ] || { echo "no $bench: cmake --preset release && cmake --build --preset release --target bench_ftp_download" >&2; exit 1; }
earlier=
if [ -n "${2:-}" ]; then
  earlier=$(cd "$2" && pwd)/bench/bench_ftp_download
  [ -x "$earlier" ] || { echo "no $earlier in the earlier build" >&2; exit 1; }
fi

# On tmpfs where there is one: the disk would measure itself rather than the two clients.
work=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
server_pid=
vsftpd_pid=
cleanup() {
  exec 3>&- 2>/dev/null || true
  [ -n "$server_pid" ] && wait "$server_pid" 2>/dev/null || true
  [ -n "$vsftpd_pid" ] && kill "$vsftpd_pid" 2>/dev/null && wait "$vsftpd_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/root" "$work/empty"
head -c $((300 * 1024 * 1024)) /dev/urandom >"$work/root/big.bin"
head -c 1 /dev/urandom >"$work/root/one.bin"
size=$(stat -c %s "$work/root/big.bin")

free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
wait_listening() {
  for _ in $(seq 100); do
    (exec 9<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}

# vsftpd: anonymous downloads from the work folder, run as this user, in the foreground.
vport=$(free_port)
cat >"$work/vsftpd.conf" <<CONF
listen=YES
listen_ipv6=NO
background=NO
listen_address=127.0.0.1
listen_port=$vport
anonymous_enable=YES
local_enable=NO
no_anon_password=YES
anon_root=$work/root
allow_writeable_chroot=YES
run_as_launching_user=YES
secure_chroot_dir=$work/empty
seccomp_sandbox=NO
pasv_enable=YES
connect_from_port_20=NO
xferlog_enable=NO
dirmessage_enable=NO
CONF
/usr/sbin/vsftpd "$work/vsftpd.conf" &
vsftpd_pid=$!
wait_listening "$vport" || { echo "vsftpd did not start" >&2; exit 1; }

# pyftpdlib: lives until its standard input closes.
mkfifo "$work/in"
/usr/bin/python3 tests/ftp/ftpserver.py --root "$work/root" --user bench:bench <"$work/in" >"$work/port" &
server_pid=$!
exec 3>"$work/in"
for _ in $(seq 100); do grep -q PORT "$work/port" 2>/dev/null && break; sleep 0.05; done
pport=$(awk '/PORT/ {print $2}' "$work/port")
[ -n "$pport" ] || { echo "pyftpdlib did not start" >&2; exit 1; }

echo "$size bytes per download"
vsftpd_row() {
  python3 bench/pair_time.py --cpu --runs "$runs" --label "$1" -- \
    "$2" 127.0.0.1 "$vport" anonymous guest big.bin /dev/null --vs \
    curl -s -o /dev/null "ftp://127.0.0.1:$vport/big.bin" \
    --empty "$2" 127.0.0.1 "$vport" anonymous guest one.bin /dev/null --vs \
    curl -s -o /dev/null "ftp://127.0.0.1:$vport/one.bin"
}
vsftpd_row "vsftpd" "$bench"
[ -z "$earlier" ] || vsftpd_row "vsftpd, earlier build ($2)" "$earlier"
python3 bench/pair_time.py --cpu --runs "$runs" --label "pyftpdlib (the server sets the pace)" -- \
  "$bench" 127.0.0.1 "$pport" bench bench big.bin /dev/null --vs \
  curl -s -o /dev/null "ftp://bench:bench@127.0.0.1:$pport/big.bin" \
  --empty "$bench" 127.0.0.1 "$pport" bench bench one.bin /dev/null --vs \
  curl -s -o /dev/null "ftp://bench:bench@127.0.0.1:$pport/one.bin"
echo "ratio = our processor time / curl's (lower is better); whole client processes"
