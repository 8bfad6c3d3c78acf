#!/bin/sh
# check_exports.sh <library> <symbol>...: the library's dynamic symbol table defines exactly these
# symbols. A library loaded into another program's process shows it its entry points only.
lib=$1
shift
expected=$(printf '%s\n' "$@" | sort)
actual=$(nm -D --defined-only "$lib" | awk '{ print $3 }' | sort)
if [ "$actual" != "$expected" ]; then
  printf '%s defines:\n%s\nexpected only:\n%s\n' "$lib" "$actual" "$expected"
  exit 1
fi
