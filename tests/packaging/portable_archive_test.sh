#!/usr/bin/env bash
# The portable archive of this build passes its contents check, and the check catches an archive
# that lacks a library, finds its libraries through the wrong paths, or carries a system's
# library.
#   portable_archive_test.sh PROGRAM SOURCE_DIR
set -euo pipefail
program=$1
scripts=$2/scripts
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

archive=$(bash "$scripts/portable-archive.sh" "$program" 9.8.7b "$work/good" | tail -n1)
bash "$scripts/portable-contents.sh" "$archive" >"$work/contents.txt"

name=preklady-vortana-9.8.7b-linux-x86_64
failed=0
while IFS='|' read -r fault change; do
  rm -rf "$work/broken" && mkdir -p "$work/broken"
  tar -xzf "$archive" -C "$work/broken"
  (cd "$work/broken/$name" && eval "$change")
  tar -I 'gzip -1' -cf "$work/broken.tar.gz.tmp" -C "$work/broken" "$name"
  mkdir -p "$work/out" && mv "$work/broken.tar.gz.tmp" "$work/out/$name.tar.gz"
  if bash "$scripts/portable-contents.sh" "$work/out/$name.tar.gz" >/dev/null 2>"$work/said.txt"; then
    echo "the check took an archive where $fault"
    failed=1
  else
    echo "$fault: $(cat "$work/said.txt")"
  fi
done <<'CASES'
ICU's data is missing|rm lib/libicudata.so.*
a library that only Qt's xcb part names is missing|rm lib/libxcb-icccm.so.4
the program looks in the system's paths|patchelf --remove-rpath preklady-vortana
a plugin looks beside itself|patchelf --set-rpath '$ORIGIN' plugins/platforms/libqxcb.so
the system's C library is carried|cp /lib/x86_64-linux-gnu/libc.so.6 lib/
CASES
exit $failed
