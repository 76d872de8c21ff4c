#!/usr/bin/env bash
# The built plug-in in Debian's Ardour 7, headless, as a user meets it: the scanners read the
# modules; sessions made with ardour7-lua (a stereo track playing a test signal through Velmora)
# are saved, reopened and exported with ardour7-export. Checked: two exports with VELMORA_SEED
# set are bit-identical; with flutter depth 0 and noise 0 the export nulls against the input at
# lag 0 (Ardour compensates the plug-in's latency); values and bypass survive saving and
# reopening; the VST3 and the LV2 exports equal the VST 2.4 export of the same session sample for
# sample. The VST3 part runs when the build holds the VST3 bundle, the LV2 part when it holds the
# LV2 bundle.
# No display and no JACK: the Lua interpreter and the exporter run Ardour's dummy backend.
# Ardour's configuration and plug-in cache live in a scratch folder, as on a fresh machine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
lib=$root/tests/ardour
build=${VELMORA_LINUX_BUILD:-build/linux}
fail() { echo "ardour-tests: FAIL: $*" >&2; exit 1; }

[[ -d $build ]] || fail "no build folder $build (build it first, or set VELMORA_LINUX_BUILD)"
build=$(cd "$build" && pwd)  # Ardour keys its plug-in cache by the module's absolute path
vst2=$build/velmora.so
vst3=$build/velmora.vst3
vst3_binary=$vst3/Contents/x86_64-linux/velmora.so
lv2=$build/velmora.lv2
lv2_binary=$lv2/velmora.so
[[ -f $vst2 ]] || fail "no VST 2.4 module $vst2"
scanner2=/usr/lib/ardour7/ardour-vst-scanner
scanner3=/usr/lib/ardour7/ardour-vst3-scanner
for tool in ardour7-lua ardour7-export; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install.sh installs Ardour)"
done
[[ -x $scanner2 && -x $scanner3 ]] || fail "Ardour's plug-in scanners are missing"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmora-ardour.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export XDG_CONFIG_HOME=$scratch/config XDG_CACHE_HOME=$scratch/cache
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
# LV2_PATH in place of the system's folders, so the LV2 found is this build's and no installed
# one. It names folders of bundles, and the build folder holds much else that LV2's loader would
# try to read as bundles: a folder of its own holds a link to the bundle.
mkdir -p "$scratch/lv2"
ln -s "$lv2" "$scratch/lv2/velmora.lv2"
export LXVST_PATH=$build VST3_PATH=$build LV2_PATH=$scratch/lv2
unset DISPLAY
started=$(date +%s.%N)
since() { awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f s", b - a }'; }

# The plug-in's five parameters as Ardour takes them: VST 2.4 host values (0..1), VST3 and LV2
# values in the parameters' own units. Non-default everywhere: 45 rpm, flutter unlinked, depth
# 500 of 1000, noise 2.5, gate off. The null settings keep the defaults but depth 0 and noise 0.
changed2=1,0,0.5,0.25,0
changed3=1,0,500,2.5,0
null=0,1,0,0,1
# The largest difference a null may show: the signal path is exact today (0), this leaves room
# for float rounding only, at -120 dB.
tolerance=1e-6

# Runs one Ardour tool; its chatter goes to a log that is shown when it fails or prints FAIL.
log=$scratch/log.txt
run() {
  local status=0
  timeout 120 "$@" >"$log" 2>&1 || status=$?
  judge "$status" "$@"
}

# The log of a tool run that ended with STATUS: shown whole and failed when the status is not 0
# or the tool printed FAIL, else shown without Ardour's routine chatter, indented.
judge() {
  local status=$1
  shift
  if ((status != 0)) || grep -q '^FAIL' "$log"; then
    cat "$log" >&2
    fail "$(basename "$1") ${*:2} (status $status)"
  fi
  grep -v -E '^\[WARNING\]: (Falling back to Reasonable Synth|No synth for midi-audition found)|^Butler drops pool trash|^Do \*not\* Emulate VST Bypass|^lua/.* call.slot' "$log" \
    | grep -v '^ok$' | sed 's/^/  /' || true
}

# A module's cache entry counts only if it is newer than the module: a module written within
# the scan's second would be seen as stale and left out.
settle() {
  local written
  written=$(stat -c %Y "$1") || fail "cannot read the time $1 was written"
  (($(date +%s) - written >= 2)) || sleep 2
}

# session FORMAT NAME VALUES BYPASS: made, saved, reopened and checked, saved again.
session() {
  local t
  t=$(date +%s.%N)
  run ardour7-lua "$lib/session.lua" create "$lib" "$scratch/$2" "$2" "$1" "$3" "$4"
  run ardour7-lua "$lib/session.lua" reopen "$lib" "$scratch/$2" "$2" "$1" "$3" "$4"
  echo "  session $2 made and reopened in $(since "$t")"
}

# ardour7-export of Ardour 7.3 now and then aborts as an export ends: glibc finds the heap
# damaged while the tool frees its own export objects (status 134, a malloc message after
# "Exporting Audio"; the stacks seen were its main thread releasing the channel setup and the
# engine's thread releasing the file writer and the format). Sessions with no plug-in in them
# do it too, more often on a loaded machine. Such an abort is run again, at most three times,
# and said; any other failure, or a fourth abort in a row, fails the test. The output goes
# first, so no half-written file counts.
malloc_abort='double free or corruption[^*]*|free\(\): invalid[^*]*|corrupted size vs\. prev_size|malloc\(\): [^*]*|munmap_chunk\(\)[^*]*'

# export NAME OUT [SEED]: ardour7-export, 32-bit float at the session's rate, with VELMORA_SEED
# set to SEED (7 unless given; empty: unset).
export_session() {
  local t seed=${3-7} status attempt why
  local command=(ardour7-export -b float -o "$2" "$scratch/$1" "$1")
  t=$(date +%s.%N)
  for attempt in 1 2 3 4; do
    rm -f "$2"
    status=0
    if [[ -n $seed ]]; then
      VELMORA_SEED=$seed timeout 120 "${command[@]}" >"$log" 2>&1 || status=$?
    else
      (unset VELMORA_SEED; exec timeout 120 "${command[@]}") >"$log" 2>&1 || status=$?
    fi
    ((status == 134 && attempt < 4)) && grep -q 'Exporting Audio' "$log" || break
    why=$(grep -o -E "$malloc_abort" "$log" | head -1) || break
    echo "  ardour7-export aborted in its teardown: $why; exporting again (attempt $((attempt + 1)) of 4)"
  done
  judge "$status" "${command[@]}"
  [[ -s $2 ]] || fail "ardour7-export wrote no $2"
  echo "  exported $1 in $(since "$t")"
}

check() { run ardour7-lua "$lib/compare.lua" "$lib" "$@"; }

echo "ardour-tests: VST 2.4 module $vst2"
settle "$vst2"
listing=$(LD_LIBRARY_PATH=/usr/lib/ardour7 "$scanner2" -f -v "$vst2" 2>&1) || { echo "$listing" >&2; fail "the VST 2.4 scanner cannot read $vst2"; }
info=$(grep -o '<VST2Info [^>]*>' <<<"$listing") || { echo "$listing" >&2; fail "the VST 2.4 scanner lists no plug-in"; }
echo "  scanner: $info"
for want in 'id="6248"' 'name="KORVALDEN - Velmora - 20241113"' 'creator="KORVALDEN"' 'n_inputs="2"' 'n_outputs="2"' 'has_editor="1"'; do
  grep -qF "$want" <<<"$info" || fail "the VST 2.4 scanner did not read $want"
done

session vst2 vst2-changed "$changed2" 0
export_session vst2-changed "$scratch/vst2-changed-1.wav"
export_session vst2-changed "$scratch/vst2-changed-2.wav"
echo "  the two exports, chunk by chunk:"
check identical "$scratch/vst2-changed-1.wav" "$scratch/vst2-changed-2.wav"
check changed "$scratch/vst2-changed-1.wav"
# Without the seed each run's instance makes noise of its own: the sameness above is the seed's.
export_session vst2-changed "$scratch/vst2-changed-unseeded.wav" ""
echo "  an export without VELMORA_SEED against the seeded one:"
check differs "$scratch/vst2-changed-1.wav" "$scratch/vst2-changed-unseeded.wav"
session vst2 vst2-null "$null" 0
export_session vst2-null "$scratch/vst2-null.wav"
check null "$scratch/vst2-null.wav" "$tolerance"

if [[ ! -f $vst3_binary ]]; then
  echo "ardour-tests: note: no VST3 bundle in this build (no $vst3_binary); the VST3 part is skipped"
else
  echo "ardour-tests: VST3 bundle $vst3"
  settle "$vst3_binary"
  listing=$(LD_LIBRARY_PATH=/usr/lib/ardour7 "$scanner3" -f -v "$vst3" 2>&1) || { echo "$listing" >&2; fail "the VST3 scanner cannot read $vst3"; }
  info=$(grep -o '<VST3Info [^>]*>' <<<"$listing") || { echo "$listing" >&2; fail "the VST3 scanner lists no plug-in"; }
  echo "  scanner: $info"
  for want in 'name="Velmora"' 'vendor="KORVALDEN"' 'n_inputs="2"' 'n_outputs="2"'; do
    grep -qF "$want" <<<"$info" || fail "the VST3 scanner did not read $want"
  done
  session vst3 vst3-changed "$changed3" 0
  export_session vst3-changed "$scratch/vst3-changed.wav"
  echo "  the VST3 export against the VST 2.4 export of the same session:"
  check same "$scratch/vst2-changed-1.wav" "$scratch/vst3-changed.wav"
  session vst3 vst3-null "$null" 0
  export_session vst3-null "$scratch/vst3-null.wav"
  check null "$scratch/vst3-null.wav" "$tolerance"
  # Bypassed with every value changed: what comes out is the input, delayed by the latency the
  # plug-in reports, which Ardour takes back.
  session vst3 vst3-bypassed "$changed3" 1
  export_session vst3-bypassed "$scratch/vst3-bypassed.wav"
  check null "$scratch/vst3-bypassed.wav" "$tolerance"
fi

if [[ ! -f $lv2_binary ]]; then
  echo "ardour-tests: note: no LV2 bundle in this build (no $lv2_binary); the LV2 part is skipped"
else
  # Ardour reads an LV2 bundle's description afresh at each start: no scanner, no cache.
  echo "ardour-tests: LV2 bundle $lv2"
  session lv2 lv2-null "$null" 0
  export_session lv2-null "$scratch/lv2-null.wav"
  check null "$scratch/lv2-null.wav" "$tolerance"
  # Bypassed through the `enabled` port with every value changed: the input, delayed by the
  # latency the port reports, which Ardour takes back.
  session lv2 lv2-bypassed "$changed3" 1
  export_session lv2-bypassed "$scratch/lv2-bypassed.wav"
  check null "$scratch/lv2-bypassed.wav" "$tolerance"
  # Last, as it compares two formats: Ardour treats an LV2 unlike a VST 2.4 before the session
  # plays (two blocks run at once to read the latency port, the state restored into an active
  # instance, the audio processed in place), and none of that may change a sample.
  session lv2 lv2-changed "$changed3" 0
  export_session lv2-changed "$scratch/lv2-changed.wav"
  echo "  the LV2 export against the VST 2.4 export of the same session:"
  check same "$scratch/vst2-changed-1.wav" "$scratch/lv2-changed.wav"
fi
echo "ardour-tests: all passed in $(since "$started")"
