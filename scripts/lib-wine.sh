# Shell pieces for running the Windows build under wine, sourced by the scripts that need them:
# prefixes made fresh (nothing from an earlier run or the user's own prefix can change the
# outcome), the editor's font, and the wineserver kept inside the X session that uses it.
#
# Making a prefix takes 7 to 10 s, so a test run makes one and its scripts share it: the caller
# (scripts/test.sh) exports its path as VELMORA_WINE_PREFIX, and wine_use_prefix takes it; run
# on their own, the scripts make a prefix each. Scripts sharing a prefix run one at a time: the
# prefix has one wineserver, and one started without a display cannot open windows.
#
#   source scripts/lib-wine.sh
#   wine_use_prefix "$scratch/wine" tag   # the shared prefix, else a new one made in that folder;
#                                         # sets WINEPREFIX; tag prefixes messages
#   wine_new_prefix "$dir" tag            # always a new one, with the editor's font registered
#   bare=$(wine_bare_prefix "$dir" tag)   # a new one without it, for font tests; prints its path
#   "${wine_on_display[@]}" prog.exe args # on a fresh Xvfb display; the status is the program's
#   wine_end_prefix                       # kills WINEPREFIX's wineserver (also right for a trap)
#   wine_scratch_prefix tag               # or: a prefix in a scratch folder, gone at exit

wine=${WINE:-/usr/lib/wine/wine64}
wineserver=${WINESERVER:-$(dirname "$wine")/wineserver}
# -noreset: Xvfb would otherwise reset when its last client leaves, and a program that
# reconnects at that moment finds no display.
wine_screen="-screen 0 640x480x24 -noreset"
# Quiet, 64-bit, and no offer to install Mono or Gecko, for every prefix made or used here.
export WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="

# Wine maps the Unix root to drive Z:, so an absolute Unix path becomes Z:\ and backslashes.
windows_path() { local p; p=$(realpath "$1"); printf 'Z:%s' "${p//\//\\}"; }

# True when a prefix came out whole (wineboot filled system32).
wine_prefix_whole() { [[ -f $1/drive_c/windows/system32/kernel32.dll ]]; }

# Runs wine's first start in <prefix>, headless, and waits until its wineserver has gone, so
# the next user of the prefix may have a display. Status 2 when wine is missing or the prefix
# did not come out whole. Leaves the caller's WINEPREFIX alone.
wine_boot_prefix() {
  local prefix=$1 tag=$2
  [[ -x $wine ]] || { echo "$tag: no wine at $wine" >&2; return 2; }
  mkdir -p "$prefix"
  (
    export WINEPREFIX=$prefix
    unset DISPLAY WAYLAND_DISPLAY
    "$wine" wineboot -i >/dev/null 2>&1 || true
    "$wineserver" -w
  )
  wine_prefix_whole "$prefix" || {
    echo "$tag: the wine prefix in $prefix was not set up (no system32/kernel32.dll)" >&2
    return 2
  }
}

# A new prefix in <dir> with the editor's text face registered, as WINEPREFIX. Status 2 as
# for wine_boot_prefix.
wine_new_prefix() {
  local prefix=$1 tag=$2
  wine_boot_prefix "$prefix" "$tag" || return $?
  export WINEPREFIX=$prefix
  (
    unset DISPLAY WAYLAND_DISPLAY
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
}

# The prefix of this test run when the caller exported one (VELMORA_WINE_PREFIX, made by
# wine_new_prefix), else a new one in <dir>; either way as WINEPREFIX. Waits for a wineserver
# an earlier headless user may have left, so windows open. Status 2 when the shared prefix is
# not whole, or as for wine_new_prefix.
wine_use_prefix() {
  local dir=$1 tag=$2
  if [[ -z ${VELMORA_WINE_PREFIX:-} ]]; then
    echo "$tag: creating a wine prefix in $dir"
    wine_new_prefix "$dir" "$tag"
    return
  fi
  wine_prefix_whole "$VELMORA_WINE_PREFIX" || {
    echo "$tag: VELMORA_WINE_PREFIX=$VELMORA_WINE_PREFIX holds no whole wine prefix" >&2
    return 2
  }
  export WINEPREFIX=$VELMORA_WINE_PREFIX
  echo "$tag: using the run's wine prefix $WINEPREFIX"
  "$wineserver" -w
}

# A new prefix in <dir> exactly as wineboot leaves it: no "Courier New" substitute and no fonts
# copied in, so a test can see what the module draws with when the face is missing (its own
# Liberation Mono). Prints the prefix's path; the caller's WINEPREFIX is left alone, so run
# programs in it as
#   bare=$(wine_bare_prefix "$scratch/bare" my-test) || exit $?
#   WINEPREFIX=$bare "${wine_on_display[@]}" prog.exe ...
#   WINEPREFIX=$bare wine_end_prefix
# Status 2 as for wine_boot_prefix.
wine_bare_prefix() {
  local prefix=$1 tag=$2
  wine_boot_prefix "$prefix" "$tag" >&2 || return $?
  printf '%s\n' "$prefix"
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

# The run's shared prefix (as wine_use_prefix), else a fresh one in a scratch folder of its own
# ($wine_scratch) that goes, with its wineserver, when the script exits (the EXIT trap is set
# here). Fails as wine_use_prefix does.
wine_scratch_prefix() {
  local tag=$1
  wine_scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmora-$tag.XXXXXX")
  trap 'wine_end_prefix; rm -rf "$wine_scratch"' EXIT
  wine_use_prefix "$wine_scratch/wine" "$tag"
}
