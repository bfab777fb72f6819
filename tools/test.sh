#!/usr/bin/env bash
# Every test: the C++ suites in the release build and again under ASan/UBSan, then the
# JS suites through the built add-ons, the lesson preview in chromium, then the package as
# a user installs it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh
jobs=$(nproc 2>/dev/null || echo 2)

echo "== C++ tests (release)"
ctest --preset release -j "$jobs"

echo "== C++ tests (address and undefined-behaviour sanitizers)"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

echo "== JS tests"
node --test tests/js/

echo "== Browser tests (the lesson preview in chromium)"
node --test tests/browser/

echo "== Package (prebuilt add-ons, packed, installed without build tools)"
bash tools/prebuild.sh >/dev/null
node --test tests/package/
