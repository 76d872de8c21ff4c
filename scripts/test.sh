#!/usr/bin/env bash
# Runs every test: unit and module tests on Linux, and the module tests on the Windows DLL under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install.sh
scripts/build.sh
scripts/wine-tests.sh
ctest --preset linux -j "${VELMORA_JOBS:-$(nproc)}"
