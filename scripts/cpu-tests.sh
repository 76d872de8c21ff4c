#!/usr/bin/env bash
# The Linux build on emulated CPUs (qemu-user's TCG, which emulates AVX2 too): the SIMD path
# each CPU model must choose, and the digest table through velmora.so on each. On the models
# without AVX2 the module must fall back to the SSE2 path. TCG raises SIGILL for an instruction
# the model lacks, so an AVX2 instruction on that path ends the SandyBridge run, any AVX one the
# Nehalem run, and a fused multiply-add in the AVX2 path the Haswell,-fma run.
#
#   scripts/cpu-tests.sh [--short]
#
# The models, all run at once:
#   Haswell          AVX2 and FMA, like the machine that recorded tests/digests/linux.digests:
#                    the AVX2 path, held against those digests
#   Haswell,-fma     the AVX2 path beside glibc's libm without FMA: the reference for the two below
#   SandyBridge      AVX without AVX2: the SSE2 path, held against the reference
#   Nehalem          no AVX at all: the SSE2 path, held against the reference
# Without FMA glibc's libm takes versions of sin, cos, tan, exp and log that round some results
# otherwise than its FMA ones, so only a model with FMA can render the recorded digests; the
# others are held against a model that differs from them in the module's path alone.
# The recorded digests' float denormal case is left out under Haswell: with denormals-are-zero
# set, qemu's SSE minimum and maximum (MINSS, MINSD, MINPD, MAXSS, ...) return a denormal operand
# as it is, where a CPU reads it as zero. The three models without FMA all share that, so there it stays.
#
# --short renders the short table (everything but the renders of a minute). The whole table
# takes about a minute (each model near 60 s of one core; --short about 45 s).
# Uses build/linux (VELMORA_LINUX_BUILD), built first where the programs are missing; installs
# Debian's qemu-user when qemu-x86_64 is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

short=()
while (($#)); do
  case $1 in
    --short) short=(--short); shift ;;
    -h|--help) sed -n '2,26p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "cpu-tests: unknown argument '$1'" >&2; exit 2 ;;
  esac
done

if ! command -v qemu-x86_64 >/dev/null; then
  echo "cpu-tests: installing qemu-user"
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq --no-install-recommends qemu-user ||
    { apt-get update -qq && apt-get install -y -qq --no-install-recommends qemu-user; } ||
    { echo "cpu-tests: could not install qemu-user" >&2; exit 2; }
fi

build=${VELMORA_LINUX_BUILD:-build/linux}
module=$build/velmora.so
digest=$build/host/digest/velmora-digest
simd_tests=$build/tests/velmora_simd_tests
if [[ ! -f $module || ! -x $digest || ! -x $simd_tests ]]; then
  [[ -f $build/CMakeCache.txt ]] || cmake --preset linux >/dev/null
  cmake --build "$build" -j "${VELMORA_JOBS:-$(nproc)}" --target velmora velmora-digest velmora_simd_tests
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmora-cpu.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# The runs take the path the model chooses, whatever the caller set.
unset VELMORA_SIMD
status=0
failed() {
  echo "cpu-tests: $1 FAILED" >&2
  status=1
}

on_cpu() {
  local cpu=$1
  shift
  qemu-x86_64 -cpu "$cpu" "$@"
}
# A run's log, less qemu's notes on model features TCG lacks.
show() { grep -v "TCG doesn't support requested feature" "$1" >&2 || true; }

# The path each model must choose, told to the test on its command line.
choices=("Nehalem sse2" "SandyBridge sse2" "Haswell avx2" "Haswell,-fma avx2")
for c in "${choices[@]}"; do
  read -r cpu expected <<<"$c"
  log=$scratch/simd-${cpu//,/}.log
  if on_cpu "$cpu" "$simd_tests" --gtest_brief=1 "--expect=$expected" >"$log" 2>&1; then
    echo "cpu-tests: $cpu chooses $expected"
  else
    show "$log"
    failed "the SIMD path choice on $cpu (expected $expected)"
  fi
done
log=$scratch/simd-forced.log
if VELMORA_SIMD=sse2 on_cpu Haswell "$simd_tests" --gtest_brief=1 --gtest_filter='SimdActive.*' --expect=sse2 >"$log" 2>&1; then
  echo "cpu-tests: Haswell with VELMORA_SIMD=sse2 chooses sse2"
else
  show "$log"
  failed "the SIMD path choice on Haswell with VELMORA_SIMD=sse2"
fi

# The digests, the four models at once.
echo "cpu-tests: the digest table${short:+ (short)} through $module on four CPU models"
start=$SECONDS
on_cpu Haswell "$digest" "$module" "${short[@]}" --skip denormals_44k1_float \
  --check tests/digests/linux.digests >"$scratch/Haswell.out" 2>&1 &
recorded=$!
models=(Haswell,-fma SandyBridge Nehalem)
pids=()
for cpu in "${models[@]}"; do
  on_cpu "$cpu" "$digest" "$module" "${short[@]}" >"$scratch/$cpu.digests" 2>"$scratch/$cpu.err" &
  pids+=($!)
done

if wait "$recorded"; then
  tail -n 1 "$scratch/Haswell.out"
else
  show "$scratch/Haswell.out"
  failed "the digests on Haswell against tests/digests/linux.digests"
fi
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    show "$scratch/${models[$i]}.err"
    failed "the digest run on ${models[$i]}"
  fi
done
reference=$scratch/Haswell,-fma.digests
for cpu in SandyBridge Nehalem; do
  [[ -s $reference && -s $scratch/$cpu.digests ]] || continue
  if cmp -s "$reference" "$scratch/$cpu.digests"; then
    echo "cpu-tests: $cpu (SSE2 path): all $(wc -l <"$reference") cases as on Haswell,-fma (AVX2 path)"
  else
    echo "cpu-tests: $cpu (SSE2 path) against Haswell,-fma (AVX2 path):" >&2
    diff "$reference" "$scratch/$cpu.digests" >&2 || true
    failed "the digests on $cpu"
  fi
done
echo "cpu-tests: the digests took $((SECONDS - start)) s"

if ((status != 0)); then
  echo "cpu-tests: FAILED" >&2
else
  echo "cpu-tests: passed"
fi
exit "$status"
