#!/usr/bin/env bash
# Checks the portable Linux archive: one folder named after the archive with the executable
# program and the list of its files (every file, with its size and digest) at its top, the qt.conf, the xcb platform, GL integrations and OpenSSL TLS plugin, Qt's
# Czech texts, the libraries a desktop without Qt may lack (ICU, double-conversion, PCRE2-16,
# md4c, b2 among them) and none of those the system is trusted to have; every library that any
# of its programs and plugins names is in the folder or left to the system, and their run paths
# find the folder's libraries wherever it is unpacked. Reads the dynamic sections only, so it
# says nothing of this machine's libraries. Prints the size and the file list.
#   portable-contents.sh build/packages/preklady-vortana-<version>-linux-x86_64.tar.gz
set -euo pipefail
archive=$(realpath "$1")
system_libraries=$(bash "$(dirname "$0")/portable-archive.sh" --system-libraries)

fail() {
  echo "$archive: $*" >&2
  exit 1
}

name=$(basename "$archive" .tar.gz)
[[ "$name" =~ ^preklady-vortana-[0-9]+\.[0-9]+\.[0-9]+[a-z]?-linux-x86_64$ ]] || fail "not a portable archive's name"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tar -xzf "$archive" -C "$work"
tops=$(ls -A "$work")
[ "$tops" = "$name" ] || fail "holds '$tops' at its top instead of the one folder $name"
folder=$work/$name

expected=(
  preklady-vortana qt.conf translations/qtbase_cs.qm
  plugins/platforms/libqxcb.so plugins/tls/libqopensslbackend.so
  plugins/xcbglintegrations/libqxcb-glx-integration.so plugins/xcbglintegrations/libqxcb-egl-integration.so
  lib/libQt6Core.so.6 lib/libQt6Gui.so.6 lib/libQt6Widgets.so.6 lib/libQt6Network.so.6 lib/libQt6DBus.so.6
  lib/libQt6XcbQpa.so.6
)
for pattern in 'libicuuc.so.*' 'libicui18n.so.*' 'libicudata.so.*' 'libdouble-conversion.so.*' \
  'libpcre2-16.so.*' 'libmd4c.so.*' 'libb2.so.*'; do
  # shellcheck disable=SC2206 # the pattern is a glob on purpose
  found=("$folder"/lib/$pattern)
  [ -f "${found[0]}" ] || fail "lacks lib/$pattern"
done
for file in "${expected[@]}"; do
  [ -f "$folder/$file" ] || fail "lacks $file"
done
[ -x "$folder/preklady-vortana" ] || fail "the program is not executable"
[ ! -e "$folder/plugins/platformthemes" ] || fail "carries platform themes, which would load the desktop's toolkit"
grep -qx 'Plugins = plugins' "$folder/qt.conf" && grep -qx 'Translations = translations' "$folder/qt.conf" ||
  fail "qt.conf does not point Qt at the folder: $(cat "$folder/qt.conf")"

# The list at the top names every file of the folder, with its size and digest, and the version
# of the archive's name.
manifest=$folder/preklady-vortana.manifest
[ -f "$manifest" ] || fail "lacks preklady-vortana.manifest"
[ "$(sed -n 1p "$manifest")" = "preklady-vortana-manifest 1" ] || fail "the manifest's first line is wrong"
version=${name#preklady-vortana-}
version=${version%-linux-x86_64}
[ "$(sed -n 2p "$manifest")" = "version $version" ] || fail "the manifest is not of version $version"
diff <(cd "$folder" && find . -type f ! -name preklady-vortana.manifest -printf '%P\n' | LC_ALL=C sort) \
  <(sed -n '3,$p' "$manifest" | cut -d' ' -f3- | LC_ALL=C sort) >&2 || fail "the manifest does not name the folder's files"
while read -r size digest file; do
  [ "$(stat -c %s "$folder/$file")" = "$size" ] || fail "$file is not of the manifest's size"
  [ "$(sha256sum "$folder/$file" | cut -d' ' -f1)" = "$digest" ] || fail "$file is not of the manifest's digest"
done < <(sed -n '3,$p' "$manifest")

# The files whose needs must be met, with the run path each must carry.
declare -A rpaths=([preklady-vortana]='$ORIGIN/lib')
while IFS= read -r file; do
  rpaths[$file]='$ORIGIN/../../lib'
done < <(cd "$folder" && find plugins -type f -name '*.so')
while IFS= read -r file; do
  rpaths[$file]='$ORIGIN'
done < <(cd "$folder" && find lib -type f)

for file in "${!rpaths[@]}"; do
  base=$(basename "$file")
  if [[ "$file" == lib/* && "$base" =~ $system_libraries ]]; then
    fail "carries $base, which the system has"
  fi
  dynamic=$(readelf -d "$folder/$file")
  runpath=$(sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p' <<<"$dynamic")
  [ "$runpath" = "${rpaths[$file]}" ] || fail "$file runs with the path '$runpath' instead of '${rpaths[$file]}'"
  while read -r needed; do
    [[ "$needed" =~ $system_libraries ]] && continue
    [ -f "$folder/lib/$needed" ] || fail "$file needs $needed, which is neither in lib/ nor left to the system"
  done < <(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$dynamic")
done

echo "$archive: $(du -h "$archive" | cut -f1) packed, $(du -sh "$folder" | cut -f1) unpacked"
(cd "$work" && find . -type f -printf '%M %9s %P\n' | sort -k3)
