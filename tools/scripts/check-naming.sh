#!/usr/bin/env bash
# The naming rule (.clang-tidy, docs/contributing.md): clang-tidy's identifier-naming check
# over the C++ sources of the release build and the project headers they include, in
# parallel, with the release preset's compile_commands.json.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
jobs=$(nproc 2>/dev/null || echo 2)
tidy=$(command -v run-clang-tidy-14 || command -v run-clang-tidy || true)
if [ -z "$tidy" ]; then
  echo "check-naming: run-clang-tidy is missing (tools/scripts/bootstrap.sh installs clang-tidy)" >&2
  exit 1
fi
if [ ! -f build/compile_commands.json ]; then cmake --preset release >/dev/null; fi
# Only the tracked sources of the build: nothing generated, nothing of another checkout.
mapfile -t files < <(git ls-files '*.cpp' | while read -r f; do
  grep -q "\"$root/$f\"" build/compile_commands.json && printf '%s\n' "$root/$f"; done)
out=$(mktemp)
trap 'rm -f "$out"' EXIT
# run-clang-tidy takes its file arguments as patterns: anchor each one.
if ! "$tidy" -p build -j "$jobs" -quiet \
    -header-filter="^$root/(addon_support|audio|bench|fuzz|platform|script|sonolux|tests)/" \
    "${files[@]/#/^}" >"$out" 2>&1; then
  # run-clang-tidy colours its output whatever it goes to.
  sed 's/\x1b\[[0-9;]*m//g' "$out" | grep -E '(error|warning): ' | grep -v 'warnings generated' |
    sort -u >&2 || cat "$out" >&2
  echo "check-naming: names that break the rule above (see docs/contributing.md)" >&2
  exit 1
fi
echo "check-naming: ${#files[@]} sources clean"
