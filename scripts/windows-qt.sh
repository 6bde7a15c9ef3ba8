#!/usr/bin/env bash
# Builds Qt for Windows (x86_64-w64-mingw32) from Debian's own source of the Qt we use on Linux,
# once per machine, into a cache outside the repository. Does nothing when the cache is current.
#
#   PREKLADY_WINDOWS_QT   cache folder (default: /var/cache/preklady-vortana/windows-qt as root,
#                         else ${XDG_CACHE_HOME:-~/.cache}/preklady-vortana/windows-qt)
#   --print-prefix        prints the current build's install prefix and exits 1 when it is missing
#
# The build's key is the Qt version and a hash of the recipe below (toolchain and switches), so
# a changed recipe builds again into a folder of its own. What goes in: Core, Gui, Widgets, Network and Test as DLLs, the
# "windows" platform plugin, the Windows style and the schannel TLS backend (Windows' own TLS,
# so no OpenSSL ships). Left out because the program never uses them: SQL, D-Bus, XML, print
# support, OpenGL, Vulkan, Concurrent, ICU, zstd, brotli and the examples and tests. About 1,050
# files, 100 CPU-minutes: an hour on two cores.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
qt_version=6.4.2

if [ -n "${PREKLADY_WINDOWS_QT:-}" ]; then
  cache_root=$PREKLADY_WINDOWS_QT
elif [ "$(id -u)" -eq 0 ]; then
  cache_root=/var/cache/preklady-vortana/windows-qt
else
  cache_root=${XDG_CACHE_HOME:-$HOME/.cache}/preklady-vortana/windows-qt
fi
# The recipe: what goes into the build key. The toolchain file is the cache's own, since the
# installed qt.toolchain.cmake refers to it by path.
toolchain=$(cat <<'EOF'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
EOF
)
features=(
  # Debian's tarball drops src/3rdparty/wintab, which tablet support needs.
  -DFEATURE_tabletevent=OFF
  -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_xml=OFF -DFEATURE_printsupport=OFF
  -DFEATURE_concurrent=OFF
  -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_vulkan=OFF
  -DFEATURE_openssl=OFF -DINPUT_openssl=no -DFEATURE_schannel=ON
  -DFEATURE_icu=OFF -DFEATURE_zstd=OFF -DFEATURE_brotli=OFF
  # Everything Qt needs of zlib, PCRE2, HarfBuzz, FreeType, libpng and libjpeg comes from its
  # own copies: there is no Windows build of the system's.
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
  -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_libb2=OFF
  -DFEATURE_system_textmarkdownreader=OFF
)
recipe_hash=$(printf '%s\n' "$qt_version" "$toolchain" "${features[@]}" | sha256sum | cut -c1-12)
key_dir=$cache_root/qt-$qt_version-$recipe_hash
prefix=$key_dir/prefix

if [ "${1:-}" = "--print-prefix" ]; then
  [ -f "$key_dir/complete" ] || exit 1
  echo "$prefix"
  exit 0
fi

# Qt's own texts are the same files on every system; Debian's (qt6-translations-l10n) complete
# the Windows Qt, whose source has none, so that its programs and test suites find them where
# QLibraryInfo says.
add_translations() {
  mkdir -p "$prefix/translations"
  for qm in /usr/share/qt6/translations/qtbase_*.qm; do
    [ -f "$prefix/translations/${qm##*/}" ] || cp "$qm" "$prefix/translations/"
  done
}

if [ -f "$key_dir/complete" ]; then
  add_translations
  echo "Windows Qt $qt_version is current: $prefix"
  exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi

# The build's tools, and the host Qt of the same version whose moc, rcc and uic the cross build
# runs.
bash "$here/deps.sh" test
needed=(dpkg-dev g++-mingw-w64-x86-64-posix qt6-base-dev qt6-base-dev-tools cmake ninja-build perl)
missing=()
for package in "${needed[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q "${missing[@]}"
fi

# "apt-get source" needs a deb-src entry; Debian's images ship only binary ones.
sources_file=/etc/apt/sources.list.d/preklady-vortana-src.sources
if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  echo "Adding a deb-src entry for Debian's sources: $sources_file"
  "${sudo[@]}" tee "$sources_file" >/dev/null <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  "${sudo[@]}" apt-get update -q
fi

work=$key_dir/work
rm -rf "$work" "$prefix"
mkdir -p "$work"
echo "Building Qt $qt_version for Windows into $prefix (about an hour on two cores; once per machine)"
cd "$work"
apt-get source -q "qt6-base=$(dpkg-query -W -f='${Version}' qt6-base-dev)" >/dev/null
src=$(find "$work" -maxdepth 1 -type d -name "qt6-base-*" | head -n1)
[ -f "$src/CMakeLists.txt" ] || { echo "no Qt source in $work" >&2; exit 1; }

printf '%s\n' "$toolchain" >"$key_dir/mingw-w64.cmake"
cmake -S "$src" -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$key_dir/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
  -DQT_BUILD_TOOLS_WHEN_CROSSCOMPILING=OFF \
  "${features[@]}" >"$key_dir/configure.log"
start=$(date +%s)
cmake --build "$work/build" -j"$(nproc)"
cmake --install "$work/build" >/dev/null
echo "$(($(date +%s) - start))" >"$key_dir/build-seconds"
add_translations
rm -rf "$work"
touch "$key_dir/complete"
# Older recipes' builds are of no further use.
find "$cache_root" -mindepth 1 -maxdepth 1 -type d -name 'qt-*' ! -path "$key_dir" -exec rm -rf {} +
echo "Windows Qt $qt_version built in $(cat "$key_dir/build-seconds") s: $prefix"
