#!/usr/bin/env bash
# The JS suites of tests/js in other pinned nodes (tools/scripts/node-versions.sh), each against
# the add-ons built for it by the nodes preset (build/abi<interface>):
#
#   bash tools/scripts/nodes-test.sh [VERSION...]    (exact versions or majors: 22 26)
#
# With no version: every pinned node but 6.17.1 (the node6 stage lowers the suites for it)
# and the major of the node on PATH (the js stage's). NODES_SUITES=frame,lesson runs those
# suites alone. Each node runs `node --test` itself, with its bin first on PATH, so that the
# tools the suites start run in it too.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/scripts/node-versions.sh

versions=()
if [ $# -gt 0 ]; then
    for arg in "$@"; do
        if ! v=$(node_version_of "$arg"); then
            echo "nodes-test.sh: node $arg is not one of ${node_versions[*]}" >&2
            exit 2
        fi
        versions+=("$v")
    done
else
    running=$(node -p 'process.versions.node.split(".")[0]')
    for v in "${node_versions[@]}"; do
        [[ $v == 6.17.1 || ${v%%.*} == "$running" ]] || versions+=("$v")
    done
fi

files=()
if [ -n "${NODES_SUITES:-}" ]; then
    IFS=, read -r -a suites <<<"$NODES_SUITES"
    for suite in "${suites[@]}"; do files+=("tests/js/$suite.test.js"); done
else
    files=(tests/js/*.test.js)
fi

# Every pinned node has the interface node-versions.sh gives it: the builds and the
# prebuilds are named by it.
for i in "${!node_versions[@]}"; do
    home=$(bash tools/scripts/node-home.sh "${node_versions[$i]}")
    got=$("$home/bin/node" -p process.versions.modules)
    if [ "$got" != "${node_interfaces[$i]}" ]; then
        echo "nodes-test.sh: node ${node_versions[$i]} has add-on interface $got, not ${node_interfaces[$i]} as node-versions.sh says" >&2
        exit 1
    fi
done

failed=()
for v in "${versions[@]}"; do
    interface=$(node_interface_of "$v")
    dir=$PWD/build/abi$interface
    for name in mirelo brisola; do
        if [ ! -f "$dir/$name.node" ]; then
            echo "nodes-test.sh: $dir/$name.node is not built (cmake --preset nodes && cmake --build --preset nodes)" >&2
            exit 1
        fi
    done
    home=$(bash tools/scripts/node-home.sh "$v")
    echo "== node $v (interface $interface), against $dir"
    if ! PATH="$home/bin:$PATH" ADDON_BUILD_DIR="$dir" "$home/bin/node" --test "${files[@]}"; then
        failed+=("$v")
    fi
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "nodes-test.sh: the suites failed in node ${failed[*]}" >&2
    exit 1
fi
