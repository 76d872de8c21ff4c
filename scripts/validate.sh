#!/usr/bin/env bash
# Runs velmora-validate on the built plug-in: natively on velmora.so and the velmora.vst3 bundle,
# then the Windows build of the validator on velmora.dll and its velmora.vst3 bundle under wine (a fresh prefix, or the test run's: see
# scripts/lib-wine.sh). Both on a virtual X display (Xvfb), so the editor checks run too; each
# category in a process of its own (--isolate), so a crash fails its category and the others
# still report.
#
#   scripts/validate.sh [--native-only] [validator options, e.g. --seed N --only state]
#
# VELMORA_LINUX_BUILD and VELMORA_WINDOWS_BUILD name the build trees (default build/linux and
# build/windows). Exit status 0 only when every run passed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib-wine.sh

native_only=0
extra=()
for arg in "$@"; do
  case $arg in
    --native-only) native_only=1 ;;
    *) extra+=("$arg") ;;
  esac
done

linux_build=${VELMORA_LINUX_BUILD:-build/linux}
windows_build=${VELMORA_WINDOWS_BUILD:-build/windows}
validator="$linux_build/host/velmora-validate"
module="$linux_build/velmora.so"
validator_exe="$windows_build/host/velmora-validate.exe"
dll="$windows_build/velmora.dll"
# The VST3 bundles, validated where they are built (a tree without them is told, not failed).
bundle="$linux_build/velmora.vst3"
bundle_win="$windows_build/velmora.vst3"
limit=900  # seconds for one run; the validator's own watchdog ends a hung check well before

needed=("$validator" "$module")
((native_only)) || needed+=("$validator_exe" "$dll")
for f in "${needed[@]}"; do
  [[ -f $f ]] || { echo "validate: $f not found; build first (scripts/build.sh)" >&2; exit 2; }
done
command -v xvfb-run >/dev/null || { echo "validate: no xvfb-run; run scripts/install.sh" >&2; exit 2; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmora-validate.XXXXXX")
cleanup() {
  wine_end_prefix
  rm -rf "$scratch"
}
trap cleanup EXIT

failed=()
# run <name> <command...>: the validator's lines go straight through; a non-zero status (a
# failed check, or the validator itself ended by a signal) fails the run.
run() {
  local name=$1 status=0
  shift
  echo "validate: $name"
  (cd "$scratch" && timeout "$limit" "$@") || status=$?
  if ((status != 0)); then
    echo "validate: $name FAILED (exit status $status)" >&2
    failed+=("$name")
  fi
}

run "native: $module" xvfb-run -a -s "$wine_screen" \
  "$(realpath "$validator")" "$(realpath "$module")" --isolate "${extra[@]}"
if [[ -f $bundle/Contents/x86_64-linux/velmora.so ]]; then
  run "native: $bundle" xvfb-run -a -s "$wine_screen" \
    "$(realpath "$validator")" "$(realpath "$bundle")" --isolate "${extra[@]}"
else
  echo "validate: note: no VST3 bundle at $bundle; not validated"
fi

if ((!native_only)); then
  if wine_use_prefix "$scratch/wine" validate; then
    run "wine: $dll" "${wine_on_display[@]}" "$(realpath "$validator_exe")" "$(windows_path "$dll")" \
      --isolate "${extra[@]}"
    if [[ -f $bundle_win/Contents/x86_64-win/velmora.vst3 ]]; then
      run "wine: $bundle_win" "${wine_on_display[@]}" "$(realpath "$validator_exe")" \
        "$(windows_path "$bundle_win")" --isolate "${extra[@]}"
    else
      echo "validate: note: no VST3 bundle at $bundle_win; not validated"
    fi
  else
    failed+=("wine prefix")
  fi
fi

if ((${#failed[@]})); then
  echo "validate: FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "validate: passed"
