#!/usr/bin/env bash
# Installs the Debian packages that a task needs, and nothing when they are all present.
#   deps.sh run      what building and running the application needs
#   deps.sh package  that, plus what building and checking the Debian package needs
#   deps.sh test     all that, plus the test suites' tools (GoogleTest, mingw-w64, Wine, Xvfb, ...)
set -euo pipefail

run_packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libgl-dev
  nlohmann-json3-dev libssl-dev libfontconfig-dev
  fonts-noto-color-emoji fonts-noto-core
)
package_packages=(
  dpkg-dev file desktop-file-utils appstream
  patchelf
)
test_packages=(
  googletest libgtest-dev libbenchmark-dev
  g++-mingw-w64-x86-64-posix wine
  xvfb xauth x11-utils imagemagick unzip
  openssl curl python3 nginx-light
  locales
  clang-14 libclang-rt-14-dev clang-format-14 clang-tidy-14 clang-format clang-tidy
  librsvg2-bin nsis
  fonts-symbola python3-fonttools
  debootstrap
)

case "${1:-run}" in
  run) wanted=("${run_packages[@]}") ;;
  package) wanted=("${run_packages[@]}" "${package_packages[@]}") ;;
  test) wanted=("${run_packages[@]}" "${package_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 run|package|test" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
((${#missing[@]} == 0)) && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q "${missing[@]}"
