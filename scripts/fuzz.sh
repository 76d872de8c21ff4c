#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset: clang-19, in build/fuzz), replays every saved
# reproducer in fuzz/regressions/, then fuzzes each target for a while from a copy of its seed
# corpus.
# Fails when any input crashes or breaks a check, and says how to reproduce it.
#
#   scripts/fuzz.sh [--seconds N]    N seconds per target (default 30)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=30
while (($#)); do
  case "$1" in
    --seconds)
      [[ $# -ge 2 && "$2" =~ ^[0-9]+$ ]] || { echo "fuzz.sh: --seconds needs a whole number" >&2; exit 2; }
      seconds=$2
      shift 2
      ;;
    -h|--help)
      sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    *) echo "fuzz.sh: unknown argument '$1'" >&2; exit 2 ;;
  esac
done

jobs=${VELMORA_JOBS:-$(nproc)}
build=build/fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"

# The longest input each target is given: a chunk a few times the size of ours, and a session
# of some hundred operations.
declare -A max_len=([fuzz_chunk]=1024 [fuzz_sequence]=4096)
declare -A corpus=([fuzz_chunk]=fuzz/corpus/chunk [fuzz_sequence]=fuzz/corpus/sequence)

# Findings are kept here (outside the source tree) for reproduction; the scratch copy of the
# corpus is thrown away, so the corpus in the repository never changes.
artifacts=$build/artifacts
mkdir -p "$artifacts"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failed=0
report() {  # target, input
  echo "fuzz.sh: $1 FAILED on $2" >&2
  echo "  reproduce: $build/fuzz/$1 $2" >&2
  failed=1
}

for target in fuzz_chunk fuzz_sequence; do
  binary=$build/fuzz/$target

  # Reproducers of faults found before: each must run clean.
  shopt -s nullglob
  replays=(fuzz/regressions/"$target"-*)
  shopt -u nullglob
  for input in "${replays[@]}"; do
    if ! "$binary" "$input" >"$scratch/replay.log" 2>&1; then
      grep -E 'fuzz check failed|runtime error|ERROR:|SUMMARY' "$scratch/replay.log" | head -n 5 >&2 || true
      report "$target" "$input"
    fi
  done

  # Fuzzing proper, from a scratch copy of the seeds.
  work=$scratch/$target
  mkdir -p "$work"
  cp "${corpus[$target]}"/* "$work"/
  echo "fuzz.sh: $target for ${seconds}s (${#replays[@]} reproducers replayed)"
  log=$artifacts/$target.log
  if "$binary" -max_total_time="$seconds" -max_len="${max_len[$target]}" -timeout=25 \
       -dict=fuzz/chunk.dict -print_final_stats=1 -artifact_prefix="$artifacts/$target-" \
       "$work" >"$log" 2>&1; then
    grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 || true
  else
    grep -E 'fuzz check failed|runtime error|ERROR:|SUMMARY' "$log" | head -n 5 >&2 || true
    found=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n 1)
    report "$target" "${found:-(no input saved; see $log)}"
  fi
done

if ((failed)); then
  echo "fuzz.sh: failures above; the fuzzer's log is in $artifacts/" >&2
  exit 1
fi
echo "fuzz.sh: no crash, no failed check"
