#!/usr/bin/env bash
# Makes the portable Linux archive of a built program: one folder with the program and the list of
# its files (version, sizes, SHA-256) at its top, beside them Qt's libraries, the platform (xcb), its GL integrations and the OpenSSL TLS plugin,
# Qt's Czech texts, a qt.conf that points Qt at them, and every library a desktop without Qt may
# lack. What each file needs is read from its dynamic section (ldd), so nothing is listed by hand
# except what the system is trusted to have. Run paths are $ORIGIN-relative, so the folder runs
# wherever it is unpacked, with no wrapper that changes the environment.
#   portable-archive.sh PROGRAM VERSION OUTPUT_DIR   makes OUTPUT_DIR/preklady-vortana-VERSION-linux-x86_64.tar.gz
#   portable-archive.sh --system-libraries           prints the pattern of the libraries left to the system
set -euo pipefail

# What every desktop has, left to the system: glibc, the C++ runtime, X11 and the xcb extensions
# that libxcb itself ships, xkbcommon, fontconfig, freetype and harfbuzz with what they load
# (libpng, zlib, brotli, expat, GLib), GL/EGL, D-Bus with what it loads, and OpenSSL 3. The xcb
# helper libraries (icccm, image, keysyms, render-util) are not libxcb's and travel with Qt.
system_libraries='^(ld-linux-x86-64|libc|libm|libdl|libpthread|librt|libresolv|libutil|libstdc\+\+|libgcc_s'
system_libraries+='|libX11|libX11-xcb|libXau|libXdmcp|libXext|libXrender|libSM|libICE|libuuid|libbsd|libmd'
system_libraries+='|libxcb|libxcb-(glx|randr|render|shape|shm|sync|xfixes|xkb|xinput|xinerama|present|dri2|dri3)'
system_libraries+='|libxkbcommon|libxkbcommon-x11|libfontconfig|libexpat|libfreetype|libpng16|libz|libbz2'
system_libraries+='|libbrotlicommon|libbrotlidec|libharfbuzz|libgraphite2|libglib-2\.0|libpcre2-8'
system_libraries+='|libGL|libEGL|libGLX|libGLdispatch|libOpenGL'
system_libraries+='|libdbus-1|libsystemd|libcap|libgcrypt|libgpg-error|liblzma|libzstd|liblz4|libssl|libcrypto)\.so'

if [ "${1:-}" = "--system-libraries" ]; then
  echo "$system_libraries"
  exit 0
fi
if (($# != 3)); then
  echo "usage: $0 PROGRAM VERSION OUTPUT_DIR" >&2
  exit 2
fi
program=$(realpath "$1")
version=$2
output=$(realpath -m "$3")

name=preklady-vortana-$version-linux-x86_64
qt_plugins=$(qtpaths6 --query QT_INSTALL_PLUGINS)
qt_translations=$(qtpaths6 --query QT_INSTALL_TRANSLATIONS)
plugins=(platforms/libqxcb.so xcbglintegrations/libqxcb-glx-integration.so
  xcbglintegrations/libqxcb-egl-integration.so tls/libqopensslbackend.so)

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
folder=$stage/$name
mkdir -p "$folder/lib" "$folder/translations"

install -m 755 "$program" "$folder/preklady-vortana"
strip --strip-unneeded "$folder/preklady-vortana"
elves=("$folder/preklady-vortana")
for plugin in "${plugins[@]}"; do
  install -D -m 644 "$qt_plugins/$plugin" "$folder/plugins/$plugin"
  elves+=("$folder/plugins/$plugin")
done
install -m 644 "$qt_translations/qtbase_cs.qm" "$folder/translations/"
# Qt reads this beside the program: the plugins and texts come from the folder, not the system.
printf '[Paths]\nPrefix = .\nLibraries = lib\nPlugins = plugins\nTranslations = translations\n' >"$folder/qt.conf"

# ldd lists the whole closure, the libraries' own needs included.
for elf in "${elves[@]}"; do
  ldd "$elf" | while read -r soname arrow path _; do
    [ "$arrow" = "=>" ] || continue
    if [ "$path" = "not" ]; then
      echo "$elf needs $soname, which is not installed" >&2
      exit 1
    fi
    [[ "$soname" =~ $system_libraries ]] && continue
    [ -e "$folder/lib/$soname" ] || install -m 644 "$(realpath "$path")" "$folder/lib/$soname"
  done
done

patchelf --set-rpath '$ORIGIN/lib' "$folder/preklady-vortana"
for plugin in "${plugins[@]}"; do
  patchelf --set-rpath '$ORIGIN/../../lib' "$folder/plugins/$plugin"
done
for library in "$folder"/lib/*; do
  patchelf --set-rpath '$ORIGIN' "$library"
done

# The folder's list of itself: the update replaces a folder only when it holds this list and the
# files it names, and removes only those (src/platform/portable_manifest.h).
manifest=preklady-vortana.manifest
{
  printf 'preklady-vortana-manifest 1\nversion %s\n' "$version"
  (cd "$folder" && find . -type f ! -name "$manifest" -printf '%P\n' | LC_ALL=C sort | while IFS= read -r file; do
    printf '%s %s %s\n' "$(stat -c %s "$file")" "$(sha256sum "$file" | cut -d' ' -f1)" "$file"
  done)
} >"$folder/$manifest"

mkdir -p "$output"
rm -f "$output/$name.tar.gz"
# Stable order, owners and times (the last commit's), so the same inputs give the same archive.
stamp=${SOURCE_DATE_EPOCH:-$(git -C "$(dirname "$0")" log -1 --format=%ct 2>/dev/null || date +%s)}
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@"$stamp" \
  -C "$stage" -czf "$output/$name.tar.gz" "$name"
echo "$output/$name.tar.gz"
