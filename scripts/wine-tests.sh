#!/usr/bin/env bash
# Runs the Windows build's tests under wine: the module tests on the Windows DLL and the GUI
# backend's tests, with no display (the window tests skip themselves). With --display (what
# scripts/wine-gui-tests.sh does) the GUI backend's tests run under Xvfb instead, window tests
# included.
# Each run gets a fresh wine prefix, so nothing from an earlier run (or the user's own prefix)
# can change the outcome. Extra arguments go to the test programs (e.g. --gtest_filter=...).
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
dll="$build/velmora.dll"
wine=${WINE:-/usr/lib/wine/wine64}
wineserver=${WINESERVER:-$(dirname "$wine")/wineserver}

# The programs this run can find; one that was not built is named and left out.
programs=()
if ((display)); then
  command -v xvfb-run >/dev/null || { echo "wine-tests: no xvfb-run; run scripts/install.sh" >&2; exit 2; }
  candidates=("$gui_exe")
else
  candidates=("$module_exe" "$gui_exe")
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

# The editor's text face. Wine has no "Courier New"; the metric-compatible Liberation Mono
# stands in, as fontconfig's alias does on Linux. Wine normally finds the system's Liberation
# fonts itself (it lists them in the prefix's registry); where it did not, it gets copies.
liberation=/usr/share/fonts/truetype/liberation
if ! grep -qi '"Liberation Mono (TrueType)"' "$prefix/system.reg" 2>/dev/null; then
  if compgen -G "$liberation/LiberationMono-*.ttf" >/dev/null; then
    echo "wine-tests: wine does not list the Liberation fonts; copying them into the prefix"
    mkdir -p "$prefix/drive_c/windows/Fonts"
    cp "$liberation"/LiberationMono-*.ttf "$prefix/drive_c/windows/Fonts/"
  else
    echo "wine-tests: note: no Liberation Mono (fonts-liberation); text tests will be skipped" >&2
  fi
fi
"$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
  /v 'Courier New' /t REG_SZ /d 'Liberation Mono' /f >/dev/null 2>&1 ||
  echo "wine-tests: note: could not register the Courier New substitute" >&2
# Everything above ran without a display; its wineserver must be gone before windows are made.
"$wineserver" -w

# Wine maps the Unix root to drive Z:, so an absolute Unix path becomes Z:\ and backslashes.
windows_path() { local p; p=$(realpath "$1"); printf 'Z:%s' "${p//\//\\}"; }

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
    run "$(basename "$exe") on a virtual display" \
      xvfb-run -a -s "-screen 0 640x480x24" \
      bash -c '"$1" "$2" "${@:4}"; s=$?; "$3" -w; exit $s' inner "$wine" "$exe" "$wineserver" "$@"
  else
    run "$(basename "$exe")" "$wine" "$exe" "$@"
  fi
done

if ((status != 0)); then
  echo "wine-tests: FAILED" >&2
else
  echo "wine-tests: passed"
fi
exit "$status"
