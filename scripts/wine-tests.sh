#!/usr/bin/env bash
# Runs the module tests of the Windows build under wine, on the Windows DLL, with no display.
# Each run gets a fresh wine prefix, so nothing from an earlier run (or the user's own prefix)
# can change the outcome. Extra arguments go to the test program (e.g. --gtest_filter=...).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${VELMORA_WINDOWS_BUILD:-build/windows}
exe="$build/tests/velmora_module_tests.exe"
dll="$build/velmora.dll"
wine=${WINE:-/usr/lib/wine/wine64}
wineserver=${WINESERVER:-$(dirname "$wine")/wineserver}

for f in "$exe" "$dll"; do
  [[ -f $f ]] || { echo "wine-tests: $f not found; build the windows preset first" >&2; exit 2; }
done
[[ -x $wine ]] || { echo "wine-tests: no wine at $wine" >&2; exit 2; }

prefix=$(mktemp -d "${TMPDIR:-/tmp}/velmora-wine.XXXXXX")
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  "$wineserver" -w >/dev/null 2>&1 || true
  rm -rf "$prefix"
}
trap cleanup EXIT

echo "wine-tests: creating a wine prefix in $prefix"
"$wine" wineboot -i >/dev/null 2>&1 || true
"$wineserver" -w
if [[ ! -f $prefix/drive_c/windows/system32/kernel32.dll ]]; then
  echo "wine-tests: the wine prefix was not set up (no system32/kernel32.dll)" >&2
  exit 2
fi

# Wine maps the Unix root to drive Z:, so an absolute Unix path becomes Z:\ and backslashes.
windows_path() { local p; p=$(realpath "$1"); printf 'Z:%s' "${p//\//\\}"; }
export VELMORA_MODULE
VELMORA_MODULE=$(windows_path "$dll")
echo "wine-tests: VELMORA_MODULE=$VELMORA_MODULE"

status=0
"$wine" "$exe" "$@" || status=$?
"$wineserver" -w
if ((status != 0)); then
  echo "wine-tests: FAILED (exit status $status)" >&2
else
  echo "wine-tests: passed"
fi
exit "$status"
