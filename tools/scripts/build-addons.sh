#!/usr/bin/env bash
# Builds the two add-ons and libsonolux alone, in Release, into build/Release, for the node
# named as the first argument (else the node on the PATH): what the build command
# (tools/bin/mirelo-brisola-build.js) and npm start run. It configures without the presets
# file, so that cmake 3.18 (Debian 11) builds too, and shows configure's output when it
# fails. It installs nothing: a missing Debian package stops it with the command that
# installs it. LESSON_JOBS caps the parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/scripts/addon-packages.sh

# Before anything else: a cmake too old would fail later with words of its own.
cmake_needed=3.18
if command -v cmake >/dev/null; then
    have=$(cmake --version | sed -n '1s/^cmake version \([0-9][0-9.]*\).*/\1/p')
    if [ -z "$have" ] || [ "$(printf '%s\n' "$cmake_needed" "$have" | sort -V | head -n 1)" != "$cmake_needed" ]; then
        echo "mirelo-brisola: building the add-ons needs cmake $cmake_needed or later; this machine's is ${have:-of an unknown version} ($(command -v cmake))" >&2
        exit 1
    fi
fi

# Debian and its derivatives: the packages by name. Elsewhere cmake and the compiler say
# what is missing.
if command -v dpkg-query >/dev/null; then
    mapfile -t missing < <(missing_packages "${addon_packages[@]}")
    if [ ${#missing[@]} -gt 0 ]; then
        sudo="sudo "
        if [ "$(id -u)" -eq 0 ]; then sudo=""; fi
        {
            echo "mirelo-brisola: building the add-ons needs Debian packages that are missing: ${missing[*]}"
            echo "Install them with:"
            echo "    ${sudo}apt-get install ${missing[*]}"
            echo "and run the build again."
        } >&2
        exit 1
    fi
elif ! command -v cmake >/dev/null; then
    echo "mirelo-brisola: building the add-ons needs cmake $cmake_needed or later, a C++17 compiler, make, pkg-config and the development files of TinyXML 2.6, libsndfile, SoundTouch and ALSA; cmake is not on the PATH" >&2
    exit 1
fi

node="${1:-${npm_node_execpath:-$(command -v node)}}"
jobs=${LESSON_JOBS:-$(nproc 2>/dev/null || echo 2)}
mkdir -p build
log=build/configure.log
if ! cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DLESSON_BUILD_TESTS=OFF \
        -DLESSON_BUILD_BENCH=OFF -DLESSON_BUILD_FUZZ=OFF -DLESSON_BUILD_ADDONS=ON \
        -DNODE_EXECUTABLE="$node" >"$log" 2>&1; then
    cat "$log" >&2
    echo "mirelo-brisola: configuring the build failed (above; kept in $PWD/$log)" >&2
    exit 1
fi
cmake --build build -j "$jobs"
