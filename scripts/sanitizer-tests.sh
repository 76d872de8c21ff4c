#!/usr/bin/env bash
# The sanitizer and real-time runs. Builds the presets asan (AddressSanitizer with
# UndefinedBehaviorSanitizer), tsan (ThreadSanitizer) and rtsan (velmora-rtcheck with
# RealtimeSanitizer), then:
#   - runs every ctest test of the asan and the tsan build (the X11 tests under xvfb-run, as
#     ctest does anyway; the presets leave out the reference comparison, whose minute-long
#     renders the linux preset runs)
#     and, where scripts/validate.sh exists, velmora-validate natively on each build's
#     velmora.so;
#   - runs velmora-rtcheck on velmora.so, on the VST3 bundle velmora.vst3 and on the LV2 bundle
#     velmora.lv2 with RealtimeSanitizer and with the tool's own hooks, after making sure each
#     watch does catch a plug-in of that format that breaks the rules on purpose.
# Any sanitizer report fails the run. Reports go to files (log_path), so one from a child
# process whose failure a test expects, or from a program whose output nobody reads, still
# counts; they are printed at the end.
#
#   scripts/sanitizer-tests.sh        everything (needs what scripts/install.sh installs)
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${VELMORA_JOBS:-$(nproc)}
root=$PWD
supp=$root/scripts/sanitizers

for tool in clang++-19 llvm-symbolizer-19 xvfb-run; do
  command -v "$tool" >/dev/null || { echo "sanitizer-tests: $tool not found (scripts/install.sh installs it)" >&2; exit 2; }
done

logs=$(mktemp -d "${TMPDIR:-/tmp}/velmora-sanitizers.XXXXXX")
trap 'rm -rf "$logs"' EXIT
mkdir -p "$logs/asan" "$logs/tsan" "$logs/rtcheck"

failures=0
fail() { echo "sanitizer-tests: FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "sanitizer-tests: ok: $*"; }

# The runtimes find the symbolizer by this name; stacks without it name no function.
export ASAN_SYMBOLIZER_PATH=$(command -v llvm-symbolizer-19)
export TSAN_SYMBOLIZER_PATH=$ASAN_SYMBOLIZER_PATH
# Set for the builds too: test discovery runs each test program once. Fatal signals stay fatal
# (handle_segv=0 ...): the validator's tests crash a plug-in on purpose and expect its child to
# die of the signal, which ASan would turn into a report and exit status 1. A crash of ours still
# fails its test, just without ASan's stack.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:log_path=$logs/asan/asan"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$logs/asan/ubsan"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp:log_path=$logs/tsan/tsan"

# Every report file of one build's runs: printed, and counted as a failure.
check_reports() {
  local name=$1 dir=$2 f count=0
  for f in "$dir"/*; do
    [[ -e $f ]] || continue
    count=$((count + 1))
    echo "---- $name report: $(basename "$f") ----" >&2
    cat "$f" >&2
  done
  if ((count)); then
    fail "$name: $count sanitizer report file(s), printed above"
  else
    pass "$name: no sanitizer reports"
  fi
}

build() {
  local preset=$1
  echo "sanitizer-tests: building preset $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
}

# validate.sh drives velmora-validate; it comes with that tool and is optional here.
run_validate() {
  local name=$1 build_dir=$2
  if [[ ! -x scripts/validate.sh && ! -f scripts/validate.sh ]]; then
    echo "sanitizer-tests: note: scripts/validate.sh does not exist yet; velmora-validate not run on $build_dir"
    return
  fi
  if VELMORA_LINUX_BUILD=$build_dir bash scripts/validate.sh --native-only; then
    pass "$name: scripts/validate.sh --native-only"
  else
    fail "$name: scripts/validate.sh --native-only"
  fi
}

build asan
build tsan
build rtsan

# AddressSanitizer + UndefinedBehaviorSanitizer. The libraries the plug-in links are kept
# loaded by a preloaded helper; scripts/sanitizers/resident.c says why.
echo "sanitizer-tests: ctest, asan"
if LD_PRELOAD="$root/build/asan/libvelmora_asan_resident.so${LD_PRELOAD:+ $LD_PRELOAD}" \
    ctest --preset asan -j "$jobs"; then
  pass "asan: ctest"
else
  fail "asan: ctest"
fi
LD_PRELOAD="$root/build/asan/libvelmora_asan_resident.so${LD_PRELOAD:+ $LD_PRELOAD}" \
  run_validate asan build/asan
check_reports asan "$logs/asan"

# ThreadSanitizer.
echo "sanitizer-tests: ctest, tsan"
if ctest --preset tsan -j "$jobs"; then
  pass "tsan: ctest"
else
  fail "tsan: ctest"
fi
run_validate tsan build/tsan
check_reports tsan "$logs/tsan"

# The real-time check, on each format: velmora.so, the VST 2.4 module, velmora.vst3, the VST3
# bundle, and velmora.lv2, the LV2 bundle (all in the build folder's root). First each watch must catch a plug-in of the format
# that allocates in its first block, or a pass below would mean nothing.
rtcheck_format() {
  local tag=$1 format=$2 offender=$3 module=$4 tool exe out status
  for tool in velmora-rtcheck velmora-rtcheck-hook; do
    exe=build/rtsan/host/rtcheck/$tool
    out=$logs/rtcheck/$tool.$tag
    status=0
    VELMORA_OFFENDER=malloc-first-block "$exe" "$offender" --blocks 20 >"$out.offender" 2>&1 || status=$?
    if ((status == 1)) && grep -qE 'Real-time violation: .*`malloc`|^violation: malloc, .*block 1 ' "$out.offender"; then
      pass "$tool: catches an allocation in the first block of a $format plug-in made to offend"
    else
      fail "$tool: did not catch the offending $format plug-in (exit $status)"
      sed 's/^/  /' "$out.offender" >&2
    fi

    status=0
    "$exe" "$module" >"$out.velmora" 2>&1 || status=$?
    if ((status == 0)) && grep -q '^velmora-rtcheck: 0 violations$' "$out.velmora"; then
      pass "$tool: $(basename "$module"), 0 violations"
    else
      fail "$tool: $(basename "$module") (exit $status)"
      sed 's/^/  /' "$out.velmora" >&2
    fi
  done
}
rtcheck_format vst2 "VST 2.4" build/rtsan/host/rtcheck/tests/rtcheck_offender.so build/rtsan/velmora.so
rtcheck_format vst3 VST3 build/rtsan/host/rtcheck/tests/rtcheck_offender.vst3 build/rtsan/velmora.vst3
rtcheck_format lv2 LV2 build/rtsan/host/rtcheck/tests/rtcheck_offender.lv2 build/rtsan/velmora.lv2

if ((failures)); then
  echo "sanitizer-tests: FAILED ($failures)" >&2
  exit 1
fi
echo "sanitizer-tests: passed"
