#!/usr/bin/env bash
# Checks a Debian package of the application: it holds exactly the program, its menu entry, its
# AppStream metainfo and its icons, the program is executable, and dpkg-shlibdeps found the
# libraries' packages. Prints its fields and file list.
#   check-package.sh build/packages/preklady-vortana_<version>_<arch>.deb
set -euo pipefail
deb=$1

expected=(
  ./usr/bin/preklady-vortana
  ./usr/share/applications/cz.vortana.preklady.desktop
  ./usr/share/metainfo/cz.vortana.preklady.metainfo.xml
  ./usr/share/icons/hicolor/scalable/apps/preklady-vortana.svg
)
for size in 16 24 32 48 64 128 256; do
  expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/preklady-vortana.png")
done
listing=$(dpkg-deb --contents "$deb")
files=$(awk '$1 !~ /^d/ { print $NF }' <<<"$listing" | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
if [ "$files" != "$wanted" ]; then
  echo "$deb does not hold the expected files:" >&2
  diff <(echo "$wanted") <(echo "$files") >&2 || true
  exit 1
fi
if ! grep -q '^-rwxr-xr-x .* ./usr/bin/preklady-vortana$' <<<"$listing"; then
  echo "the program is not executable in $deb" >&2
  exit 1
fi
depends=$(dpkg-deb --field "$deb" Depends)
if [[ "$depends" != *libqt6widgets6* ]]; then
  echo "Depends lacks the Qt libraries: $depends" >&2
  exit 1
fi

dpkg-deb --field "$deb"
echo "$listing"
