#!/usr/bin/env bash
# Installs the Debian packages of the sets named (all of them when none is named), and
# does nothing when they are all there:
#   addons      building the two add-ons and libsonolux (tools/scripts/addon-packages.sh)
#   sounds      making the sample lessons' sounds (espeak-ng, sox)
#   tests       the C++ suites and benchmarks of the release build
#   source      the source checks (clang-format, clang-tidy)
#   fuzz        the libFuzzer targets (clang 14)
#   windows     the Windows build and its tests under wine
#   browser     the lesson preview's browser tests (chromium)
#   prebuild    making the prebuilt add-ons from Debian's source packages, with their own
#               compiler and C++ runtime, against a Debian 11 root
#   debian11    making a Debian 11 root (tools/scripts/debian11-root.sh)
#   editors     the editors that drive the language server in its tests (Neovim, Emacs eglot)
# npm start asks for addons and sounds alone; each npm test stage asks for its own. (Using
# the package in an app never runs this.)
set -euo pipefail
source "$(dirname "$0")/addon-packages.sh"

declare -A sets=(
    [addons]="${addon_packages[*]}"
    [sounds]="sox espeak-ng"
    [tests]="libjsoncpp-dev libgtest-dev libgmock-dev libbenchmark-dev"
    [source]="clang clang-format clang-tidy"
    [fuzz]="clang libclang-rt-14-dev"
    [windows]="g++-mingw-w64-x86-64-posix wine64 dpkg-dev"
    [browser]="chromium"
    [prebuild]="dpkg-dev clang-16 libc++-16-dev libc++abi-16-dev binutils debootstrap"
    [debian11]="debootstrap"
    [editors]="neovim emacs-nox elpa-eglot"
)
order=(addons sounds tests source fuzz windows browser prebuild debian11 editors)

if [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; then
    echo "usage: bootstrap.sh [SET...]    (no set: all of them)"
    for name in "${order[@]}"; do printf '  %-9s %s\n' "$name" "${sets[$name]}"; done
    exit 0
fi
[ $# -gt 0 ] || set -- "${order[@]}"
packages=()
for name in "$@"; do
    if [ -z "${sets[$name]+set}" ]; then
        echo "bootstrap: unknown set \"$name\"; the sets are: ${order[*]}" >&2
        exit 2
    fi
    # shellcheck disable=SC2206 # the sets are lists of names
    packages+=(${sets[$name]})
done

mapfile -t missing < <(missing_packages "${packages[@]}" | sort -u)
[ ${#missing[@]} -eq 0 ] && exit 0

echo "bootstrap: installing ${missing[*]}" >&2
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# Other builds on the machine may hold dpkg's lock for a while: wait for it.
apt_get=($sudo apt-get -o DPkg::Lock::Timeout=600)
"${apt_get[@]}" update -qq
"${apt_get[@]}" install -y -qq --no-install-recommends "${missing[@]}"
