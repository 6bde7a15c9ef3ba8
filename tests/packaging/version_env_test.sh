#!/usr/bin/env bash
# PREKLADY_VERSION replaces the build's version text when it has APP_VERSION's form, is refused
# with a clear message otherwise, and a configure with it carries it into the generated header.
#   version_env_test.sh SOURCE_DIR
set -uo pipefail
src=$1
failed=0

while read -r text verdict; do
  out=$(PREKLADY_VERSION="$text" cmake -P "$src/cmake/Version.cmake" 2>&1)
  rc=$?
  if [ "$verdict" = ok ] && [ $rc -ne 0 ]; then
    echo "'$text' refused: $out"; failed=1
  elif [ "$verdict" = bad ] && { [ $rc -eq 0 ] || [[ "$out" != *"'$text' is not of the form"* ]]; }; then
    echo "'$text' taken (rc $rc): $out"; failed=1
  fi
done <<'CASES'
1.0.5 ok
1.0.4b ok
12.0.10 ok
1.0 bad
1.0.4A bad
v1.0.4 bad
1.0.4ab bad
1.0.4-rc1 bad
1.0.4.1 bad
1..4 bad
CASES

# A whole configure (the Qt-free core, which is quick) takes the text into the program.
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
if ! PREKLADY_VERSION=9.8.7b cmake -S "$src" -B "$build" -G Ninja -DPREKLADY_CORE_ONLY=ON \
  -DPREKLADY_BUILD_TESTS=OFF >"$build/configure.log" 2>&1; then
  cat "$build/configure.log"; exit 1
fi
header=$(find "$build" -name app_version.h)
if ! grep -q '"9.8.7b"' "$header"; then
  echo "the generated header lacks 9.8.7b:"; cat "$header"; failed=1
fi
if ! grep -q '^CMAKE_PROJECT_VERSION:STATIC=9.8.7$' "$build/CMakeCache.txt"; then
  echo "the project's version is not 9.8.7"; failed=1
fi
# A refused text stops the configure itself, not only the script.
if PREKLADY_VERSION=1.0 cmake -S "$src" -B "$build" >/dev/null 2>&1; then
  echo "the configure took the version text 1.0"; failed=1
fi
exit $failed
