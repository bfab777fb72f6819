#!/usr/bin/env bash
# Every test: the layering and formatting checks, the C++ suites in the release build and
# again under ASan/UBSan, then the JS suites through the built add-ons (the add-on suites
# also in node 6.17.1 against the interface-48 build), the lesson preview in chromium, the
# package as a user installs it, and last the C++ suites of the Windows build under wine.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash tools/scripts/build.sh
jobs=$(nproc 2>/dev/null || echo 2)

echo "== Source checks (no include cycle between folders, clang-format clean)"
node tools/scripts/check-includes.js
bash tools/scripts/check-format.sh

echo "== C++ tests (release)"
ctest --preset release -j "$jobs"

echo "== C++ tests (address and undefined-behaviour sanitizers)"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

echo "== JS tests"
node --test tests/js/

echo "== JS tests against the interface-48 build, in node 6.17.1"
cmake --preset host48 >/dev/null
cmake --build --preset host48 -j "$jobs"
node --test tests/host48/

echo "== Browser tests (the lesson preview in chromium)"
node --test tests/browser/

echo "== Package (prebuilt add-ons, packed, installed without build tools)"
bash tools/scripts/prebuild.sh >/dev/null
node --test tests/package/

echo "== C++ tests (Windows build, under wine)"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
ctest --preset windows -j "$jobs"
