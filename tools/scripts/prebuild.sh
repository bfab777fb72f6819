#!/usr/bin/env bash
# npm run prebuild (in a checkout): builds both add-ons for node 6 (add-on interface 48) and
# for the running node, self-contained (presets prebuild-host48 and prebuild: TinyXML,
# libsndfile and its codecs, SoundTouch and the C++ runtime linked in, ALSA opened at run
# time), and puts them where index.js and node-gyp-build look,
# prebuilds/<platform>-<arch>/<name>.node.abi<N>.node, with libsonolux beside them
# (brisola finds it through its $ORIGIN run path). npm pack ships that folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
node="${npm_node_execpath:-$(command -v node)}"
jobs=$(nproc 2>/dev/null || echo 2)

# The first configure builds the static libraries from Debian's sources into the cache
# folder (tools/scripts/static-libs.sh); later ones find them there.
bash tools/scripts/bootstrap.sh
cmake --preset prebuild -DNODE_EXECUTABLE="$node" >/dev/null
cmake --build --preset prebuild -j "$jobs" --target mirelo brisola
node6="$(bash tools/scripts/node6.sh)/bin/node"
cmake --preset prebuild-host48 >/dev/null
cmake --build --preset prebuild-host48 -j "$jobs" --target mirelo brisola

# Each node names its own file, so the names follow the rule index.js loads by.
prebuild_path() { "$1" -p "require('./index.js').prebuildPath('$2')"; }
folder=$(dirname "$(prebuild_path "$node" mirelo)")
rm -rf "$folder"
mkdir -p "$folder"
for name in mirelo brisola; do
    cp build-prebuild/Release/$name.node "$(prebuild_path "$node" $name)"
    cp build-prebuild-host48/Release/$name.node "$(prebuild_path "$node6" $name)"
done
# libsonolux has a C interface and no node in it: one copy serves both brisola files.
cp build-prebuild/Release/libsonolux.so "$folder/"
ls -l "$folder"
