#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the sample lessons need; does
# nothing when they are all there.
set -euo pipefail

packages=(
    cmake g++ make pkg-config
    libtinyxml-dev libjsoncpp-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libsndfile1-dev libasound2-dev libsoundtouch-dev
    clang libclang-rt-14-dev
    g++-mingw-w64-x86-64-posix wine64 dpkg-dev
    sox espeak-ng
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "bootstrap: installing ${missing[*]}" >&2
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
