#!/usr/bin/env bash
# The nodes the add-ons are built and tested for, pinned to exact releases, and each one's
# add-on interface (NODE_MODULE_VERSION), in the same order. Sourced by the scripts; run
# alone it prints one "VERSION INTERFACE" line per node for the JS side.
node_versions=(6.17.1 20.20.2 22.24.0 24.24.0 26.15.1)
node_interfaces=(48 115 127 137 147)

# The pinned release of a major ("24") or of an exact version; nothing for an unknown one.
node_version_of() {
  local v
  for v in "${node_versions[@]}"; do
    if [[ $v == "$1" || ${v%%.*} == "$1" ]]; then
      echo "$v"
      return 0
    fi
  done
  return 1
}

# The add-on interface of a pinned version or major.
node_interface_of() {
  local i v
  v=$(node_version_of "$1") || return 1
  for i in "${!node_versions[@]}"; do
    if [[ ${node_versions[$i]} == "$v" ]]; then
      echo "${node_interfaces[$i]}"
      return 0
    fi
  done
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
  for i in "${!node_versions[@]}"; do echo "${node_versions[$i]} ${node_interfaces[$i]}"; done
fi
