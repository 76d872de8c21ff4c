#!/usr/bin/env bash
# Runs every test, the quick and telling ones first, so that a broken change fails early: the
# native build with its unit and module tests, and the DSP built and tested on its own (no GUI
# kit: a lower layer that reaches up fails to link there); then the Windows build and, under
# wine, the module tests on the Windows DLL and the editor's display tests (both builds, on a
# virtual X server); the validator on both modules; the Linux module on emulated CPUs without
# AVX and with AVX2; a short fuzzing run; the sanitizer and real-time runs.
# The wine scripts share one prefix, made while the Windows build runs.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${VELMORA_JOBS:-$(nproc)}

scripts/install.sh
scripts/build.sh linux
ctest --preset linux -j "$jobs"
cmake --preset dsp >/dev/null
cmake --build --preset dsp -j "$jobs"
ctest --preset dsp -j "$jobs"

source scripts/lib-wine.sh
scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmora-test.XXXXXX")
prefix_job=
cleanup() {
  if [[ -n $prefix_job ]]; then wait "$prefix_job" 2>/dev/null || true; fi
  WINEPREFIX=$scratch/wine wine_end_prefix
  rm -rf "$scratch"
}
trap cleanup EXIT

# wineboot mostly waits, so it costs the build little.
echo "test: creating the run's wine prefix in $scratch/wine"
wine_new_prefix "$scratch/wine" test &
prefix_job=$!
scripts/build.sh windows
status=0
wait "$prefix_job" || status=$?
prefix_job=
((status == 0)) || { echo "test: no wine prefix (status $status)" >&2; exit "$status"; }
export VELMORA_WINE_PREFIX=$scratch/wine

scripts/wine-tests.sh
scripts/wine-gui-tests.sh
scripts/reference-tests.sh --wine --short
scripts/gui-tests.sh
scripts/validate.sh
scripts/cpu-tests.sh
scripts/fuzz.sh --seconds 30
scripts/lv2-tests.sh
scripts/ardour-tests.sh
scripts/sanitizer-tests.sh
