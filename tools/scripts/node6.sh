#!/usr/bin/env bash
# Node 6.17.1 (add-on interface 48), the application's host: tools/scripts/node-home.sh 6.17.1.
exec bash "$(dirname "${BASH_SOURCE[0]}")/node-home.sh" 6.17.1
