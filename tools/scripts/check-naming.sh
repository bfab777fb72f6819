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
db=$(mktemp -d)
trap 'rm -rf "$out" "$db"' EXIT
# The frames as built for the running node only: their copies for the other nodes (the nodes
# preset's *_abi<interface> targets) read those nodes' headers, which clang-tidy's own clang
# may not parse (node 24's and 26's need C++20 library parts it lacks).
node -e 'const db = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  console.log(JSON.stringify(db.filter((e) => !/_abi[0-9]+\.dir\//.test(e.command || e.output || ""))));' \
  build/compile_commands.json >"$db/compile_commands.json"
# run-clang-tidy takes its file arguments as patterns: anchor each one.
if ! "$tidy" -p "$db" -j "$jobs" -quiet \
    -header-filter="^$root/(addon_support|audio|bench|fuzz|platform|script|sonolux|tests)/" \
    "${files[@]/#/^}" >"$out" 2>&1; then
  # run-clang-tidy colours its output whatever it goes to.
  sed 's/\x1b\[[0-9;]*m//g' "$out" | grep -E '(error|warning): ' | grep -v 'warnings generated' |
    sort -u >&2 || cat "$out" >&2
  echo "check-naming: names that break the rule above (see docs/contributing.md)" >&2
  exit 1
fi
echo "check-naming: ${#files[@]} sources clean"
