# Shell pieces for running the Windows build under wine, sourced by the scripts that need them:
# a fresh prefix per run (nothing from an earlier run or the user's own prefix can change the
# outcome), the editor's font, and the wineserver kept inside the X session that uses it.
#
#   source scripts/lib-wine.sh
#   wine_new_prefix "$scratch/wine" tag   # sets WINEPREFIX and friends; tag prefixes messages
#   "${wine_on_display[@]}" prog.exe args # on a fresh Xvfb display; the status is the program's
#   wine_end_prefix                       # kills its wineserver (also right for a trap)
#   wine_scratch_prefix tag               # or: a prefix in a scratch folder, gone at exit

wine=${WINE:-/usr/lib/wine/wine64}
wineserver=${WINESERVER:-$(dirname "$wine")/wineserver}
# -noreset: Xvfb would otherwise reset when its last client leaves, and a program that
# reconnects at that moment finds no display.
wine_screen="-screen 0 640x480x24 -noreset"

# Wine maps the Unix root to drive Z:, so an absolute Unix path becomes Z:\ and backslashes.
windows_path() { local p; p=$(realpath "$1"); printf 'Z:%s' "${p//\//\\}"; }

# Creates the prefix headless (about 7 to 10 s) and registers the editor's text face. Fails
# (status 2) when wine is missing or the prefix did not come out whole.
wine_new_prefix() {
  local prefix=$1 tag=$2
  [[ -x $wine ]] || { echo "$tag: no wine at $wine" >&2; return 2; }
  mkdir -p "$prefix"
  export WINEPREFIX=$prefix WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
  (
    unset DISPLAY WAYLAND_DISPLAY
    "$wine" wineboot -i >/dev/null 2>&1 || true
    "$wineserver" -w
    # Wine has no "Courier New"; the metric-compatible Liberation Mono stands in, as
    # fontconfig's alias does on Linux. Wine normally lists the system's Liberation fonts
    # itself; where it did not, it gets copies.
    local liberation=/usr/share/fonts/truetype/liberation
    if ! grep -qi '"Liberation Mono (TrueType)"' "$prefix/system.reg" 2>/dev/null &&
      compgen -G "$liberation/LiberationMono-*.ttf" >/dev/null; then
      mkdir -p "$prefix/drive_c/windows/Fonts"
      cp "$liberation"/LiberationMono-*.ttf "$prefix/drive_c/windows/Fonts/"
    fi
    "$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
      /v 'Courier New' /t REG_SZ /d 'Liberation Mono' /f >/dev/null 2>&1 ||
      echo "$tag: note: could not register the Courier New substitute" >&2
    # A wineserver left from this headless start would keep the prefix without a display.
    "$wineserver" -w
  )
  if [[ ! -f $prefix/drive_c/windows/system32/kernel32.dll ]]; then
    echo "$tag: the wine prefix was not set up (no system32/kernel32.dll)" >&2
    return 2
  fi
}

# The command that runs a Windows program (and its arguments, appended) on a virtual display of
# its own; a command rather than a function, so timeout can run it. The wineserver must end
# inside that X session: one left running would outlive the X server, and the next run could
# not make windows.
wine_on_display=(xvfb-run -a -s "$wine_screen"
  bash -c '"$1" "${@:3}"; s=$?; "$2" -w; exit $s' inner "$wine" "$wineserver")

wine_end_prefix() {
  [[ -n ${WINEPREFIX:-} && -d $WINEPREFIX ]] || return 0
  "$wineserver" -k >/dev/null 2>&1 || true
  "$wineserver" -w >/dev/null 2>&1 || true
}

# A fresh prefix in a scratch folder of its own ($wine_scratch) that goes, with its wineserver,
# when the script exits (the EXIT trap is set here). Fails as wine_new_prefix does.
wine_scratch_prefix() {
  local tag=$1
  wine_scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmora-$tag.XXXXXX")
  trap 'wine_end_prefix; rm -rf "$wine_scratch"' EXIT
  echo "$tag: creating a wine prefix in $wine_scratch/wine"
  wine_new_prefix "$wine_scratch/wine" "$tag"
}
