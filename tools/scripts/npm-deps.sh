#!/usr/bin/env bash
# Installs the npm packages of package-lock.json unless node_modules already holds exactly
# them (a stamp of the lock file), so a checkout never runs with a stale set. With
# --production, only the package's own dependencies (what playing a lesson needs); the
# full set satisfies that too.
set -euo pipefail
cd "$(dirname "$0")/../.."
stamp=node_modules/.lock-stamp
want=$(sha256sum package-lock.json | cut -d' ' -f1)
have=$(cat "$stamp" 2>/dev/null || true)
if [ "${1:-}" = --production ]; then
    if [ "$have" = "$want" ] || [ "$have" = "$want production" ]; then exit 0; fi
    npm ci --ignore-scripts --no-audit --no-fund --omit=dev
    echo "$want production" >"$stamp"
    exit 0
fi
if [ "$have" = "$want" ]; then exit 0; fi
npm ci --ignore-scripts --no-audit --no-fund
echo "$want" >"$stamp"
