#!/usr/bin/env bash
# Every test: the C++ suites in the release build and again under ASan/UBSan, the JS
# suites through the built add-ons, then the C++ suites of the Windows build under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh
# The JS suites need the npm packages (XML parser, TypeScript for the typings check).
[ -d node_modules/typescript ] || npm ci --ignore-scripts --no-audit --no-fund
jobs=$(nproc 2>/dev/null || echo 2)

echo "== C++ tests (release)"
ctest --preset release -j "$jobs"

echo "== C++ tests (address and undefined-behaviour sanitizers)"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

echo "== JS tests"
node --test tests/js/

echo "== C++ tests (Windows build, under wine)"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
ctest --preset windows -j "$jobs"
