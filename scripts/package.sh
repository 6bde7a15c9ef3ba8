#!/usr/bin/env bash
# Builds the Debian package and the portable Linux archive into build/packages/ and checks what
# they hold.
# It uses a build of its own (build-package/: Release, the application alone, no tests), so
# packaging never waits for the test suites. Install and remove the result with
#   apt-get install ./build/packages/preklady-vortana_<version>_<arch>.deb
#   apt-get remove preklady-vortana
# The archive (preklady-vortana-<version>-linux-x86_64.tar.gz) unpacks into one folder that runs
# where it lies on any desktop Linux, Qt or not; scripts/portable-check.sh starts it in a Debian
# root without Qt.
# PREKLADY_VERSION=1.0.5 in the environment builds that version instead of the one in
# CMakeLists.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh package

cmake --preset package >/dev/null
cmake --build --preset package -j"$(nproc)"
rm -f build/packages/*.deb
cpack --preset package >/dev/null

debs=(build/packages/preklady-vortana_*.deb)
if ((${#debs[@]} != 1)); then
  echo "expected one package in build/packages, found: ${debs[*]}" >&2
  exit 1
fi
deb=${debs[0]}

bash scripts/check-package.sh "$deb"

version=$(dpkg-deb --field "$deb" Version)
rm -f build/packages/preklady-vortana-*-linux-x86_64.tar.gz
archive=$(bash scripts/portable-archive.sh build-package/preklady-vortana "$version" build/packages | tail -n1)
bash scripts/portable-contents.sh "$archive"
echo "built $deb"
echo "built $archive"
