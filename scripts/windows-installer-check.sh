#!/usr/bin/env bash
# Makes the Windows ZIP and NSIS installer from cmake/Packaging.cmake around a stand-in program
# that carries the real resource (the application itself needs Qt for Windows, which is not
# here), then installs and uninstalls it silently under Wine: the Start-menu shortcuts and the
# uninstaller must appear, and nothing of it may stay behind.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/deps.sh test

work=$(mktemp -d /tmp/preklady-installer.XXXXXX)
export WINEPREFIX="$work/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=C.UTF-8
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/src"
ln -s "$root/data" "$work/src/data"
# The project's own version lines, then the packaging around the stand-in.
{
  echo 'cmake_minimum_required(VERSION 3.25)'
  sed -n '/^set(PREKLADY_VERSION_TEXT/p; /^set(PREKLADY_RELEASE_DATE/p; /^string(REGEX MATCH/p; /^project(/p' \
    "$root/CMakeLists.txt"
} > "$work/src/CMakeLists.txt"
cat >> "$work/src/CMakeLists.txt" <<CMAKE
set(PREKLADY_CORE_ONLY OFF)
include("$root/cmake/Packaging.cmake")
add_executable(preklady-vortana WIN32 main.cpp \${PREKLADY_WINDOWS_RC})
install(TARGETS preklady-vortana RUNTIME DESTINATION .)
CMAKE
printf '%s\n' '#include <windows.h>' 'int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return 0; }' > "$work/src/main.cpp"

cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$work/build" >/dev/null
(cd "$work/build" && cpack -G "ZIP;NSIS" >/dev/null)
installer=$(ls "$work"/build/PrekladyVortana-*-win64.exe)
unzip -l "$work"/build/PrekladyVortana-*-win64.zip

wineboot -i >/dev/null 2>&1 || true
drive="$WINEPREFIX/drive_c"
wine "$installer" /S
programs="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Překlady od VORTANA"
for file in "$drive/Program Files/Preklady od VORTANA/preklady-vortana.exe" \
  "$drive/Program Files/Preklady od VORTANA/Uninstall.exe" \
  "$programs/Překlady od VORTANA.lnk" "$programs/Uninstall.lnk"; do
  [ -f "$file" ] || { echo "not installed: $file" >&2; exit 1; }
  echo "installed: ${file#"$drive/"}"
done

uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Preklady od VORTANA'
version=$(sed -n 's/^set(PREKLADY_VERSION_TEXT "\(.*\)")$/\1/p' "$root/CMakeLists.txt")
entry=$(wine reg query "$uninstall_key" /v DisplayVersion 2>/dev/null || true)
if [[ "$entry" != *"$version"* ]]; then
  echo "no uninstall entry for version $version in the registry" >&2
  exit 1
fi
echo "installed: the uninstall entry in the registry"

wine "$drive/Program Files/Preklady od VORTANA/Uninstall.exe" /S
# The uninstaller copies itself elsewhere and returns at once; give the copy time to finish.
for _ in $(seq 30); do
  [ -e "$drive/Program Files/Preklady od VORTANA" ] || [ -e "$programs" ] || break
  sleep 1
done
left=$(find "$drive" -path '*VORTANA*' 2>/dev/null || true)
if [ -n "$left" ]; then
  echo "left behind after uninstalling:" >&2
  echo "$left" >&2
  exit 1
fi
if wine reg query "$uninstall_key" >/dev/null 2>&1; then
  echo "the uninstall entry is still in the registry" >&2
  exit 1
fi
echo "uninstalled: nothing left"
