#!/usr/bin/env bash
# Installs the npm packages of package-lock.json unless node_modules already holds exactly
# them (a stamp of the lock file), so a checkout never runs with a stale set.
set -euo pipefail
cd "$(dirname "$0")/../.."
stamp=node_modules/.lock-stamp
want=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then exit 0; fi
npm ci --ignore-scripts --no-audit --no-fund
echo "$want" >"$stamp"
