#!/usr/bin/env bash
# Downloads and uploads a 1 GiB file on tmpfs over loopback with our client and with curl, in
# turns, several runs each. Downloads from two servers: vsftpd (a C server fast enough that the
# clients set the pace) and pyftpdlib (the Python test peer: slower than both clients, so there
# its row says more about the server than about either client). Uploads to vsftpd, with the
# upload worker of each path (own client, system FTP path: the workers the transfer manager and
# the FTP browser run, progress window and all) against curl -T. Both clients are whole
# processes (start, logon, transfer) reading from or writing to tmpfs or /dev/null. A 1-byte
# file in the same turns gives each side's start-up and logon. Prints each side's wall and
# processor time (user + system) as median [min - max], the load average, and the ratios ours /
# curl's of both measures, raw and net of the 1-byte run (lower is better). A gigabyte, as at
# 300 MB the start-up of a Qt program (ours) was near half of its time and its noise swung the net
# ratios by a tenth. Last, the time from Cancel to the end of an upload to a server held to
# 2 MB/s, for both paths.
# Usage: bench/compare_ftp.sh [runs] [earlier build folder]   (needs the Release build's
# bench_ftp_download and bench_ftp_upload, vsftpd and curl; it does not build). With an earlier
# build, its bench_ftp_download runs against curl on vsftpd too, right after ours, on the same
# files.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
for t in /usr/sbin/vsftpd curl; do
  command -v "$t" >/dev/null || { echo "$t is not installed: run scripts/setup" >&2; exit 1; }
done
bench=$PWD/build/release/bench/bench_ftp_download
upload=$PWD/build/release/bench/bench_ftp_upload
for b in "$bench" "$upload"; do
  [ -x "$b" ] || { echo "no $b: cmake --preset release && cmake --build --preset release --target bench_ftp_download bench_ftp_upload" >&2; exit 1; }
done
earlier=
if [ -n "${2:-}" ]; then
  earlier=$(cd "$2" && pwd)/bench/bench_ftp_download
  [ -x "$earlier" ] || { echo "no $earlier in the earlier build" >&2; exit 1; }
fi

# On tmpfs where there is one: the disk would measure itself rather than the two clients.
work=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
server_pid=
vsftpd_pid=
slow_pid=
cleanup() {
  exec 3>&- 2>/dev/null || true
  [ -n "$server_pid" ] && wait "$server_pid" 2>/dev/null || true
  [ -n "$vsftpd_pid" ] && kill "$vsftpd_pid" 2>/dev/null && wait "$vsftpd_pid" 2>/dev/null || true
  [ -n "$slow_pid" ] && kill "$slow_pid" 2>/dev/null && wait "$slow_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' INT TERM  # a stopped run cleans up too
mkdir -p "$work/root/up" "$work/empty"
chmod 777 "$work/root/up"
head -c $((1024 * 1024 * 1024)) /dev/urandom >"$work/root/big.bin"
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

# vsftpd: anonymous downloads from the work folder and uploads into its "up" folder, run as this
# user, in the foreground; with a rate, every transfer is held to it.
write_vsftpd_conf() {  # file port [max rate]
  cat >"$1" <<CONF
listen=YES
listen_ipv6=NO
background=NO
listen_address=127.0.0.1
listen_port=$2
anonymous_enable=YES
local_enable=NO
no_anon_password=YES
anon_root=$work/root
write_enable=YES
anon_upload_enable=YES
anon_other_write_enable=YES
anon_umask=022
allow_writeable_chroot=YES
run_as_launching_user=YES
secure_chroot_dir=$work/empty
seccomp_sandbox=NO
pasv_enable=YES
connect_from_port_20=NO
xferlog_enable=NO
dirmessage_enable=NO
CONF
  [ -z "${3:-}" ] || echo "anon_max_rate=$3" >>"$1"
}
vport=$(free_port)
write_vsftpd_conf "$work/vsftpd.conf" "$vport"
/usr/sbin/vsftpd "$work/vsftpd.conf" &
vsftpd_pid=$!
wait_listening "$vport" || { echo "vsftpd did not start" >&2; exit 1; }
sport=$(free_port)
write_vsftpd_conf "$work/slow.conf" "$sport" $((2 * 1024 * 1024))
/usr/sbin/vsftpd "$work/slow.conf" &
slow_pid=$!
wait_listening "$sport" || { echo "vsftpd (held to 2 MB/s) did not start" >&2; exit 1; }

# pyftpdlib: lives until its standard input closes.
mkfifo "$work/in"
/usr/bin/python3 tests/ftp/ftpserver.py --root "$work/root" --user bench:bench <"$work/in" >"$work/port" &
server_pid=$!
exec 3>"$work/in"
for _ in $(seq 100); do grep -q PORT "$work/port" 2>/dev/null && break; sleep 0.05; done
pport=$(awk '/PORT/ {print $2}' "$work/port")
[ -n "$pport" ] || { echo "pyftpdlib did not start" >&2; exit 1; }

echo "$size bytes per download and upload"
vsftpd_row() {
  python3 bench/pair_time.py --cpu --both --runs "$runs" --label "$1" -- \
    "$2" 127.0.0.1 "$vport" anonymous guest big.bin /dev/null --vs \
    curl -s -o /dev/null "ftp://127.0.0.1:$vport/big.bin" \
    --empty "$2" 127.0.0.1 "$vport" anonymous guest one.bin /dev/null --vs \
    curl -s -o /dev/null "ftp://127.0.0.1:$vport/one.bin"
}
vsftpd_row "download, vsftpd" "$bench"
[ -z "$earlier" ] || vsftpd_row "vsftpd, earlier build ($2)" "$earlier"
python3 bench/pair_time.py --cpu --both --runs "$runs" --label "download, pyftpdlib (the server sets the pace)" -- \
  "$bench" 127.0.0.1 "$pport" bench bench big.bin /dev/null --vs \
  curl -s -o /dev/null "ftp://bench:bench@127.0.0.1:$pport/big.bin" \
  --empty "$bench" 127.0.0.1 "$pport" bench bench one.bin /dev/null --vs \
  curl -s -o /dev/null "ftp://bench:bench@127.0.0.1:$pport/one.bin"
upload_row() {  # label path
  python3 bench/pair_time.py --cpu --both --runs "$runs" --label "$1" -- \
    "$upload" "$2" 127.0.0.1 "$vport" anonymous guest "$work/root/big.bin" up/ours.bin --vs \
    curl -s -T "$work/root/big.bin" "ftp://127.0.0.1:$vport/up/curl.bin" \
    --empty "$upload" "$2" 127.0.0.1 "$vport" anonymous guest "$work/root/one.bin" up/ours1.bin --vs \
    curl -s -T "$work/root/one.bin" "ftp://127.0.0.1:$vport/up/curl1.bin"
  cmp -s "$work/root/up/ours.bin" "$work/root/big.bin" || { echo "uploaded file differs" >&2; exit 1; }
}
upload_row "upload, vsftpd, own client worker" own
upload_row "upload, vsftpd, system FTP path worker" system
echo "ratio = our time / curl's (lower is better), processor time first, then wall; whole client processes"

# Cancel half a second into an upload that the server holds to 2 MB/s: the milliseconds from the
# kill event to the worker's done message.
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
range() { printf '%s\n' "$@" | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "[%s - %s]", lo, hi }'; }
for path in own system; do
  times=()
  for _ in $(seq "$runs"); do
    # Qt's start-up warnings go aside; shown only when the run fails.
    times+=("$("$upload" "$path" 127.0.0.1 "$sport" anonymous guest "$work/root/big.bin" up/cut.bin \
      --cancel-after 500 2>"$work/cancel.err")") || { cat "$work/cancel.err" >&2; exit 1; }
  done
  echo "upload cancelled, $path path: $(median "${times[@]}") ms $(range "${times[@]}") from Cancel to the worker's end"
done
