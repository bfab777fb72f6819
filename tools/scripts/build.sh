#!/usr/bin/env bash
# Configures and builds the release preset (both add-ons into build/Release), after the
# Debian and npm packages a checkout needs.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash tools/scripts/bootstrap.sh
bash tools/scripts/npm-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
