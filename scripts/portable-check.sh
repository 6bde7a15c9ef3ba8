#!/usr/bin/env bash
# Starts the portable Linux archive in a Debian root that holds what every desktop has (glibc,
# X11/xcb, xkbcommon, fontconfig, freetype, harfbuzz, GL/EGL, D-Bus, OpenSSL 3, fonts) and no Qt,
# and checks that its window maps on an X display. The root is made with debootstrap (minbase)
# from the mirror apt uses here and kept under /var/cache/preklady-vortana/, keyed by its package
# list, so later runs only unpack the archive. Needs root (debootstrap, chroot, mount
# namespaces); where the root cannot be made, the check is skipped with the reason.
#   portable-check.sh [ARCHIVE]   default: build/packages/preklady-vortana-*-linux-x86_64.tar.gz
#   portable-check.sh --prepare   only makes the root
# Leaves a screenshot of the display in build/portable-check/screenshot.png.
set -euo pipefail
cd "$(dirname "$0")/.."
root_dir=$PWD

# The desktop's libraries and fonts; nothing of Qt, ICU, double-conversion, PCRE2-16, md4c or b2.
desktop_packages=(
  libc6 libstdc++6 libgcc-s1
  libx11-6 libx11-xcb1 libsm6 libice6
  libxcb1 libxcb-glx0 libxcb-randr0 libxcb-render0 libxcb-shape0 libxcb-shm0 libxcb-sync1
  libxcb-xfixes0 libxcb-xkb1
  libxkbcommon0 libxkbcommon-x11-0
  libfontconfig1 libfreetype6 libharfbuzz0b libglib2.0-0 libpng16-16 zlib1g libzstd1
  libgl1 libegl1 libopengl0 libglx0
  libdbus-1-3 libssl3
  fonts-dejavu-core fonts-noto-color-emoji
)
# Debian's Mesa brings ICU (through LLVM and libxml2); other systems' GL stacks do not, so they
# go, and the root shows that the archive brings its own. The software GL driver no longer loads
# then, which a widget window does not need.
purged_packages=(libicu72 libxml2)
# What the root must not have, so that the archive is what brings it.
absent_patterns=('libQt6*' 'libicu*' 'libdouble-conversion*' 'libpcre2-16*' 'libmd4c*' 'libb2*')

skip() {
  echo "SKIPPED: portable archive check: $*"
  exit 0
}

prepare_only=false
archive=
case "${1:-}" in
  --prepare) prepare_only=true ;;
  "")
    archives=(build/packages/preklady-vortana-*-linux-x86_64.tar.gz)
    [ -f "${archives[0]}" ] || { echo "no portable archive in build/packages: run bash scripts/package.sh" >&2; exit 1; }
    archive=$(realpath "${archives[-1]}")
    ;;
  *) archive=$(realpath "$1") ;;
esac

[ "$(id -u)" -eq 0 ] || skip "the Debian root needs root (debootstrap, chroot, mounts); running as $(id -un)"
command -v debootstrap >/dev/null || skip "debootstrap is not installed (bash scripts/deps.sh test installs it)"
unshare --mount --net true 2>/dev/null || skip "this system refuses new mount and network namespaces"

# The first Debian mirror of apt's sources, as apt uses it here.
mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list 2>/dev/null | grep -v "^ *#" |
  grep -oE '(https?://[^ ]+/debian)/?( |$)' | head -n1 | tr -d ' ' | sed 's:/$::' || true)
mirror=${mirror:-http://deb.debian.org/debian}
suite=bookworm

key=$(printf '%s\n' "$suite" "$mirror" "${desktop_packages[@]}" -- "${purged_packages[@]}" | sha256sum | cut -c1-16)
cache=/var/cache/preklady-vortana
debian_root=$cache/portable-root-$key
if [ ! -f "$debian_root/.complete" ]; then
  echo "Making the Debian root $debian_root ($suite from $mirror; a few minutes)"
  rm -rf "$debian_root" "$debian_root.partial"
  mkdir -p "$cache"
  started=$SECONDS
  include=$(IFS=,; echo "${desktop_packages[*]}")
  if ! debootstrap --variant=minbase --include="$include" "$suite" "$debian_root.partial" "$mirror" \
    >"$cache/portable-root-$key.log" 2>&1; then
    tail -n 20 "$cache/portable-root-$key.log" >&2
    echo "debootstrap failed; its log: $cache/portable-root-$key.log" >&2
    exit 1
  fi
  chroot "$debian_root.partial" dpkg --purge --force-depends "${purged_packages[@]}" >>"$cache/portable-root-$key.log"
  rm -rf "$debian_root.partial"/var/cache/apt/archives/*.deb
  mv "$debian_root.partial" "$debian_root"
  touch "$debian_root/.complete"
  echo "Debian root made in $((SECONDS - started)) s: $(du -sh "$debian_root" | cut -f1)"
  # Older roots of other package lists are of no further use.
  find "$cache" -maxdepth 1 -name 'portable-root-*' ! -name "portable-root-$key*" -exec rm -rf {} +
fi
for pattern in "${absent_patterns[@]}"; do
  if compgen -G "$debian_root/usr/lib/x86_64-linux-gnu/$pattern" >/dev/null; then
    echo "the Debian root holds $pattern, so it cannot show what the archive lacks" >&2
    exit 1
  fi
done
$prepare_only && { echo "Debian root ready: $debian_root"; exit 0; }

[ -f "$archive" ] || { echo "no such archive: $archive" >&2; exit 1; }
out=$root_dir/build/portable-check
rm -rf "$out"
mkdir -p "$out"
work=$(mktemp -d)
xvfb=
app=
cleanup() {
  [ -n "$app" ] && kill -- -"$app" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/app" "$work/home"
tar -xzf "$archive" -C "$work/app"
folder=$(basename "$(find "$work/app" -mindepth 1 -maxdepth 1 -type d)")

# The archive and a fresh home are mounted into the root for one run, so the cached root stays
# as debootstrap left it. The private network namespace has no address at all: the program's
# look for a newer catalogue goes nowhere.
in_root() {
  unshare --mount --net bash -c '
    set -e
    r=$1; w=$2; shift 2
    mkdir -p "$r/mnt/check" "$r/tmp/.X11-unix"
    mount --bind "$w" "$r/mnt/check"
    mount --bind /tmp/.X11-unix "$r/tmp/.X11-unix"
    mount --rbind /dev "$r/dev"
    mount -t proc proc "$r/proc"
    exec chroot "$r" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/mnt/check/home LANG=C.UTF-8 "$@"
  ' in_root "$debian_root" "$work" "$@"
}

# Every library the program and its plugins load is found inside the root, and Qt's and those a
# desktop may lack come from the archive.
in_root /bin/sh -c 'find /mnt/check/app -type f \( -name "*.so*" -o -name preklady-vortana \) -exec ldd {} \;' \
  >"$out/ldd.txt" 2>&1
if grep -q "not found" "$out/ldd.txt"; then
  echo "libraries not found in the Debian root:" >&2
  grep "not found" "$out/ldd.txt" | sort -u >&2
  exit 1
fi
elsewhere=$(grep -E '^\s*lib(Qt6|icu|double-conversion|pcre2-16|md4c|b2)' "$out/ldd.txt" | grep -v '=> /mnt/check/app/' | sort -u || true)
if [ -n "$elsewhere" ]; then
  echo "libraries the archive carries were found elsewhere:" >&2
  echo "$elsewhere" >&2
  exit 1
fi

display=
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=:$n; break; fi
done
[ -n "$display" ] || { echo "no free X display number" >&2; exit 1; }
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done

started=$SECONDS
setsid bash -c "$(declare -f in_root); debian_root='$debian_root' work='$work' \
  in_root DISPLAY=$display PREKLADY_FILE_HOST=https://127.0.0.1:9 \
  PREKLADY_CATALOGUE_URL=https://127.0.0.1:9/catalogue.json /mnt/check/app/$folder/preklady-vortana" \
  >"$out/program.log" 2>&1 &
app=$!

title="Překlady od VORTANA"
window=
for _ in $(seq 120); do
  window=$(xwininfo -display "$display" -root -tree 2>/dev/null | grep -F "\"$title\"" | awk '{print $1}' | head -n1 || true)
  if [ -n "$window" ] && xwininfo -display "$display" -id "$window" | grep -q 'Map State: IsViewable'; then
    break
  fi
  window=
  kill -0 "$app" 2>/dev/null || break
  sleep 0.5
done
if [ -z "$window" ]; then
  echo "the window did not map in the Debian root; the program said:" >&2
  cat "$out/program.log" >&2
  exit 1
fi
echo "window $window \"$title\" mapped $((SECONDS - started)) s after the start"
# Let the first paint and the offer of a menu entry settle before the picture.
sleep 3
xwininfo -display "$display" -root -tree | grep -F '"' | grep -v 'has no name' >"$out/windows.txt" || true
import -display "$display" -window root "$out/screenshot.png"
echo "windows on the display:"
sed 's/^/  /' "$out/windows.txt"
echo "screenshot: $out/screenshot.png"
echo "the program's output: $out/program.log"
