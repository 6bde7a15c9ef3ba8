#!/usr/bin/env bash
# CI's fast first stage: every C++ file of the tree as clang-format writes it, and clang-tidy
# (.clang-tidy) on the lines changed since a base, failing on any warning there. Runs as root
# or not, with no input; installs what it needs through scripts/deps.sh.
#
# The base: PREKLADY_LINT_BASE when set; on a branch other than main, where it left main (the
# merge base); otherwise, as on a fresh clone of main, the commit before HEAD (its first
# parent, so a merge counts whole). Uncommitted changes count as changed.
#
#   PREKLADY_LINT_BUILD_DIR   the build folder for the compile commands (default: build-lint)
set -euo pipefail
cd "$(dirname "$0")/.."
exec </dev/null
bash scripts/deps.sh test

echo "== clang-format"
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if ! clang-format --dry-run --Werror "${sources[@]}"; then
  echo "Not as clang-format writes it: run clang-format -i on the files above." >&2
  exit 1
fi

echo "== clang-tidy on the changed lines"
base=${PREKLADY_LINT_BASE:-}
if [ -z "$base" ]; then
  branch=$(git symbolic-ref --quiet --short HEAD || true)
  if [ -n "$branch" ] && [ "$branch" != main ] && git rev-parse --verify --quiet main >/dev/null; then
    base=$(git merge-base HEAD main)
  elif git rev-parse --verify --quiet HEAD~1 >/dev/null; then
    base=HEAD~1
  fi
fi
if [ -z "$base" ]; then
  echo "no base to compare with (a single commit): nothing changed"
  exit 0
fi
diff=$(git diff -U0 --no-color --diff-filter=d "$base" -- '*.cpp' '*.h')
if [ -z "$diff" ]; then
  echo "no C++ changes since $(git rev-parse --short "$base")"
  exit 0
fi

build=${PREKLADY_LINT_BUILD_DIR:-build-lint}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DPREKLADY_BUILD_TESTS=ON -DPREKLADY_BUILD_BENCH=ON >/dev/null
# The sources include what moc and the resource compiler make; nothing else is built.
mapfile -t generated < <(ninja -C "$build" -t targets all | sed -n 's/^\([^:]*_autogen\): .*/\1/p')
if ((${#generated[@]})); then
  ninja -C "$build" "${generated[@]}" >/dev/null
fi

# Sources this build compiles only (another system's files are not among them); a header is
# checked through the changed sources that include it.
regex=$(python3 - "$build/compile_commands.json" "$PWD" <<'PY'
import json, os, re, sys
files = {os.path.relpath(os.path.realpath(c["file"]), sys.argv[2]) for c in json.load(open(sys.argv[1]))}
print("^(" + "|".join(re.escape(f) for f in sorted(files)) + ")$")
PY
)
report=$(printf '%s\n' "$diff" | python3 /usr/bin/clang-tidy-diff-14.py -p1 -path "$build" \
  -clang-tidy-binary "$(command -v clang-tidy-14)" -regex "$regex" -j 4 -quiet 2>&1 || true)
printf '%s\n' "$report" | grep -v -E '^[0-9]+ warnings? generated|^Suppressed [0-9]+ warnings|^Use -header-filter|^$' || true
if printf '%s\n' "$report" | grep -q -E '(warning|error): '; then
  echo "clang-tidy warns on lines changed since $(git rev-parse --short "$base")." >&2
  exit 1
fi
echo "clang-tidy: no warnings on the lines changed since $(git rev-parse --short "$base")"
