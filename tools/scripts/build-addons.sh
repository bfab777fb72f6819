#!/usr/bin/env bash
# Builds the two add-ons and libsonolux alone, in Release, into build/Release: what
# installing the package does when no prebuilt add-on fits. It installs nothing: a
# missing Debian package stops it with the command that installs it.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/scripts/addon-packages.sh

mapfile -t missing < <(missing_packages "${addon_packages[@]}")
if [ ${#missing[@]} -gt 0 ]; then
    sudo="sudo "
    if [ "$(id -u)" -eq 0 ]; then sudo=""; fi
    {
        echo "mirelo-brisola: building the add-ons needs Debian packages that are missing: ${missing[*]}"
        echo "Install them with:"
        echo "    ${sudo}apt-get install ${missing[*]}"
        echo "and run the install again."
    } >&2
    exit 1
fi

# npm names the node that runs it; the add-ons are built for that one.
node="${npm_node_execpath:-$(command -v node)}"
jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset addons -DNODE_EXECUTABLE="$node" >/dev/null
cmake --build --preset addons -j "$jobs"
