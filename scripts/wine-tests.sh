#!/usr/bin/env bash
# Runs the Windows build's tests under wine: the module tests on the Windows DLL, its digests
# (velmora-digest) on the path the CPU chooses and on the SSE2 one, the SIMD path choice, the VST3
# tests and the GUI backend's tests, with no display (the window tests skip themselves). With
# --display (what scripts/wine-gui-tests.sh does) the GUI backend's tests run under Xvfb
# instead, window tests included, and so do the VST3 plug view's.
# Each run gets a fresh wine prefix (or the one its test run made: VELMORA_WINE_PREFIX, see
# scripts/lib-wine.sh), so nothing from an earlier run or the user's own prefix can change the
# outcome; the text tests run a second time in a prefix without the "Courier New" substitute.
# Extra arguments go to the test programs (e.g. --gtest_filter=...).
set -euo pipefail
cd "$(dirname "$0")/.."

display=0
if [[ ${1:-} == --display ]]; then
  display=1
  shift
fi

build=${VELMORA_WINDOWS_BUILD:-build/windows}
module_exe="$build/tests/velmora_module_tests.exe"
gui_exe="$build/tests/velmora_gui_win32_tests.exe"
# The VST3 host library on its stub, and the VST3 bundle against the DLL (skipped without one).
vst3_exe="$build/tests/velmora_vst3_tests.exe"
view_exe="$build/tests/velmora_vst3_view_tests.exe"
# The SIMD path choice, which also shows wine passing VELMORA_SIMD on to the program.
simd_exe="$build/tests/velmora_simd_tests.exe"
dll="$build/velmora.dll"
source scripts/lib-wine.sh

# The programs this run can find; one that was not built is named and left out.
programs=()
if ((display)); then
  command -v xvfb-run >/dev/null || { echo "wine-tests: no xvfb-run; run scripts/install.sh" >&2; exit 2; }
  candidates=("$gui_exe" "$view_exe")
else
  candidates=("$simd_exe" "$module_exe" "$gui_exe" "$vst3_exe")
fi
for f in "${candidates[@]}"; do
  if [[ -f $f ]]; then
    programs+=("$f")
  else
    echo "wine-tests: note: $f not built; left out" >&2
  fi
done
if [[ " ${programs[*]} " == *" $module_exe "* && ! -f $dll ]]; then
  echo "wine-tests: $dll not found; the module tests need it" >&2
  exit 2
fi
((${#programs[@]})) || { echo "wine-tests: no test program found; build the windows preset first" >&2; exit 2; }
[[ -x $wine ]] || { echo "wine-tests: no wine at $wine" >&2; exit 2; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmora-wine.XXXXXX")
cleanup() {
  wine_end_prefix
  rm -rf "$scratch"
}
trap cleanup EXIT

wine_use_prefix "$scratch/wine" wine-tests || exit $?
unset DISPLAY WAYLAND_DISPLAY
# The runs without VELMORA_SIMD take the path the CPU chooses, whatever the caller set.
unset VELMORA_SIMD

status=0
run() {
  local name=$1
  shift
  echo "wine-tests: running $name"
  local s=0
  "$@" || s=$?
  "$wineserver" -w
  if ((s != 0)); then
    echo "wine-tests: $name FAILED (exit status $s)" >&2
    status=$s
  fi
}

if [[ -f $dll ]]; then
  export VELMORA_MODULE
  VELMORA_MODULE=$(windows_path "$dll")
  echo "wine-tests: VELMORA_MODULE=$VELMORA_MODULE"
fi

for exe in "${programs[@]}"; do
  if ((display)); then
    # Wine's processes end before the X server does, so none loses its display mid-way.
    run "$(basename "$exe") on a virtual display" "${wine_on_display[@]}" "$exe" "$@"
  else
    run "$(basename "$exe")" "$wine" "$exe" "$@"
  fi
done

# Wine hands the Unix environment to Windows programs: told on its command line, the program
# fails unless VELMORA_SIMD=sse2 arrived and chose the SSE2 path.
if ((!display)) && [[ " ${programs[*]} " == *" $simd_exe "* ]]; then
  run "$(basename "$simd_exe") with VELMORA_SIMD=sse2" \
    env VELMORA_SIMD=sse2 "$wine" "$simd_exe" --gtest_filter='SimdActive.*' --expect=sse2
fi

# The DLL's output, case by case, against the digests made from an earlier build
# (tests/digests, remade by scripts/make-digests.sh): the whole table, a few seconds, on the
# path the CPU chooses and again on the SSE2 one.
digest_exe=$build/host/digest/velmora-digest.exe
if ((!display)) && [[ -f $dll ]]; then
  if [[ -f $digest_exe ]]; then
    for simd in "" sse2; do
      run "velmora-digest on the DLL${simd:+ with VELMORA_SIMD=$simd}" \
        env ${simd:+"VELMORA_SIMD=$simd"} "$wine" "$digest_exe" "$(windows_path "$dll")" \
        --check "$(windows_path tests/digests/windows.digests)"
    done
  else
    echo "wine-tests: note: $digest_exe not built; the digests left out" >&2
  fi
fi

# The text tests once more in wine's own prefix, which has no "Courier New": there the module's
# own face must stand in.
if ((!display)) && [[ " ${programs[*]} " == *" $gui_exe "* ]]; then
  wine_end_prefix
  echo "wine-tests: creating a wine prefix without the Courier New substitute in $scratch/bare"
  if bare=$(wine_bare_prefix "$scratch/bare" wine-tests); then
    export WINEPREFIX=$bare
    run "$(basename "$gui_exe") text tests without Courier New" \
      "$wine" "$gui_exe" --gtest_filter='*Text*:BundledFont.*' "$@"
  else
    status=2
  fi
fi

if ((status != 0)); then
  echo "wine-tests: FAILED" >&2
else
  echo "wine-tests: passed"
fi
exit "$status"
