#!/usr/bin/env bash
# The formatting check: every tracked C++ source and header as clang-format, with the
# root's .clang-format, would write it. Lists each file that differs and fails;
# `clang-format -i FILE` mends one.
set -euo pipefail
cd "$(dirname "$0")/../.."
if ! command -v clang-format >/dev/null; then
    echo "check-format: clang-format is missing (tools/scripts/bootstrap.sh installs it)" >&2
    exit 2
fi
mapfile -t files < <(git ls-files -- '*.h' '*.hpp' '*.cpp' '*.cc')
clang-format --dry-run -Werror "${files[@]}"
echo "clang-format clean: ${#files[@]} files"
