#!/usr/bin/env bash
# Makes the Windows ZIP and NSIS installer of the real program (scripts/windows-build.sh
# --packages), then under Wine: installs the setup silently for the current user (the default:
# the user's programs folder, Start menu and HKCU), checks that it put exactly the deploy folder
# in place with its Start-menu shortcuts and uninstall entry, starts the installed program and
# waits for its window on a private X display, and uninstalls it, after which nothing of it may
# stay behind; then the same for all users (/ALLUSERS: Program Files, the common Start menu, HKLM).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/windows-build.sh --packages >/dev/null
version=$(sed -n 's/^set(PREKLADY_VERSION_TEXT "\(.*\)")$/\1/p' CMakeLists.txt)
installer=build/packages/PrekladyVortana-$version-win64-setup.exe
archive=build/packages/PrekladyVortana-$version-win64.zip
deploy=build-windows/deploy
[ -f "$installer" ] && [ -f "$archive" ] || { echo "packages missing in build/packages" >&2; exit 1; }

# The ZIP holds the deploy folder, file for file.
list_deploy() { (cd "$deploy" && find . -type f | sed 's|^\./||' | sort); }
diff <(list_deploy) <(unzip -Z1 "$archive" | sed 's|^[^/]*/||' | grep -v '/$' | sort) ||
  { echo "the ZIP differs from $deploy" >&2; exit 1; }
echo "ZIP: $(unzip -Z1 "$archive" | grep -vc '/$') files, the deploy folder's"

work=$(mktemp -d /tmp/preklady-installer.XXXXXX)
export WINEPREFIX="$work/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=C.UTF-8
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

wineboot -i >/dev/null 2>&1 || true
drive="$WINEPREFIX/drive_c"
# The user's folders as Wine names them.
folder_of() { winepath -u "$(wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r')" 2>/dev/null; }
local_appdata=$(folder_of LOCALAPPDATA)
appdata=$(folder_of APPDATA)

# Installs for $1 (user or all), checks, starts and uninstalls.
check_install() {
  local scope=$1 target programs hive switch=""
  if [ "$scope" = user ]; then
    target="$local_appdata/Programs/Preklady od VORTANA"
    programs="$appdata/Microsoft/Windows/Start Menu/Programs/Překlady od VORTANA"
    hive=HKCU
  else
    target="$drive/Program Files/Preklady od VORTANA"
    programs="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Překlady od VORTANA"
    hive=HKLM
    switch=/ALLUSERS
  fi
  if [ "$scope" = user ]; then echo "-- for this user"; else echo "-- for all users ($switch)"; fi
  wine "$installer" /S $switch
  wineserver -w
  for file in "$target/Uninstall.exe" "$programs/Překlady od VORTANA.lnk" "$programs/Uninstall.lnk"; do
    [ -f "$file" ] || { echo "not installed: $file" >&2; exit 1; }
    echo "installed: ${file#"$WINEPREFIX/"}"
  done
  # Exactly the deploy folder, byte for byte, beside the uninstaller.
  (cd "$target" && find . -type f ! -name Uninstall.exe | sed 's|^\./||' | sort) | diff <(list_deploy) - ||
    { echo "the installed files differ from $deploy" >&2; exit 1; }
  (cd "$deploy" && find . -type f -exec sha256sum {} + | sort -k2) >"$work/deploy.sha"
  (cd "$target" && sha256sum -c --quiet "$work/deploy.sha") || { echo "installed files changed" >&2; exit 1; }
  echo "installed: the deploy folder, $(wc -l <"$work/deploy.sha") files, unchanged"

  local uninstall_key="$hive\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Preklady od VORTANA"
  local other_key="${uninstall_key/$hive/$([ $hive = HKCU ] && echo HKLM || echo HKCU)}"
  entry=$(wine reg query "$uninstall_key" /v DisplayVersion 2>/dev/null || true)
  if [[ "$entry" != *"$version"* ]]; then
    echo "no uninstall entry for version $version under $hive" >&2
    exit 1
  fi
  if wine reg query "$other_key" >/dev/null 2>&1; then
    echo "an uninstall entry under the other hive too: $other_key" >&2
    exit 1
  fi
  echo "installed: the uninstall entry under $hive"

  # The installed program, started as the shortcut starts it, must open its window. The Wine
  # server of the steps above knows no display and would make the window fail: it goes first,
  # after the last Wine tool (winepath) of this side.
  PREKLADY_INSTALLED_EXE=$(winepath -w "$target/preklady-vortana.exe")
  export PREKLADY_INSTALLED_EXE
  wineserver -k 2>/dev/null || true
  wineserver -w
  xvfb-run -a -s "-screen 0 1400x900x24" bash -c '
    wine "$PREKLADY_INSTALLED_EXE" >/dev/null 2>&1 &
    for _ in $(seq 120); do
      if xwininfo -root -tree 2>/dev/null | grep -q "Překlady od VORTANA"; then
        echo "started: the installed program shows its window"
        wineserver -k; wineserver -w
        exit 0
      fi
      sleep 0.5
    done
    echo "the installed program showed no window within 60 s" >&2
    wineserver -k; exit 1'

  wine "$target/Uninstall.exe" /S
  # The uninstaller copies itself elsewhere and returns at once; give the copy time to finish.
  for _ in $(seq 30); do
    [ -e "$target" ] || [ -e "$programs" ] || break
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
}

check_install user
check_install all
