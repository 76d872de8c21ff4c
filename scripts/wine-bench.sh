#!/usr/bin/env bash
# Times the Windows DLL under wine with velmora-frame-bench: its process path against the floor
# loop of the native benchmark, in the same run, in nanoseconds per stereo frame and as a ratio
# (gate on, gate off, silent input). With --native the Linux module is timed by the same
# harness afterwards, for figures side by side. Other arguments go to the harness
# (--seconds S, --rounds N).
#
# Uses build/windows (VELMORA_WINDOWS_BUILD) and, for --native, build/linux (VELMORA_LINUX_BUILD).
set -euo pipefail
cd "$(dirname "$0")/.."

native=0
args=()
for a in "$@"; do
  if [[ $a == --native ]]; then native=1; else args+=("$a"); fi
done

build=${VELMORA_WINDOWS_BUILD:-build/windows}
exe=$build/bench/velmora-frame-bench.exe
dll=$build/velmora.dll
for f in "$exe" "$dll"; do
  [[ -f $f ]] || { echo "wine-bench: $f not found; build the windows preset first" >&2; exit 2; }
done
source scripts/lib-wine.sh

wine_scratch_prefix wine-bench || exit $?
unset DISPLAY WAYLAND_DISPLAY
echo "wine-bench: the DLL under wine"
"$wine" "$exe" "$(windows_path "$dll")" "${args[@]}"
"$wineserver" -w

if ((native)); then
  linux=${VELMORA_LINUX_BUILD:-build/linux}
  [[ -x $linux/bench/velmora-frame-bench ]] || { echo "wine-bench: $linux/bench/velmora-frame-bench not built" >&2; exit 2; }
  echo "wine-bench: the .so, natively"
  "$linux/bench/velmora-frame-bench" "$linux/velmora.so" "${args[@]}"
fi
