#!/usr/bin/env bash
# Every test, or the stages named on the command line (`npm test -- js node6`), always after
# the set-up build: the source checks, the C++ suites in the release build and again under
# ASan/UBSan, the JS suites through the built add-ons, the add-on suites in node 6.17.1
# against the interface-48 build, the JS suites in the other pinned nodes against the builds
# for them, the lesson preview in chromium, the package as a user installs it, and last the
# C++ suites of the Windows build under wine. Each stage installs the Debian packages it
# needs (tools/scripts/bootstrap.sh) first. Chosen stages run in this order whatever order
# they are named in. `npm test -- --list` lists the stages.
set -euo pipefail
cd "$(dirname "$0")/../.."

# name|what it runs, in the order the stages run.
stages=(
  "source|Source checks: include layering, clang-format, ESLint, clang-tidy naming"
  "cpp|C++ tests (release)"
  "sanitizers|C++ tests (address and undefined-behaviour sanitizers)"
  "js|JS tests"
  "editors|The language server in Neovim and Emacs eglot"
  "node6|JS tests against the interface-48 build, in node 6.17.1"
  "nodes|JS tests in the other pinned nodes (22, 24, 26), each against its own build"
  "browser|Browser tests (the lesson preview in chromium)"
  "package|Package (prebuilt add-ons for every pinned node, packed, installed without build tools, also in a Debian 11 root)"
  "windows|C++ tests (Windows build, under wine)"
)

usage() {
  echo "usage: npm test [-- STAGE...]    (no stage: all of them; npm test -- --list lists them)"
}

list() {
  local entry
  for entry in "${stages[@]}"; do printf '  %-11s %s\n' "${entry%%|*}" "${entry#*|}"; done
}

known() {
  local entry
  for entry in "${stages[@]}"; do [[ ${entry%%|*} == "$1" ]] && return 0; done
  return 1
}

declare -A chosen=()
for arg in "$@"; do
  case $arg in
    --list) list; exit 0 ;;
    -h|--help) usage; list; exit 0 ;;
    -*) echo "test.sh: unknown option \"$arg\"" >&2; usage >&2; exit 2 ;;
    *)
      if ! known "$arg"; then
        echo "test.sh: unknown stage \"$arg\"; the stages are:" >&2
        list >&2
        exit 2
      fi
      chosen[$arg]=1 ;;
  esac
done

jobs=$(nproc 2>/dev/null || echo 2)

stage_source() {
  bash tools/scripts/bootstrap.sh source
  node tools/scripts/check-requires.js
  node tools/scripts/check-shared.js
  node tools/scripts/check-includes.js
  bash tools/scripts/check-format.sh
  node node_modules/eslint/bin/eslint.js --max-warnings 0 .
  bash tools/scripts/check-naming.sh
}

stage_cpp() {
  ctest --preset release -j "$jobs"
}

stage_sanitizers() {
  cmake --preset asan >/dev/null
  cmake --build --preset asan -j "$jobs"
  ctest --preset asan -j "$jobs"
}

stage_js() {
  bash tools/scripts/bootstrap.sh sounds
  node --test tests/js/
}

stage_editors() {
  bash tools/scripts/bootstrap.sh editors
  node --test tests/editors/
}

stage_node6() {
  cmake --preset host48 >/dev/null
  cmake --build --preset host48 -j "$jobs"
  node --test tests/host48/
}

stage_nodes() {
  bash tools/scripts/bootstrap.sh sounds
  cmake --preset nodes >/dev/null
  cmake --build --preset nodes -j "$jobs"
  bash tools/scripts/nodes-test.sh
}

stage_browser() {
  bash tools/scripts/bootstrap.sh browser
  node --test tests/browser/
}

stage_package() {
  bash tools/scripts/bootstrap.sh prebuild sounds
  bash tools/scripts/prebuild.sh >/dev/null
  node --test tests/package/
}

stage_windows() {
  bash tools/scripts/bootstrap.sh windows
  cmake --preset windows >/dev/null
  cmake --build --preset windows -j "$jobs"
  ctest --preset windows -j "$jobs"
}

bash tools/scripts/build.sh

for entry in "${stages[@]}"; do
  name=${entry%%|*}
  if [[ ${#chosen[@]} -eq 0 || -n ${chosen[$name]:-} ]]; then
    echo "== ${entry#*|}"
    "stage_$name"
  fi
done
