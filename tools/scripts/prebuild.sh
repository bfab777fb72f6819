#!/usr/bin/env bash
# npm run prebuild (in a checkout): builds both add-ons for each node of
# tools/scripts/node-versions.sh (add-on interfaces 48 to 147) in one build, self-contained
# (TinyXML, libsndfile and its codecs, SoundTouch and the C++ runtime linked in, ALSA opened
# at run time) and against Debian 11's C library (preset prebuild: cmake/debian11.cmake),
# and puts them where index.js and node-gyp-build look,
# prebuilds/linux-x64/<name>.node.abi<N>.node, with libsonolux beside them (brisola finds it
# through its $ORIGIN run path). npm pack ships that folder. Making the Debian 11 root needs
# root, once. LESSON_JOBS caps the parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/scripts/node-versions.sh
node="${npm_node_execpath:-$(command -v node)}"
jobs=${LESSON_JOBS:-$(nproc 2>/dev/null || echo 2)}

# The add-ons' build, and the prebuilds' own compiler and C++ runtime and what makes the
# Debian 11 root.
bash tools/scripts/bootstrap.sh addons prebuild
LESSON_DEBIAN11_SYSROOT=$(bash tools/scripts/debian11-root.sh sysroot)
export LESSON_DEBIAN11_SYSROOT

folder=prebuilds/linux-x64
rm -rf "$folder"
mkdir -p "$folder"
# One build (preset prebuild, LESSON_NODES=all): the engine core, the sound core and
# libsonolux once, the frames once per node into build-prebuild/abiN/. Its own node is the
# first pinned one after node 6 rather than whatever node runs this (which finds NAN only).
# The first configure builds the static libraries from Debian's sources into the cache
# folder (tools/scripts/static-libs.sh); later ones find them there.
own=$(bash tools/scripts/node-home.sh "${node_versions[1]}")
cmake --preset prebuild -DNODE_EXECUTABLE="$node" -DNODE_INCLUDE_DIR="$own/include/node" >/dev/null
targets=()
for abi in "${node_interfaces[@]}"; do targets+=("mirelo_abi$abi" "brisola_abi$abi"); done
cmake --build --preset prebuild -j "$jobs" --target "${targets[@]}"
for abi in "${node_interfaces[@]}"; do
    for name in mirelo brisola; do
        cp "build-prebuild/abi$abi/$name.node" "$folder/$name.node.abi$abi.node"
    done
done
# libsonolux has a C interface and no node in it: one copy serves every brisola file.
cp build-prebuild/Release/libsonolux.so "$folder/"
ls -l "$folder"
