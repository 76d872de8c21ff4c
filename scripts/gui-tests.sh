#!/usr/bin/env bash
# Display tests of the editor: velmora-snapshot opens the real editor of the built module in a
# window on a virtual X server (Xvfb), clicks into it like a user (held clicks, and quick taps
# whose press and release both arrive before the next paint), and the tests check the parameter
# that changed, the edits the host heard and pixels of the picture. Natively on velmora.so,
# then with the Windows build of the tool on velmora.dll under wine (a fresh prefix, or the test
# run's: see scripts/lib-wine.sh; same X server setup).
#
#   scripts/gui-tests.sh           run the tests
#   scripts/gui-tests.sh --docs    also refresh docs/snapshot-linux.png and docs/snapshot-windows.png
set -euo pipefail
cd "$(dirname "$0")/.."

docs=0
for arg in "$@"; do
  case $arg in
    --docs) docs=1 ;;
    *) echo "gui-tests: unknown argument '$arg' (only --docs)" >&2; exit 2 ;;
  esac
done

linux_build=${VELMORA_LINUX_BUILD:-build/linux}
windows_build=${VELMORA_WINDOWS_BUILD:-build/windows}
source scripts/lib-wine.sh
snapshot="$linux_build/host/velmora-snapshot"
probe="$linux_build/host/velmora-pngprobe"
module="$linux_build/velmora.so"
snapshot_exe="$windows_build/host/velmora-snapshot.exe"
dll="$windows_build/velmora.dll"
limit=180  # seconds for one run of the tool; it bounds its own waits well below this

for f in "$snapshot" "$probe" "$module" "$snapshot_exe" "$dll"; do
  [[ -f $f ]] || { echo "gui-tests: $f not found; build the linux and windows presets first" >&2; exit 2; }
done
command -v xvfb-run >/dev/null || { echo "gui-tests: xvfb-run not found (scripts/install.sh installs it)" >&2; exit 2; }
[[ -x $wine ]] || { echo "gui-tests: no wine at $wine" >&2; exit 2; }

snapshot=$(realpath "$snapshot") probe=$(realpath "$probe") module=$(realpath "$module")
snapshot_exe=$(realpath "$snapshot_exe") dll=$(realpath "$dll")

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmora-gui.XXXXXX")
prefix="$scratch/wine"
cleanup() {
  wine_end_prefix
  rm -rf "$scratch"
}
trap cleanup EXIT

failures=0
fail() { echo "gui-tests: FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "gui-tests: ok: $*"; }

# One run's files: $scratch/<name>.png, .out (stdout without carriage returns), .err; its exit
# status in $status.
show_run() {
  local name=$1
  sed "s/^/  [$name stdout] /" "$scratch/$name.out" >&2 || true
  sed "s/^/  [$name stderr] /" "$scratch/$name.err" >&2 || true
}

run_native() {
  local name=$1; shift
  status=0
  (cd "$scratch" && timeout "$limit" xvfb-run -a -s "$wine_screen" "$snapshot" "$name.png" \
      --module "$module" "$@" >"$name.raw" 2>"$name.err") || status=$?
  tr -d '\r' <"$scratch/$name.raw" >"$scratch/$name.out"
}

run_wine() {
  local name=$1; shift
  status=0
  (cd "$scratch" && timeout "$limit" "${wine_on_display[@]}" \
      "$snapshot_exe" "$name.png" --module "$(windows_path "$dll")" "$@" \
      >"$name.raw" 2>"$name.err") || status=$?
  tr -d '\r' <"$scratch/$name.raw" >"$scratch/$name.out"
}

# The value printed for a parameter, or nothing.
param() { sed -n "s/^param $2 = \\(.*\\)\$/\\1/p" "$scratch/$1.out"; }

# check_heard <run> <edits>: what the host heard of the editor's edits, joined with ";", e.g.
# "begin 0;value 0 = 1;end 0".
check_heard() {
  local name=$1 want=$2 got
  got=$(sed -n 's/^host heard: //p' "$scratch/$name.out" | paste -sd ';' -)
  if [[ $got == "$want" ]]; then
    pass "$name: the host heard '${got:-nothing}'"
  else
    fail "$name: the host heard '${got:-nothing}', wanted '${want:-nothing}'"
    show_run "$name"
  fi
}

# check_pixel <run> <x,y> <description> <bash arithmetic on r, g, b>
check_pixel() {
  local name=$1 at=$2 what=$3 test=$4 r g b
  if ! read -r r g b < <("$probe" "$scratch/$name.png" "$at"); then
    fail "$name: cannot read pixel $at"
    return
  fi
  if (( $test )); then
    pass "$name: $what at $at ($r $g $b)"
  else
    fail "$name: $what at $at: got r g b = $r $g $b, wanted $test"
  fi
}

# What every good run must show: exit status 0, the closing line, a 400x300 picture, the red
# frame and the noise bar's blue fill.
check_picture() {
  local name=$1 size
  if ((status != 0)); then
    fail "$name: velmora-snapshot exited with status $status"
    show_run "$name"
    return 1
  fi
  if [[ $(tail -n 1 "$scratch/$name.out") != "snapshot: wrote $name.png (400x300)" ]]; then
    fail "$name: the last line is not 'snapshot: wrote $name.png (400x300)'"
    show_run "$name"
  fi
  size=$("$probe" "$scratch/$name.png" --size) || { fail "$name: no readable PNG"; return 1; }
  [[ $size == "400 300" ]] && pass "$name: picture is 400x300" || fail "$name: picture is $size, not 400 300"
  check_pixel "$name" 0,150 "red frame" 'r > 200 && g < 50 && b < 50'
  check_pixel "$name" 20,120 "noise bar fill is bluish" 'b > r'
}

# The speed buttons, at a corner free of their labels: the selected one is drawn lit (red
# channel 0.3 over the plain teal), the other plain teal (no red).
check_speed_buttons() {
  local name=$1 lit=$2 plain=$3
  check_pixel "$name" "$lit" "selected speed button lit" 'r > 30 && g > r && b > r'
  check_pixel "$name" "$plain" "other speed button plain" 'r < 20 && g > 30 && b > 30'
}

check_param() {
  local name=$1 index=$2 want=$3 got
  got=$(param "$name" "$index")
  if [[ $got == "$want" ]]; then
    pass "$name: param $index = $got"
  else
    fail "$name: param $index is '${got:-missing}', wanted $want"
    show_run "$name"
  fi
}

# Both platforms, the same cases. The "45" button covers x 110..150, y 10..50 and "33" y 60..100.
check_platform() {
  local run=$1 tag=$2

  "$run" "$tag-click45" --rpm 33 --click 130,30 --print-params --print-host-calls
  if check_picture "$tag-click45"; then
    check_param "$tag-click45" 0 1
    check_heard "$tag-click45" "begin 0;value 0 = 1;end 0"
    check_speed_buttons "$tag-click45" 145,45 145,95
    grep -q "left click at 130,30" "$scratch/$tag-click45.err" &&
      pass "$tag-click45: the click's path is reported: $(grep "left click" "$scratch/$tag-click45.err" | head -n 1)" ||
      fail "$tag-click45: no line on stderr says how the click was delivered"
  fi

  # A press and release that both arrive before the next paint still act, once.
  "$run" "$tag-tap45" --rpm 33 --tap 130,30 --print-params --print-host-calls
  if check_picture "$tag-tap45"; then
    check_param "$tag-tap45" 0 1
    check_heard "$tag-tap45" "begin 0;value 0 = 1;end 0"
    check_speed_buttons "$tag-tap45" 145,45 145,95
  fi

  # Two taps on "LINK" (on by default) before a paint: off, then on again.
  "$run" "$tag-tap-link-twice" --rpm 33 --tap 180,30 --tap 180,30 --print-params --print-host-calls
  if check_picture "$tag-tap-link-twice"; then
    check_param "$tag-tap-link-twice" 1 1
    check_heard "$tag-tap-link-twice" "begin 1;value 1 = 0;end 1;begin 1;value 1 = 1;end 1"
  fi

  # The README picture: no click, so 33 stays selected and the host hears of no edit.
  "$run" "$tag-plain" --rpm 33 --frames 90 --print-params --print-host-calls
  if check_picture "$tag-plain"; then
    check_param "$tag-plain" 0 0
    check_heard "$tag-plain" ""
    check_speed_buttons "$tag-plain" 145,95 145,45
  fi
}

# Where the system has no "Courier New" the module's own face stands in: text pixels (bright on
# the panel's dark ground) inside the noise and flutter read-outs, right of the bars' fills.
check_readout_text() {
  local name=$1 box lit
  check_picture "$name" || return 0
  for box in 50,111,200,129 146,271,300,289; do
    lit=$("$probe" "$scratch/$name.png" --lit "$box") || { fail "$name: cannot count pixels in $box"; continue; }
    if ((lit >= 100)); then
      pass "$name: read-out text in $box ($lit text pixels)"
    else
      fail "$name: read-out text in $box: $lit text pixels, wanted 100 or more"
    fi
  done
}

# Errors need no display: each gives one clear line and a non-zero status, and no picture.
check_error() {
  local what=$1 want=$2 expect=$3; shift 3
  local s=0 err
  err=$(cd "$scratch" && timeout "$limit" "$@" 2>&1 >/dev/null) || s=$?
  if ((s == expect)) && grep -q -- "$want" <<<"$err" && [[ ! -e $scratch/err.png ]]; then
    pass "error: $what (${err%%$'\n'*})"
  else
    fail "error: $what: status $s (wanted $expect), message '$err' (wanted '$want')"
  fi
  rm -f "$scratch/err.png"
}

echo "gui-tests: native: $snapshot on $module"
check_error "no X display" "DISPLAY is not set" 1 env -u DISPLAY "$snapshot" err.png --module "$module"
check_error "missing module" "not found" 1 env -u DISPLAY "$snapshot" err.png --module "$scratch/none.so"
check_error "not a module" "cannot load module" 1 env -u DISPLAY "$snapshot" err.png --module "$(realpath "$0")"
check_error "no such output directory" "no directory" 1 env -u DISPLAY "$snapshot" nodir/err.png --module "$module"
check_error "click that does not fit" "need --frames" 2 "$snapshot" err.png --click 1,1 --frames 10
# Checked against the editor's size before any window opens.
check_error "click outside the editor" "outside the editor" 1 \
  env -u DISPLAY "$snapshot" err.png --module "$module" --click 400,10
check_platform run_native linux
# A fontconfig that lists no fonts at all.
FONTCONFIG_FILE=$(realpath tests/gui/no-fonts.conf) run_native linux-nofonts --rpm 33
check_readout_text linux-nofonts

echo "gui-tests: wine: $snapshot_exe on $dll"
if ! wine_use_prefix "$prefix" gui-tests; then
  fail "wine: the prefix was not set up"
else
  check_platform run_wine windows
fi
# Wine's own prefix, with no "Courier New" substitute.
wine_end_prefix
if ! bare=$(wine_bare_prefix "$scratch/bare" gui-tests); then
  fail "wine: the bare prefix was not set up"
else
  export WINEPREFIX=$bare
  run_wine windows-bare --rpm 33
  check_readout_text windows-bare
fi

if ((docs)); then
  mkdir -p docs
  for tag in linux windows; do
    if [[ -f $scratch/$tag-plain.png ]]; then
      cp "$scratch/$tag-plain.png" "docs/snapshot-$tag.png"
      echo "gui-tests: wrote docs/snapshot-$tag.png"
    fi
  done
fi

if ((failures)); then
  echo "gui-tests: FAILED ($failures checks)" >&2
  exit 1
fi
echo "gui-tests: passed"
