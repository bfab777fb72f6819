#!/usr/bin/env bash
# npm run prebuild (in a checkout): builds both add-ons for node 6 (add-on interface 48, preset host48)
# and for the running node, and puts them where index.js and node-gyp-build look,
# prebuilds/<platform>-<arch>/<name>.node.abi<N>.node, with libsonolux beside them
# (brisola finds it through its $ORIGIN run path). npm pack ships that folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
node="${npm_node_execpath:-$(command -v node)}"
jobs=$(nproc 2>/dev/null || echo 2)

# The running node's add-ons come from the checkout's own release build, so build/ keeps
# its tests; node 6's from the host48 preset.
bash tools/scripts/bootstrap.sh
cmake --preset release -DNODE_EXECUTABLE="$node" >/dev/null
cmake --build --preset release -j "$jobs" --target mirelo brisola
node6="$(bash tools/scripts/node6.sh)/bin/node"
cmake --preset host48 >/dev/null
cmake --build --preset host48 -j "$jobs" --target mirelo brisola

# Each node names its own file, so the names follow the rule index.js loads by.
prebuild_path() { "$1" -p "require('./index.js').prebuildPath('$2')"; }
folder=$(dirname "$(prebuild_path "$node" mirelo)")
rm -rf "$folder"
mkdir -p "$folder"
for name in mirelo brisola; do
    cp build/Release/$name.node "$(prebuild_path "$node" $name)"
    cp build-host48/Release/$name.node "$(prebuild_path "$node6" $name)"
done
# libsonolux has a C interface and no node in it: one copy serves both brisola files.
cp build/Release/libsonolux.so "$folder/"
ls -l "$folder"
