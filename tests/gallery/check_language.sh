#!/usr/bin/env bash
# Shows every gallery window in Russian, then checks that every text the windows show and every
# text the sources give to a visible place has a Russian entry (tools/lang/langbundle.py).
# Usage: check_language.sh <talvoGallery> <bundle> <bundle source> <source root> <work folder>
set -euo pipefail
gallery="$1" bundle="$2" source="$3" root="$4" out="$5"
rm -rf "$out"
mkdir -p "$out"
"$gallery" --out "$out/pictures" --lang "$bundle" --texts "$out/texts.txt" --all >/dev/null
/usr/bin/python3 "$root/tools/lang/langbundle.py" check --source "$source" --root "$root" \
  --gallery-texts "$out/texts.txt"
