#!/usr/bin/env bash
# Compares the built modules with the plain model of the effect (tests/reference): the Linux
# module, and with --wine the Windows DLL under wine, on a virtual display for the editor
# cases. It runs the groups of tests/reference/groups.txt, the list ctest takes its reference
# entries from; --short only those marked short there (all but the renders of a minute).
# Other arguments go to the test program (a --gtest_filter=... of their own picks from all).
set -euo pipefail
cd "$(dirname "$0")/.."

wine_run=0 short=0
args=()
for a in "$@"; do
  case $a in
    --wine) wine_run=1 ;;
    --short) short=1 ;;
    *) args+=("$a") ;;
  esac
done
filters=()
while read -r name run filter rest; do
  [[ -z $name || $name == \#* ]] && continue
  [[ $run == short || $run == long ]] && [[ -n $filter && -z $rest ]] || {
    echo "reference-tests: tests/reference/groups.txt: not a name, short or long, and a filter: $name $run $filter $rest" >&2
    exit 2
  }
  if ((!short)) || [[ $run == short ]]; then filters+=("$filter"); fi
done < tests/reference/groups.txt
args=("--gtest_filter=$(IFS=:; echo "${filters[*]}")" "${args[@]}")

if ((!wine_run)); then
  build=${VELMORA_LINUX_BUILD:-build/linux}
  exe=$build/tests/velmora_reference_tests
  [[ -x $exe ]] || { echo "reference-tests: $exe not built; build the linux preset first" >&2; exit 2; }
  command -v xvfb-run >/dev/null || { echo "reference-tests: no xvfb-run; run scripts/install.sh" >&2; exit 2; }
  exec xvfb-run -a -s "-screen 0 640x480x24 -noreset" "$exe" "${args[@]}"
fi

build=${VELMORA_WINDOWS_BUILD:-build/windows}
exe=$build/tests/velmora_reference_tests.exe
dll=$build/velmora.dll
for f in "$exe" "$dll"; do
  [[ -f $f ]] || { echo "reference-tests: $f not found; build the windows preset first" >&2; exit 2; }
done
command -v xvfb-run >/dev/null || { echo "reference-tests: no xvfb-run; run scripts/install.sh" >&2; exit 2; }
source scripts/lib-wine.sh
wine_scratch_prefix reference-tests || exit $?
export VELMORA_MODULE
VELMORA_MODULE=$(windows_path "$dll")
"${wine_on_display[@]}" "$exe" "${args[@]}"
