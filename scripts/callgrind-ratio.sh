#!/usr/bin/env bash
# Instructions per stereo frame of the audio path and of the benchmark's floor loop, counted by
# callgrind (Debian's valgrind), and their ratio: the gate on, the gate off and a silent input
# (44.1 kHz, defaults, 512-frame blocks). The counts are the same on every run of the same
# build, so they show a change the timings are too noisy to show.
#
#   scripts/callgrind-ratio.sh [--frames N] [--simd sse2|avx2|both]
#
# Uses build/linux/bench/velmora_bench (VELMORA_LINUX_BUILD for another build folder), built
# first when missing. N frames per case, counted after one uncounted second (default 102400).
# --simd: the audio path's SIMD path, one block of figures each (default both): sse2 runs with
# VELMORA_SIMD=sse2, avx2 without it, where the CPU (valgrind passes AVX2 on) has AVX2; each
# block names the path the benchmark reports.
set -euo pipefail
cd "$(dirname "$0")/.."

frames=102400
simd=both
while (($#)); do
  case $1 in
    --frames) frames=${2:?--frames needs a number}; shift 2 ;;
    --frames=*) frames=${1#--frames=}; shift ;;
    --simd) simd=${2:?--simd needs sse2, avx2 or both}; shift 2 ;;
    --simd=*) simd=${1#--simd=}; shift ;;
    -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "callgrind-ratio: unknown argument '$1'" >&2; exit 2 ;;
  esac
done
[[ $frames =~ ^[0-9]+$ ]] && ((frames >= 512)) || { echo "callgrind-ratio: --frames needs a whole number of at least 512" >&2; exit 2; }
case $simd in
  both) paths=(avx2 sse2) ;;
  sse2|avx2) paths=("$simd") ;;
  *) echo "callgrind-ratio: --simd takes sse2, avx2 or both, not '$simd'" >&2; exit 2 ;;
esac

build=${VELMORA_LINUX_BUILD:-build/linux}
bench=$build/bench/velmora_bench
command -v valgrind >/dev/null || { echo "callgrind-ratio: no valgrind; run scripts/install.sh" >&2; exit 2; }
if [[ ! -x $bench ]]; then
  [[ -f $build/CMakeCache.txt ]] || cmake --preset linux >/dev/null
  cmake --build "$build" -j "${VELMORA_JOBS:-6}" --target velmora_bench
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmora-callgrind.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# Instructions inside the case's counted function (and everything it calls), per frame, on the
# path VELMORA_SIMD leaves; the log stays as $scratch/<case>.<tag>.log.
count() {
  local name=$1 tag=$2 out=$scratch/$1.$2.out log=$scratch/$1.$2.log
  if ! valgrind --tool=callgrind --callgrind-out-file="$out" --collect-atstart=no \
      "--toggle-collect=*counted*Blocks*" "$bench" --count "$name" "$frames" >"$log" 2>&1; then
    echo "callgrind-ratio: the $name run failed:" >&2
    cat "$log" >&2
    exit 1
  fi
  local counted total
  counted=$(grep -Eo '^[0-9]+ frames' "$log" | grep -Eo '^[0-9]+')
  total=$(awk '/^(summary|totals):/ { print $2; exit }' "$out")
  [[ -n $counted && -n $total ]] || { echo "callgrind-ratio: no count from the $name run" >&2; exit 1; }
  awk -v t="$total" -v f="$counted" 'BEGIN { printf "%.1f", t / f }'
}

# The floor loop is the benchmark's own code, the same on either path: counted once.
unset VELMORA_SIMD
floor=$(count floor floor)
echo "callgrind-ratio: $frames frames per case, instructions per stereo frame"
for want in "${paths[@]}"; do
  if [[ $want == sse2 ]]; then export VELMORA_SIMD=sse2; else unset VELMORA_SIMD; fi
  lines=()
  for c in gate-on gate-off silent; do
    n=$(count "$c" "$want")
    lines+=("$(printf '  %-13s %8s  %s x floor' "$c" "$n" "$(awk -v a="$n" -v b="$floor" 'BEGIN { printf "%.2f", a / b }')")")
  done
  took=$(sed -n 's/^SIMD path: //p' "$scratch/gate-on.$want.log")
  echo "the ${took:-unknown} path${VELMORA_SIMD:+ (VELMORA_SIMD=$VELMORA_SIMD)}:"
  [[ $took == "$want" ]] || echo "  (asked for $want: this CPU, as valgrind presents it, has no AVX2)"
  printf '  %-13s %8s\n' "floor loop" "$floor"
  printf '%s\n' "${lines[@]}"
done
