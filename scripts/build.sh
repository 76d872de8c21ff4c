#!/usr/bin/env bash
# Builds the Linux module and tools, and the Windows module and test host.
#
#   scripts/build.sh [linux] [windows]    the named builds only (default both, in that order)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${VELMORA_JOBS:-$(nproc)}
presets=("$@")
((${#presets[@]})) || presets=(linux windows)
for preset in "${presets[@]}"; do
  case $preset in
    linux|windows) ;;
    *) echo "build.sh: unknown build '$preset' (linux or windows)" >&2; exit 2 ;;
  esac
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
