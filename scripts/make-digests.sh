#!/usr/bin/env bash
# Remakes tests/digests/linux.digests and tests/digests/windows.digests: checks REV out into a
# temporary git worktree, builds its modules there (linux and windows presets, the module
# alone), and runs velmora-digest, built from this checkout, on them: natively on velmora.so,
# under wine on velmora.dll. Each file's header names REV and this command.
#
#   scripts/make-digests.sh [REV]    REV: default the commit the files name now
#
# The digest test (ctest label "digests", and scripts/wine-tests.sh for the DLL) holds the
# modules built here against these files. Remake them from the same REV when the tool's table
# changes; from a new REV only when the output is meant to change.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${VELMORA_JOBS:-$(nproc)}
linux_file=tests/digests/linux.digests
windows_file=tests/digests/windows.digests

rev=${1:-}
if [[ -z $rev ]]; then
  [[ -f $linux_file ]] || { echo "make-digests: no $linux_file to take the revision from; name one" >&2; exit 2; }
  rev=$(sed -n 's/^# Made from the module of commit \([0-9a-f]*\).*/\1/p' "$linux_file" | head -n 1)
  [[ -n $rev ]] || { echo "make-digests: $linux_file names no commit; name one" >&2; exit 2; }
fi
commit=$(git rev-parse --verify --quiet "$rev^{commit}") || {
  echo "make-digests: '$rev' is no commit of this repository" >&2
  exit 2
}
font_tree=$root/third_party/fonts-liberation2
[[ -d $font_tree ]] || { echo "make-digests: no $font_tree; run scripts/install.sh" >&2; exit 2; }

source scripts/lib-wine.sh
scratch=$(mktemp -d -t velmora-digests.XXXXXX)
tree=$scratch/tree
cleanup() {
  WINEPREFIX=${WINEPREFIX:-} wine_end_prefix
  git -C "$root" worktree remove --force "$tree" >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT

echo "make-digests: building velmora-digest in this checkout"
for preset in linux windows; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target velmora-digest -j "$jobs" >/dev/null
done
tool=build/linux/host/digest/velmora-digest
tool_exe=build/windows/host/digest/velmora-digest.exe

echo "make-digests: building the modules of $commit in $tree"
git worktree add --detach "$tree" "$commit" >/dev/null
for preset in linux windows; do
  log=$scratch/build-$preset.log
  (cd "$tree" &&
    cmake --preset "$preset" -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF -DVELMORA_TOOLS=OFF \
      -DVELMORA_FONT_TREE="$font_tree" &&
    cmake --build --preset "$preset" --target velmora -j "$jobs") >"$log" 2>&1 || {
    tail -n 30 "$log" >&2
    echo "make-digests: the $preset module of $commit did not build" >&2
    exit 1
  }
done
so=$tree/build/linux/velmora.so
dll=$tree/build/windows/velmora.dll

subject=$(git log -1 --format=%s "$commit")
# header <module and preset> <how the table ran>
header() {
  printf '# velmora-digest output, one line per case: name, hash, frames (see host/digest).\n'
  printf '# Made from the module of commit %s: %s; %s.\n' "$commit" "$1" "$2"
  printf '# Its subject: %s\n' "$subject"
  printf '# Remade by: scripts/make-digests.sh %s\n' "$commit"
}

# digests <file> <command...>: the command's digests, run twice; two runs that differ are no
# digests to keep.
digests() {
  local out=$1
  shift
  "$@" >"$out"
  "$@" 2>/dev/null | cmp -s - "$out" || {
    echo "make-digests: two runs of $* printed different digests" >&2
    exit 1
  }
}

echo "make-digests: $tool on velmora.so, twice"
digests "$scratch/linux.lines" "$tool" "$so"
echo "make-digests: $tool_exe on velmora.dll under wine, twice"
wine_use_prefix "$scratch/wine" make-digests >/dev/null
unset DISPLAY WAYLAND_DISPLAY
digests "$scratch/windows.lines" "$wine" "$tool_exe" "$(windows_path "$dll")"
"$wineserver" -w

{
  header "velmora.so, linux preset" "the whole table, natively"
  cat "$scratch/linux.lines"
} >"$scratch/linux"
{
  header "velmora.dll, windows preset" "the whole table, under wine"
  cat "$scratch/windows.lines"
} >"$scratch/windows"

mkdir -p tests/digests
mv "$scratch/linux" "$linux_file"
mv "$scratch/windows" "$windows_file"
cases() { grep -vc '^#' "$1"; }
echo "make-digests: wrote $linux_file ($(cases "$linux_file") cases), $windows_file ($(cases "$windows_file") cases)"
