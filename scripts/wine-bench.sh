#!/usr/bin/env bash
# Times the Windows DLL under wine with velmora-frame-bench: its process path against the floor
# loop of the native benchmark, in the same run, in nanoseconds per stereo frame and as a ratio
# (gate on, gate off, silent input). With --native the Linux module is timed by the same
# harness afterwards, for figures side by side. --simd sse2|avx2|both chooses the audio path's
# SIMD path, one block of figures each (default both): sse2 runs with VELMORA_SIMD=sse2, avx2
# without it, where the CPU has AVX2; the harness names the path each block ran. Other
# arguments go to the harness (--seconds S, --rounds N).
#
# Uses build/windows (VELMORA_WINDOWS_BUILD) and, for --native, build/linux (VELMORA_LINUX_BUILD).
set -euo pipefail
cd "$(dirname "$0")/.."

native=0
simd=both
args=()
while (($#)); do
  case $1 in
    --native) native=1; shift ;;
    --simd) simd=${2:?--simd needs sse2, avx2 or both}; shift 2 ;;
    --simd=*) simd=${1#--simd=}; shift ;;
    *) args+=("$1"); shift ;;
  esac
done
case $simd in
  both) paths=(avx2 sse2) ;;
  sse2|avx2) paths=("$simd") ;;
  *) echo "wine-bench: --simd takes sse2, avx2 or both, not '$simd'" >&2; exit 2 ;;
esac

build=${VELMORA_WINDOWS_BUILD:-build/windows}
exe=$build/bench/velmora-frame-bench.exe
dll=$build/velmora.dll
for f in "$exe" "$dll"; do
  [[ -f $f ]] || { echo "wine-bench: $f not found; build the windows preset first" >&2; exit 2; }
done
source scripts/lib-wine.sh

linux=${VELMORA_LINUX_BUILD:-build/linux}
if ((native)); then
  [[ -x $linux/bench/velmora-frame-bench ]] || { echo "wine-bench: $linux/bench/velmora-frame-bench not built" >&2; exit 2; }
fi

wine_scratch_prefix wine-bench || exit $?
unset DISPLAY WAYLAND_DISPLAY
for want in "${paths[@]}"; do
  if [[ $want == sse2 ]]; then
    export VELMORA_SIMD=sse2
    how="asked for the sse2 path (VELMORA_SIMD=sse2)"
  else
    unset VELMORA_SIMD
    how="asked for the avx2 path (VELMORA_SIMD unset)"
  fi
  echo "wine-bench: the DLL under wine, $how"
  "$wine" "$exe" "$(windows_path "$dll")" "${args[@]}"
  "$wineserver" -w
  if ((native)); then
    echo "wine-bench: the .so, natively, $how"
    "$linux/bench/velmora-frame-bench" "$linux/velmora.so" "${args[@]}"
  fi
done
