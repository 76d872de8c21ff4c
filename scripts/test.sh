#!/usr/bin/env bash
# Runs every test: unit and module tests on Linux, the module tests on the Windows DLL under wine,
# and the editor's display tests (both builds, on a virtual X server).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install.sh
scripts/build.sh
scripts/wine-tests.sh
scripts/wine-gui-tests.sh
scripts/gui-tests.sh
ctest --preset linux -j "${VELMORA_JOBS:-$(nproc)}"
