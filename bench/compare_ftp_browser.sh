#!/usr/bin/env bash
# The FTP browser's listing of a folder of 50,000 recordings against curl on the same folder of
# the same server on loopback, on two servers: vsftpd (on tmpfs) and the simulated unit's FTP
# storage (tools/unitsim, pyftpdlib), the peer the program is made for. Each side lists the
# folder COUNT times in one run (ours on one session through the main frame's Refresh command,
# offscreen; curl with COUNT URLs on one connection), whole runs in turns, and the same on a folder of one entry, whose times
# (start-up, logon) the net ratios leave out. curl runs twice: --list-only (NLST, names only) and
# a plain LIST (what the browser needs: sizes and times).
# Prints wall and processor time as median [min - max] and the ratios ours / curl in both
# measures (ours without the pulse timer that measures the window's pauses), then, in a run of
# its own, ours' time to the first rows, to the end, and the longest pause of the window
# during the listings, beside how long each server takes to send curl the first byte and the
# whole of each listing. Targets against curl LIST (net of start-up): processor at most 3x, wall
# at most 1x; curl --list-only does less (names only) and has no target.
# Then a recursive listing of a tree of TREE folders (2 files each; default 6000), Cancel
# pressed 2 s in, three times: the window's longest pause (target <= 100 ms) and the time from
# Cancel to the listing's end (target <= 200 ms).
# Usage: bench/compare_ftp_browser.sh [runs (7)] [count (10)] [entries (50000)]   (needs the
# Release build's bench_ftp_browser, vsftpd, python3-pyftpdlib and curl; it does not build)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
count=${2:-10}
entries=${3:-50000}
tree=${TREE:-6000}
bench=${BENCH:-build/release/bench/bench_ftp_browser}
[ -x "$bench" ] || { echo "no $bench: cmake --preset release && cmake --build --preset release --target bench_ftp_browser" >&2; exit 1; }

work=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
server_pid=
sim_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# vsftpd lists only folders that others may read.
chmod 755 "$work"
mkdir -m 755 "$work/root" "$work/root/BIG" "$work/root/ONE" "$work/empty"
(cd "$work/root/BIG" && seq -f "R%07g.WAV" 1 "$entries" | xargs touch)
touch "$work/root/ONE/R0000001.WAV"
mkdir -m 755 "$work/root/TREE"
(cd "$work/root/TREE" && seq -f "D%05g" 1 "$tree" | xargs mkdir -m 755 &&
  for d in D*; do : >"$d/R0000001.WAV"; : >"$d/R0000002.WAV"; done)
# The simulated unit serves DIR/unit0: the same two folders.
mkdir -p "$work/sim/unit0"
cp -a "$work/root/BIG" "$work/root/ONE" "$work/root/TREE" "$work/sim/unit0/"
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
/usr/bin/python3 tools/unitsim/unitsim.py --cmd-port 0 --audio-port 0 --control-port -1 \
  --ftp-listen 0 --storage-dir "$work/sim" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
for _ in $(seq 200); do
  grep -q '^UNITSIM ready' "$work/sim.out" 2>/dev/null && break
  sleep 0.05
done
sim_port=$(sed -n 's/^UNITSIM ftp unit=0 addr=[^ ]* port=\([0-9]*\).*/\1/p' "$work/sim.out")
[ -n "$sim_port" ] || { echo "the simulated unit did not start:" >&2; cat "$work/sim.err" >&2; exit 1; }

# compare LABEL PORT CURL_ROOT USER PASSWORD FOLDER_OF_BIG FOLDER_OF_ONE FOLDER_OF_TREE
compare() {
  local label=$1 p=$2 root=$3 user=$4 password=$5 big=$6 one=$7 treedir=$8 flag target
  # One curl lists the folder COUNT times on one connection, as the browser does on its session:
  # curl's start-up, paid once, then stays well inside what the empty folder's run subtracts.
  curl_loop() {
    local urls="" i
    for i in $(seq "$count"); do urls+=" '$root/$1/'"; done
    echo "curl -s $2$urls >/dev/null"
  }
  echo
  echo "== $label: $entries entries, $count listings per run; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
  for flag in --list-only ""; do
    target=()
    [ -z "$flag" ] && target=(--target cpu=3 --target wall=1)
    QT_QPA_PLATFORM=offscreen python3 bench/pair_time.py --cpu --both --runs "$runs" "${target[@]}" \
      --label "$label: FTP browser listing against curl ${flag:-(LIST)}" -- \
      "$bench" 127.0.0.1 "$p" "$user" "$password" "$big" "$count" --no-pulse --vs \
      bash -c "$(curl_loop BIG "$flag")" \
      --empty "$bench" 127.0.0.1 "$p" "$user" "$password" "$one" "$count" --no-pulse --vs \
      bash -c "$(curl_loop ONE "$flag")"
  done
  QT_QPA_PLATFORM=offscreen "$bench" 127.0.0.1 "$p" "$user" "$password" "$big" "$count" \
    2>&1 | grep listings
  # The server's own share: how long it takes to send curl the first byte and the whole of the
  # same listing.
  for flag in "" --list-only; do
    for _ in 1 2 3; do
      curl -s $flag -o /dev/null \
        -w "curl ${flag:-LIST}: first byte %{time_starttransfer} s, whole %{time_total} s\n" "$root/BIG/"
    done
  done
  for _ in 1 2 3; do
    QT_QPA_PLATFORM=offscreen "$bench" 127.0.0.1 "$p" "$user" "$password" "$treedir" 0 \
      --recursive 2000 2>/dev/null || true
  done
  echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
}

compare "vsftpd" "$port" "ftp://127.0.0.1:$port/%2F${work#/}/root" anonymous x "$work/root/BIG" "$work/root/ONE" "$work/root/TREE"
compare "simulated unit (pyftpdlib)" "$sim_port" "ftp://unit:unit@127.0.0.1:$sim_port" unit unit /BIG /ONE /TREE
