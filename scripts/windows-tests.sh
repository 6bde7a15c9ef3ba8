#!/usr/bin/env bash
# Runs the window's test suites (app, library, online, pages, install, theme) built for Windows
# under Wine, each in a real window on a private X display, against the same HTTPS file host the
# native suites use (it runs natively; the Windows programs reach it on 127.0.0.1) and real Steam
# trees that the prefix's registry points at. The prefix is made for the run and thrown away.
# Arguments go to ctest (e.g. -R library); --cold-start [--runs N] runs the start-up benchmark
# instead.
#
# Wine's own gaps are made up for here, never in the program:
#   - Wine does not hand QT_* variables to Windows programs; the prefix's HKCU\Environment does.
#   - Wine has no Windows fonts: see scripts/wine-fonts.sh.
#   - Wine's chain engine ignores the extra authorities Qt hands schannel: the run's test
#     authority goes into the prefix's trusted roots.
#   - Wine looks up URL handlers in the machine's classes only (see shell_open_test).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# The build says nothing unless it fails; then its last lines name what stopped it.
build_log=$(mktemp /tmp/preklady-winbuild.XXXXXX.log)
if ! PREKLADY_WINDOWS_TESTS=ON bash scripts/windows-build.sh >"$build_log" 2>&1; then
  tail -n 80 "$build_log" >&2
  echo "The Windows build failed (whole log: $build_log)" >&2
  exit 1
fi
rm -f "$build_log"
qt=$(bash scripts/windows-qt.sh --print-prefix)
build=build-windows

work=$(mktemp -d /tmp/preklady-wintests.XXXXXX)
unset APPDATA TEMP TMP
export LANG=C.UTF-8 LC_ALL=C.UTF-8
export WINEPREFIX="$work/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
host_pid=
cleanup() {
  exec 7>&- 2>/dev/null || true
  [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

source scripts/wine-fonts.sh
hide_machine_fonts
wineboot -i >/dev/null 2>&1 || true
install_windows_fonts
windows_path() { winepath -w "$1" 2>/dev/null; }
gcc_dir=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
winpthread_dir=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread-1.dll)")
dll_path="$(windows_path "$qt/bin");$(windows_path "$gcc_dir");$(windows_path "$winpthread_dir")"
wine reg add 'HKCU\Environment' /v QT_QPA_PLATFORM /t REG_SZ /d 'windows:fontengine=directwrite' /f >/dev/null
wine reg add 'HKCU\Environment' /v QT_LOGGING_RULES /t REG_SZ /d 'qt.qpa.*=false' /f >/dev/null
wine reg add 'HKCU\Environment' /v PATH /t REG_EXPAND_SZ /d "$dll_path" /f >/dev/null
# The keyboard suite checks the window full screen on a Steam Deck's 1280 × 800, as the native run
# gives it with its own Xvfb screen; here Wine gives that suite a desktop of that size.
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Deck /t REG_SZ /d 1280x800 /f >/dev/null
wine reg add 'HKCU\Software\Wine\AppDefaults\handheld_test.exe\Explorer' /v Desktop /t REG_SZ /d Deck /f >/dev/null
wineserver -w

# The file host, shared by every suite; it ends when its input (fd 7) closes.
host_dir="$work/host"
mkdir -p "$host_dir"
mkfifo "$work/host-in"
python3 tests/support/file_host.py "$host_dir" <"$work/host-in" >"$host_dir/ports.json.tmp" &
host_pid=$!
exec 7>"$work/host-in"
for _ in $(seq 300); do
  [ -s "$host_dir/ports.json.tmp" ] && break
  sleep 0.1
done
mv "$host_dir/ports.json.tmp" "$host_dir/ports.json"
# The run's test authority goes into the prefix's own trusted roots, as a Windows user's would:
# Wine's chain engine does not search the extra store through which Qt's schannel backend hands
# it the authorities of PREKLADY_EXTRA_CA_FILE, so that way alone never verifies under Wine.
python3 - "$host_dir/ca.pem" <<'EOF'
import hashlib, ssl, struct, subprocess, sys
der = ssl.PEM_cert_to_DER_cert(open(sys.argv[1]).read())
key = r"HKCU\Software\Microsoft\SystemCertificates\Root\Certificates" + "\\" + hashlib.sha1(der).hexdigest().upper()
# A stored certificate is a list of properties; property 32 is the certificate itself.
blob = struct.pack("<III", 32, 1, len(der)) + der
subprocess.run(["wine", "reg", "add", key, "/v", "Blob", "/t", "REG_BINARY", "/d", blob.hex(), "/f"],
               check=True, stdout=subprocess.DEVNULL)
EOF
wineserver -w

export PREKLADY_TEST_REGISTRY=disposable
export PREKLADY_TEST_SHARED_FILE_HOST="$(windows_path "$host_dir")"
export WINEPATH="$dll_path"
# winepath above started a Wine server, and with it the desktop process, outside the X display.
# A Windows program that starts while they linger gets that desktop: its windows never reach X
# (no paint; now and then "Failed to create platform window"). So they must be gone first.
wineserver -w
if [ "${1:-}" = "--cold-start" ]; then
  # The start-up benchmark, the Windows programs started the same way as each other.
  shift
  xvfb-run -a -s "-screen 0 1600x1000x24" bash -c '
    status=0
    wine "$0/bench/cold_start_bench.exe" "$@" || status=$?
    wineserver -w
    exit $status' "$build" "$@"
  exit
fi
# The suites in one display, with the Wine server ended inside it: a server left from an earlier
# display makes the next one's windows fail. On a heavily loaded machine Wine has now and then
# handed a connection reset on late, so a failing suite runs again, up to three times.
status=0
xvfb-run -a -s "-screen 0 1600x1000x24" bash -c '
  status=0
  ctest --test-dir "$0" -L gui -j1 --timeout 600 --repeat until-pass:3 "$@" || status=$?
  wineserver -w
  exit $status' "$build" "$@" || status=$?
if [ "$status" -ne 0 ] && [ -f "$build/Testing/Temporary/LastTestsFailed.log" ]; then
  # Each failed suite's own report, without the lines of what passed.
  while IFS=: read -r _ name; do
    log=$(find "$build/tests" -name "$name.log" | head -n1)
    echo "----- $name"
    [ -n "$log" ] && grep -av '^PASS ' "$log" || echo "(no report)"
  done <"$build/Testing/Temporary/LastTestsFailed.log"
fi
exit "$status"
