#!/usr/bin/env bash
# Configures and builds the release preset (both add-ons into build/Release, with the C++
# suites and benchmarks), after the Debian and npm packages that needs. With --play
# (npm start) only what building the add-ons and playing a lesson need: the add-ons'
# and the sounds' Debian packages, the npm dependencies, and the add-ons alone, or the
# add-on targets of a release build already configured.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=$(nproc 2>/dev/null || echo 2)
if [ "${1:-}" = --play ]; then
    bash tools/scripts/bootstrap.sh addons sounds
    bash tools/scripts/npm-deps.sh --production
    if grep -qs '^LESSON_BUILD_TESTS:BOOL=ON$' build/CMakeCache.txt; then
        cmake --build build -j "$jobs" --target mirelo brisola
    else
        LESSON_JOBS=${LESSON_JOBS:-$jobs} bash tools/scripts/build-addons.sh
    fi
    exit 0
fi
bash tools/scripts/bootstrap.sh addons tests
bash tools/scripts/npm-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
