#!/usr/bin/env bash
# Installs the Debian packages that development needs: those of the add-ons' build, and
# the tests (the editors that drive the language server among them), sanitizers, fuzzers
# and sample lessons' sounds; does nothing when they are all there. (Installing the
# package never runs this: see tools/scripts/install.js.)
set -euo pipefail
source "$(dirname "$0")/addon-packages.sh"

packages=(
    "${addon_packages[@]}"
    libjsoncpp-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev clang-format clang-tidy
    g++-mingw-w64-x86-64-posix wine64 dpkg-dev
    sox espeak-ng
    chromium
    neovim emacs-nox elpa-eglot
)

mapfile -t missing < <(missing_packages "${packages[@]}")
[ ${#missing[@]} -eq 0 ] && exit 0

echo "bootstrap: installing ${missing[*]}" >&2
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# Other builds on the machine may hold dpkg's lock for a while: wait for it.
apt_get=($sudo apt-get -o DPkg::Lock::Timeout=600)
"${apt_get[@]}" update -qq
"${apt_get[@]}" install -y -qq --no-install-recommends "${missing[@]}"
