#!/usr/bin/env bash
# The program's own update, end to end under Wine. Builds the Windows setup of this tree's
# version and of the next one (PREKLADY_VERSION), installs the older silently into a fresh Wine
# prefix, and serves over the loopback TLS file host (tests/support/file_host.py) a catalogue
# signed with a key made for this run (compiled into both setups, which are built in
# build-windows-update/ and never ship) whose release record names the newer setup. The installed
# program runs unattended (PREKLADY_UNATTENDED_UPDATE: the update check's buttons are pressed
# for the player, its lines go to a file):
#   1. the setup's bytes differ from the signed digest: nothing runs, the prefix is unchanged and
#      the download is gone;
#   2. the setup matches: the program starts it (as the player: the setup installs for this user)
#      and ends, the setup replaces the program, and the new program starts (a process of the
#      installed program that was not there before).
# That the setup which runs is the file that was checked, whatever another program of the user
# does to it meanwhile, is platform_self_update_test's under Wine.
# A running job refusing the update is the window's own suite's (online_update_check_test).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

current=$(sed -n 's/^set(PREKLADY_VERSION_TEXT "\(.*\)")$/\1/p' CMakeLists.txt)
# The next version: the last number one higher, without a letter.
next=$(echo "$current" | sed -E 's/^([0-9]+)\.([0-9]+)\.([0-9]+)[a-z]?$/\1.\2.\3/' |
  awk -F. '{ printf "%d.%d.%d", $1, $2, $3 + 1 }')

work=$(mktemp -d /tmp/preklady-update.XXXXXX)
log() { echo "[$(date -u +%H:%M:%S)] $*"; }

# The maker's tool, native, and the key of this run. Only a compiled-in key vouches for a release
# record, so the run's two setups have this key compiled in: they are built in a folder of their
# own and packed into $work, and no package that ships ever trusts it.
[ -f build/CMakeCache.txt ] || cmake --preset default >/dev/null
cmake --build build --target preklady-catalogue >/dev/null
tool=$(find build -type f -name preklady-catalogue -perm -u+x | head -n 1)
"$tool" keygen "$work/key.pem" "$work/key.pub" >/dev/null 2>&1

# The two setups, the newer one last.
launcher=
command -v ccache >/dev/null && launcher=ccache
build_setup() {
  PREKLADY_WINDOWS_BUILD_DIR=build-windows-update PREKLADY_PACKAGES_DIR="$work/packages" \
    PREKLADY_EXTRA_RELEASE_KEY_FILE="$work/key.pub" PREKLADY_BUILD_JOBS="${PREKLADY_BUILD_JOBS:-4}" \
    CMAKE_CXX_COMPILER_LAUNCHER=$launcher CMAKE_C_COMPILER_LAUNCHER=$launcher \
    bash scripts/windows-build.sh --packages >/dev/null
}
build_setup
cp "$work/packages/PrekladyVortana-$current-win64-setup.exe" "$work/old-setup.exe"
cp build-windows-update/deploy/preklady-vortana.exe "$work/old.exe"
PREKLADY_VERSION=$next build_setup
cp "$work/packages/PrekladyVortana-$next-win64-setup.exe" "$work/new-setup.exe"
cp build-windows-update/deploy/preklady-vortana.exe "$work/new.exe"
log "setups: $current ($(stat -c %s "$work/old-setup.exe") B) and $next ($(stat -c %s "$work/new-setup.exe") B)"

export WINEPREFIX="$work/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=C.UTF-8
host_pid=
xvfb_pid=
cleanup() {
  wineserver -k 2>/dev/null || true
  [ -z "$host_pid" ] || kill "$host_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# One display for every Wine step: the Wine server keeps the one it started with.
Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"

# The file host: its standard input held open by a pipe of this shell.
mkdir -p "$work/host"
mkfifo "$work/host.in"
python3 tests/support/file_host.py "$work/host" <"$work/host.in" >"$work/host.out" 2>"$work/host.err" &
host_pid=$!
exec 9>"$work/host.in"
for _ in $(seq 100); do [ -s "$work/host.out" ] && break; sleep 0.1; done
port=$(python3 -c 'import json, sys; print(json.loads(sys.stdin.readline())["port"])' <"$work/host.out")
base="https://127.0.0.1:$port"
# Answers file id $1 with the bytes of file $2.
serve() {
  python3 - "$work/host/routes" "$1" "$2" <<'EOF'
import base64, json, os, sys
routes, file_id, path = sys.argv[1:]
with open(path, "rb") as f:
    data = base64.b64encode(f.read()).decode()
name = os.path.join(routes, file_id.encode().hex() + ".json")
with open(name + ".new", "w") as f:
    json.dump({"body": {"kind": "bytes", "data": data}, "ranges": "honour"}, f)
os.replace(name + ".new", name)
EOF
}
requests_of() {
  local n
  n=$(grep -c "\"id\": \"$1\"" "$work/host/requests.log" 2>/dev/null || true)
  echo "${n:-0}"
}

# A catalogue with serial $1 whose release names the newer setup, signed with the run's key.
sign_catalogue() {
  python3 - "$root/data/catalogue.json" "$work/catalogue.json" "$1" <<'EOF'
import json, sys
source, target, serial = sys.argv[1:]
with open(source, encoding="utf-8") as f:
    document = json.load(f)
document["serial"] = int(serial)
with open(target, "w", encoding="utf-8") as f:
    json.dump(document, f, ensure_ascii=False, indent=2)
EOF
  "$tool" release "$work/catalogue.json" --version "$next" --notes "Aktualizace pro zkoušku pod Wine." \
    --windows "$work/new-setup.exe" "$base/download?id=setup" 2>/dev/null
  "$tool" sign "$work/catalogue.json" "$work/key.pem" >"$work/envelope.json" 2>/dev/null
  serve catalogue "$work/envelope.json"
}

wineboot -i >/dev/null 2>&1 || true
# The host's test authority goes into the prefix's trusted roots, as scripts/windows-tests.sh
# explains: Wine's chain engine does not search the store through which Qt hands it
# PREKLADY_EXTRA_CA_FILE.
python3 - "$work/host/ca.pem" <<'EOF'
import hashlib, ssl, struct, subprocess, sys
der = ssl.PEM_cert_to_DER_cert(open(sys.argv[1]).read())
key = r"HKCU\Software\Microsoft\SystemCertificates\Root\Certificates" + "\\" + hashlib.sha1(der).hexdigest().upper()
blob = struct.pack("<III", 32, 1, len(der)) + der
subprocess.run(["wine", "reg", "add", key, "/v", "Blob", "/t", "REG_BINARY", "/d", blob.hex(), "/f"],
               check=True, stdout=subprocess.DEVNULL)
EOF
drive="$WINEPREFIX/drive_c"
# Installed for this user, as the setup does by default: the update needs no administrator.
local_appdata=$(winepath -u "$(wine cmd /c echo '%LOCALAPPDATA%' 2>/dev/null | tr -d '\r')")
target="$local_appdata/Programs/Preklady od VORTANA"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Preklady od VORTANA'
wine "$work/old-setup.exe" /S
wineserver -w

# What the prefix holds: the registered version, the program's digest and the installed files.
# Under load a query right after a setup can fail while the Wine server is still busy: it waits
# for the server and asks again before it takes the answer.
prefix_state() {
  local version= answer
  wineserver -w
  for _ in 1 2 3 4 5; do
    if answer=$(wine reg query "$uninstall_key" /v DisplayVersion 2>/dev/null); then
      version=$(printf '%s\n' "$answer" | tr -d '\r' | sed -n 's/.*REG_SZ[[:space:]]*//p')
      [ -z "$version" ] || break
    fi
    sleep 2
  done
  echo "registered version: $version"
  echo "preklady-vortana.exe: $(sha256sum "$target/preklady-vortana.exe" | cut -c1-16)…"
  echo "files: $(find "$target" -type f | wc -l), $(cd "$target" && find . -type f -exec sha256sum {} + |
    sort -k2 | sha256sum | cut -c1-16)… (digest of the list)"
}
log "installed $current silently; the prefix holds:"
prefix_state | tee "$work/before" | sed 's/^/  /'
cmp -s "$target/preklady-vortana.exe" "$work/old.exe" || { echo "the installed program is not $current's" >&2; exit 1; }

export PREKLADY_FILE_HOST="$base"
export PREKLADY_CATALOGUE_URL="$base/download?id=catalogue"
PREKLADY_EXTRA_CA_FILE=$(winepath -w "$work/host/ca.pem")
PREKLADY_UNATTENDED_UPDATE=$(winepath -w "$work/update.log")
export PREKLADY_EXTRA_CA_FILE PREKLADY_UNATTENDED_UPDATE
program=$(winepath -w "$target/preklady-vortana.exe")

# Waits up to $1 s for the update check's file to hold the line $2.
wait_for_line() {
  for _ in $(seq $(($1 * 2))); do
    grep -qF "$2" "$work/update.log" 2>/dev/null && return 0
    sleep 0.5
  done
  echo "no \"$2\" within $1 s; the update check wrote:" >&2
  cat "$work/update.log" >&2 2>/dev/null || true
  return 1
}

# 1. Bytes that differ from the signed digest.
sign_catalogue 2
head -c 1000 "$work/new-setup.exe" >"$work/other-setup.exe"
printf 'X' >>"$work/other-setup.exe"
tail -c +1002 "$work/new-setup.exe" >>"$work/other-setup.exe"
serve setup "$work/other-setup.exe"
log "1. the setup served differs from the signed digest in byte 1001"
wine "$program" >/dev/null 2>&1 &
disown # its end by wineserver -k is expected
wait_for_line 120 "❌ Stažená aktualizace neodpovídá podpisu – nic jsem nespustil."
sed 's/^/  update check: /' "$work/update.log"
sleep 2
wineserver -k 2>/dev/null || true
wineserver -w
prefix_state >"$work/after-mismatch"
diff "$work/before" "$work/after-mismatch" || { echo "the prefix changed after a mismatch" >&2; exit 1; }
left=$(find "$drive" -name "preklady-vortana-$next-setup.exe*" | head -n 1)
[ -z "$left" ] || { echo "the mismatching download stayed: $left" >&2; exit 1; }
log "  the prefix is unchanged and the download is gone"

# 2. The signed setup.
rm -f "$work/update.log"
sign_catalogue 3
serve setup "$work/new-setup.exe"
log "2. the signed setup of $next"
wine "$program" >/dev/null 2>&1 &
disown # its end by wineserver -k is expected
wait_for_line 120 "Spouštím instalaci verze $next"
sed 's/^/  update check: /' "$work/update.log"
running() { pgrep -f 'Preklady od VORTANA.preklady-vortana\.exe' | sort || true; }
before_pids=$(running)
# The setup waits for the program to end, replaces it and starts the new one: a process of the
# installed program that was not there before, which asks for the catalogue as every start does.
# The old program may still have asked for it while it downloaded, so the requests are counted
# from when it has ended.
started=
catalogue_before=
for _ in $(seq 600); do
  if [ -z "$catalogue_before" ] && [ -z "$(comm -12 <(echo "$before_pids") <(running))" ]; then
    catalogue_before=$(requests_of catalogue)
  fi
  if cmp -s "$target/preklady-vortana.exe" "$work/new.exe"; then
    started=$(comm -13 <(echo "$before_pids") <(running) | head -n 1)
    [ -z "$started" ] || break
  fi
  sleep 0.2
done
cmp -s "$target/preklady-vortana.exe" "$work/new.exe" || { echo "the setup did not put $next in place" >&2; exit 1; }
[ -n "$started" ] || { echo "the new program did not start" >&2; exit 1; }
[ -n "$catalogue_before" ] || { echo "the old program still runs beside the new one" >&2; exit 1; }
asked=
for _ in $(seq 120); do
  [ "$(requests_of catalogue)" -gt "$catalogue_before" ] && asked=yes && break
  sleep 0.5
done
[ -n "$asked" ] || { echo "the new program did not ask for the catalogue within 60 s" >&2; exit 1; }
log "  the installed program is $next's, and it runs again (process $started, before: ${before_pids//$'\n'/ })"
log "  and asks for the catalogue: $catalogue_before requests when the old program had ended, $(requests_of catalogue) now"
sleep 3
# The new program inherits the unattended switch from the setup, and its lines follow.
sed '1,/Spouštím instalaci/d; s/^/  new program: /' "$work/update.log"
wineserver -k 2>/dev/null || true
wineserver -w
log "the prefix holds:"
prefix_state | tee "$work/after" | sed 's/^/  /'
grep -q "registered version: $next" "$work/after" || { echo "the registered version is not $next" >&2; exit 1; }
log "updated from $current to $next under Wine"

# 3. An install for all users (/ALLUSERS, Program Files, HKLM): the same setup updates it there,
# started elevated, and the new program starts again through the player's shell.
wine "$target/Uninstall.exe" /S
for _ in $(seq 30); do [ -e "$target" ] || break; sleep 1; done
target="$drive/Program Files/Preklady od VORTANA"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Preklady od VORTANA'
wine "$work/old-setup.exe" /S /ALLUSERS
wineserver -w
cmp -s "$target/preklady-vortana.exe" "$work/old.exe" || { echo "$current is not installed for all users" >&2; exit 1; }
log "3. installed $current for all users; the prefix holds:"
prefix_state | sed 's/^/  /'
program=$(winepath -w "$target/preklady-vortana.exe")
rm -f "$work/update.log"
sign_catalogue 4
serve setup "$work/new-setup.exe"
wine "$program" >/dev/null 2>&1 &
disown # its end by wineserver -k is expected
wait_for_line 120 "Spouštím instalaci verze $next"
sed 's/^/  update check: /' "$work/update.log"
before_pids=$(running)
started=
for _ in $(seq 600); do
  if cmp -s "$target/preklady-vortana.exe" "$work/new.exe"; then
    started=$(comm -13 <(echo "$before_pids") <(running) | head -n 1)
    [ -z "$started" ] || break
  fi
  sleep 0.2
done
cmp -s "$target/preklady-vortana.exe" "$work/new.exe" || { echo "the setup did not put $next in place for all users" >&2; exit 1; }
[ -n "$started" ] || { echo "the new program did not start after the update for all users" >&2; exit 1; }
wineserver -k 2>/dev/null || true
wineserver -w
prefix_state | tee "$work/after-all" | sed 's/^/  /'
grep -q "registered version: $next" "$work/after-all" || { echo "the registered version (HKLM) is not $next" >&2; exit 1; }
if wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Preklady od VORTANA' >/dev/null 2>&1; then
  echo "the update for all users registered a second install for this user" >&2
  exit 1
fi
log "updated the install for all users from $current to $next (process $started)"
