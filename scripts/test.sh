#!/usr/bin/env bash
# Runs every test: unit and module tests on Linux, the module tests on the Windows DLL under wine,
# the editor's display tests (both builds, on a virtual X server), the validator on both modules,
# a short fuzzing run, and the sanitizer and real-time runs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install.sh
scripts/build.sh
scripts/wine-tests.sh
scripts/wine-gui-tests.sh
scripts/gui-tests.sh
scripts/validate.sh
scripts/fuzz.sh --seconds 30
scripts/sanitizer-tests.sh
ctest --preset linux -j "${VELMORA_JOBS:-$(nproc)}"
