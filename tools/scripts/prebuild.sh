#!/usr/bin/env bash
# npm run prebuild (in a checkout): builds both add-ons for each node of
# tools/scripts/node-versions.sh (add-on interfaces 48 to 147), self-contained (TinyXML,
# libsndfile and its codecs, SoundTouch and the C++ runtime linked in, ALSA opened at run
# time) and against Debian 11's C library (preset prebuild: cmake/debian11.cmake), and puts
# them where index.js and node-gyp-build look, prebuilds/linux-x64/<name>.node.abi<N>.node,
# with libsonolux beside them (brisola finds it through its $ORIGIN run path). npm pack
# ships that folder. LESSON_JOBS caps the parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/scripts/node-versions.sh
source tools/scripts/addon-packages.sh
node="${npm_node_execpath:-$(command -v node)}"
jobs=${LESSON_JOBS:-$(nproc 2>/dev/null || echo 2)}

bash tools/scripts/bootstrap.sh
# The prebuilds' own compiler and C++ runtime, and what makes the Debian 11 root.
mapfile -t missing < <(missing_packages clang-16 libc++-16-dev libc++abi-16-dev debootstrap binutils)
if [ ${#missing[@]} -gt 0 ]; then
    echo "prebuild: installing ${missing[*]}" >&2
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
    $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi
LESSON_DEBIAN11_SYSROOT=$(bash tools/scripts/debian11-root.sh sysroot)
export LESSON_DEBIAN11_SYSROOT

folder=prebuilds/linux-x64
rm -rf "$folder"
mkdir -p "$folder"
# The first configure builds the static libraries from Debian's sources into the cache
# folder (tools/scripts/static-libs.sh); later ones find them there. The running node
# only finds NAN; the headers are those of each node.
for i in "${!node_versions[@]}"; do
    abi=${node_interfaces[$i]}
    home=$(bash tools/scripts/node-home.sh "${node_versions[$i]}")
    dir=build-prebuild/abi$abi
    cmake --preset prebuild -B "$dir" -DNODE_EXECUTABLE="$node" \
        -DNODE_INCLUDE_DIR="$home/include/node" >/dev/null
    cmake --build "$dir" -j "$jobs" --target mirelo brisola
    for name in mirelo brisola; do
        cp "$dir/Release/$name.node" "$folder/$name.node.abi$abi.node"
    done
done
# libsonolux has a C interface and no node in it: one copy serves every brisola file.
cp "build-prebuild/abi${node_interfaces[0]}/Release/libsonolux.so" "$folder/"
ls -l "$folder"
