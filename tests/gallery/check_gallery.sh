#!/usr/bin/env bash
# Runs the gallery over every window, then checks that each listed window left a non-empty PNG.
# Usage: check_gallery.sh <talvoGallery> <output folder>
set -euo pipefail
# A known environment: no TALVO_* setting from the caller's shell reaches the windows.
for v in $(compgen -e | grep '^TALVO_' || true); do unset "$v"; done
gallery="$1"
out="$2"
rm -rf "$out"
names="$("$gallery" --list)"
[ -n "$names" ] || { echo "no window is registered" >&2; exit 1; }
"$gallery" --out "$out" --all
status=0
while read -r name; do
  png="$out/$name.png"
  if [ ! -s "$png" ]; then echo "missing or empty: $png" >&2; status=1; continue; fi
  # The PNG signature: a real image, not a stray file.
  [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || { echo "not a PNG: $png" >&2; status=1; }
done <<<"$names"
exit $status
