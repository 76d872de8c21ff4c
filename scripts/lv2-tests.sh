#!/usr/bin/env bash
# The LV2 bundle as Linux users meet it, through Debian's own tools:
#   - lv2_validate on the bundle's Turtle: no error and no warning (it exits 0 either way, so
#     its output is read);
#   - lv2info lists the plug-in, its class, latency port and every port with its symbol, name,
#     range, default, properties and scale points;
#   - lv2apply renders through the bundle the very samples velmora-render gives through the
#     VST 2.4 module for the same input, settings and VELMORA_SEED (both delayed by the 401
#     samples of latency), NaN and out-of-range port values taken as the default and the range's
#     end, depth 0 and noise 0 the input delayed, the enabled port at 0 the input delayed once the
#     crossfade is over;
#   - velmora-render through the project's LV2 host library renders what it renders through the
#     VST 2.4 module;
#   - velmora-validate's LV2 categories pass on the bundle;
#   - jalv, the console host, on JACK's dummy backend with no display: it loads, runs for seconds
#     and takes a control change, which the plug-in's own output port shows back.
#
#   scripts/lv2-tests.sh [BUILD_DIR]     default build/linux (scripts/build.sh linux makes it)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/linux}
bundle=$build/velmora.lv2
module=$build/velmora.so
render=$build/host/velmora-render
uri=https://korvalden.com/lv2/velmora
wav=tests/lv2/wavdata.py

for f in "$bundle/manifest.ttl" "$bundle/velmora.ttl" "$bundle/velmora_ui.ttl" "$bundle/velmora.so" \
         "$bundle/LiberationMono-LICENSE.txt" "$module" "$render"; do
  [[ -f $f ]] || { echo "lv2-tests: $f is missing (scripts/build.sh linux makes it)" >&2; exit 1; }
done
for t in lv2_validate lv2info lv2apply jalv jackd python3; do
  command -v "$t" >/dev/null || { echo "lv2-tests: no $t (scripts/install.sh installs it)" >&2; exit 1; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmora-lv2.XXXXXX")
jack_pid=
cleanup() {
  if [[ -n $jack_pid ]]; then kill "$jack_pid" 2>/dev/null || true; wait "$jack_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# The bundle alone on the plug-in path, beside the LV2 vocabulary bundles (lv2core and the rest) that lilv reads classes from.
mkdir -p "$scratch/lv2"
ln -s "$(cd "$bundle" && pwd)" "$scratch/lv2/velmora.lv2"
export LV2_PATH=$scratch/lv2:/usr/lib/lv2

failures=0
pass() { echo "lv2-tests: ok   $*"; }
fail() { echo "lv2-tests: FAIL $*" >&2; failures=$((failures + 1)); }

# ------------------------------------------------------------------------------ lv2_validate
validate_out=$(lv2_validate "$bundle"/*.ttl 2>&1 || true)
echo "$validate_out" | grep -v '^Skipping file' | sed 's/^/  lv2_validate: /'
if echo "$validate_out" | grep -q '^Found 0 errors' &&
   ! echo "$validate_out" | grep -qiE '^(error|warning)'; then
  pass "lv2_validate: no error, no warning"
else
  fail "lv2_validate reports problems (above)"
fi

# ------------------------------------------------------------------------------ lv2info
lv2info "$uri" >"$scratch/info.txt" 2>"$scratch/info.err" || true
sed 's/^/  lv2info: /' "$scratch/info.txt"
if python3 - "$scratch/info.txt" <<'EOF'
import re, sys
text = open(sys.argv[1]).read()
core = "http://lv2plug.in/ns/lv2core#"
# index: symbol, name, (minimum, maximum, default) or None, properties, designation, points
expected = {
    0: ("in_left", "In left", None, set(), None, None),
    1: ("in_right", "In right", None, set(), None, None),
    2: ("out_left", "Out left", None, set(), None, None),
    3: ("out_right", "Out right", None, set(), None, None),
    4: ("speed", "Record speed", (0, 1, 0), {"integer", "enumeration"}, None,
        {0.0: "33 1/3 rpm", 1.0: "45 rpm"}),
    5: ("link", "L/R flutter linked", (0, 1, 1), {"toggled"}, None, None),
    6: ("depth", "Flutter depth", (0, 1000, 350), set(), None, None),
    7: ("noise", "Noise level", (0, 10, 1), set(), None, None),
    8: ("gate", "Noise gate", (0, 1, 1), {"toggled"}, None, None),
    9: ("enabled", "Enabled", (0, 1, 1), {"toggled"}, "enabled", None),
    10: ("latency", "Latency", (0, 401, 401), {"integer", "reportsLatency"}, "latency", None),
    11: ("input_level", "Input level", (-144, 24, -144), set(), None, None),
    12: ("gate_level", "Gate opening", (0, 1, 0), set(), None, None),
    13: ("flutter_curve", "Flutter curve", (-1, 1, 0), set(), None, None),
    14: ("flutter_depth", "Flutter depth in force", (0, 1000, 350), set(), None, None),
}
kinds = {i: ("Input" if i in (0, 1) or 4 <= i <= 9 else "Output",
             "Audio" if i <= 3 else "Control") for i in expected}
problems = []
for line, want in (("Name:", "Velmora"), ("Class:", "Simulator Plugin"),
                   ("Has latency:", "yes, reported by port 10")):
    m = re.search(r"^\t" + re.escape(line) + r"\s+(.*)$", text, re.M)
    if not m or m.group(1).strip() != want:
        problems.append(f"{line} {m.group(1) if m else 'missing'} (want {want})")
if "http://lv2plug.in/ns/ext/state#interface" not in text:
    problems.append("no state interface listed")
blocks = re.split(r"^\tPort (\d+):$", text, flags=re.M)
ports = {int(blocks[i]): blocks[i + 1] for i in range(1, len(blocks), 2)}
if sorted(ports) != sorted(expected):
    problems.append(f"ports {sorted(ports)}")
for i, (symbol, name, rng, props, designation, points) in expected.items():
    b = ports.get(i, "")
    field = lambda key: (re.search(r"^\t\t" + key + r":\s+(.*)$", b, re.M) or [None, None])[1]
    types = set(re.findall(core + r"(\w+Port)", b))
    if types != {kinds[i][0] + "Port", kinds[i][1] + "Port"}:
        problems.append(f"port {i}: types {types}")
    if field("Symbol") != symbol or field("Name") != name:
        problems.append(f"port {i}: {field('Symbol')} / {field('Name')}")
    if rng is not None:
        got = tuple(float(field(k) or "nan") for k in ("Minimum", "Maximum", "Default"))
        if got != tuple(float(x) for x in rng):
            problems.append(f"port {i}: range/default {got}")
    got_props = set(re.findall(core + r"(integer|enumeration|toggled|reportsLatency)\b", b))
    if got_props != props:
        problems.append(f"port {i}: properties {got_props}")
    if (field("Designation") or None) != (designation and core + designation):
        problems.append(f"port {i}: designation {field('Designation')}")
    got_points = {float(v): l for v, l in re.findall(r'^\t\t\t(\S+) = "(.*)"$', b, re.M)}
    if got_points != (points or {}):
        problems.append(f"port {i}: scale points {got_points}")
for p in problems:
    print("  lv2info:", p)
sys.exit(1 if problems else 0)
EOF
then
  pass "lv2info: the plug-in and its 15 ports as described"
else
  fail "lv2info's listing (above)"
fi

# ------------------------------------------------------------------------------ lv2apply
python3 "$wav" make "$scratch/in.wav" 3 44100
# name | lv2apply's port values | velmora-render's options | seed
cases=(
  "defaults||--seed 1|1"
  "45 rpm, unlinked, deep, loud, ungated|-c speed 1 -c link 0 -c depth 800 -c noise 4 -c gate 0|--rpm 45 --link 0 --depth 800 --noise 4 --gate 0 --seed 7|7"
  "33 rpm, shallow, quiet|-c depth 60 -c noise 0.25|--depth 60 --noise 0.25 --seed 123456|123456"
  "NaN ports as the defaults|-c depth nan -c noise nan -c speed nan|--seed 5|5"
  "values past the range at its ends|-c depth 5000 -c noise -3 -c speed 7|--depth 1000 --noise 0 --rpm 45 --seed 9|9"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name controls options seed <<<"$c"
  # shellcheck disable=SC2086  # the lists are words
  if VELMORA_SEED=$seed lv2apply -i "$scratch/in.wav" -o "$scratch/lv2.wav" $controls "$uri" \
       >"$scratch/apply.log" 2>&1 &&
     "$render" "$scratch/in.wav" "$scratch/vst2.wav" $options --module "$module" >/dev/null 2>&1 &&
     result=$(python3 "$wav" compare "$scratch/lv2.wav" "$scratch/vst2.wav"); then
    pass "lv2apply = velmora-render (VST 2.4), $name: $result"
  else
    fail "lv2apply against velmora-render, $name: ${result:-$(cat "$scratch/apply.log")}"
  fi
  result=
done
# The same seed through a different one must change the noise, or the comparisons above prove
# little about the seed.
VELMORA_SEED=2 lv2apply -i "$scratch/in.wav" -o "$scratch/seed2.wav" "$uri" >/dev/null 2>&1 || true
VELMORA_SEED=1 lv2apply -i "$scratch/in.wav" -o "$scratch/seed1.wav" "$uri" >/dev/null 2>&1 || true
if ! python3 "$wav" compare "$scratch/seed1.wav" "$scratch/seed2.wav" >/dev/null; then
  pass "lv2apply: VELMORA_SEED 1 and 2 render different noise"
else
  fail "lv2apply: VELMORA_SEED changes nothing"
fi
# 44100 Hz: the bypass's crossfade is 441 samples, after which the input comes out delayed.
for c in "depth 0, noise 0|-c depth 0 -c noise 0|401" "enabled 0 (the host's bypass)|-c enabled 0|842"; do
  IFS='|' read -r name controls from <<<"$c"
  # shellcheck disable=SC2086
  if VELMORA_SEED=3 lv2apply -i "$scratch/in.wav" -o "$scratch/lv2.wav" $controls "$uri" >/dev/null 2>&1 &&
     result=$(python3 "$wav" delayed "$scratch/lv2.wav" "$scratch/in.wav" 401 "$from"); then
    pass "lv2apply, $name: $result"
  else
    fail "lv2apply, $name: ${result:-lv2apply failed}"
  fi
  result=
done

# velmora-render through the project's LV2 host library (liblilv): the bundle renders what the
# VST 2.4 module renders, at block sizes that do not divide the input.
for c in "defaults, blocks of 512|--seed 4" "45 rpm, deep, blocks of 37|--rpm 45 --depth 900 --noise 2 --seed 11 --block 37" \
         "unlinked, ungated, blocks of 4096|--link 0 --gate 0 --seed 99 --block 4096"; do
  IFS='|' read -r name options <<<"$c"
  # shellcheck disable=SC2086
  if "$render" "$scratch/in.wav" "$scratch/lv2.wav" $options --module "$bundle" >/dev/null 2>&1 &&
     "$render" "$scratch/in.wav" "$scratch/vst2.wav" $options --module "$module" >/dev/null 2>&1 &&
     result=$(python3 "$wav" compare "$scratch/lv2.wav" "$scratch/vst2.wav"); then
    pass "velmora-render, the LV2 bundle = the VST 2.4 module, $name: $result"
  else
    fail "velmora-render through the LV2 bundle, $name: ${result:-the render failed}"
  fi
  result=
done

# The validator's LV2 run (lifecycle, processing, block sizes, ports, state, threads, the
# formats alike, and the editor on a virtual display), through the same host library.
validate=$build/host/velmora-validate
display=()
command -v xvfb-run >/dev/null && display=(xvfb-run -a -s "-screen 0 640x480x24")
if [[ -x $validate ]]; then
  if "${display[@]}" "$validate" "$bundle" >"$scratch/validate.out" 2>&1; then
    pass "velmora-validate on the bundle: $(tail -n 1 "$scratch/validate.out")"
  else
    sed 's/^/  velmora-validate: /' "$scratch/validate.out"
    fail "velmora-validate on the bundle: $(tail -n 1 "$scratch/validate.out")"
  fi
else
  fail "no $validate"
fi

# ------------------------------------------------------------------------------ jalv
# A JACK server of our own name on the dummy backend, so nothing here meets a user's server.
export JACK_DEFAULT_SERVER=velmora-lv2-$$
export JACK_NO_AUDIO_RESERVATION=1
unset DISPLAY
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$scratch/jackd.log" 2>&1 &
jack_pid=$!
for _ in $(seq 50); do
  jack_lsp >/dev/null 2>&1 && break
  sleep 0.1
done
# jalv reads commands on stdin: the values, a change of the depth, the values and output
# ports again after it, then end of input, on which it exits.
{
  sleep 2; echo "controls"
  sleep 0.5; echo "set depth 800"
  sleep 2; echo "controls"; echo "monitors"
  sleep 0.5
} | timeout 30 jalv -n velmora-lv2-test "$uri" >"$scratch/jalv.out" 2>&1 || true
echo >>"$scratch/jalv.out"  # its last prompt ends no line
sed 's/^/  jalv: /' "$scratch/jalv.out"
if grep -q "^Block length: 256 frames" "$scratch/jalv.out" &&
   grep -Eq '(^|> )depth = 800\.0+$' "$scratch/jalv.out" &&
   grep -Eq '(^|> )flutter_depth = 800\.0+$' "$scratch/jalv.out" &&
   grep -Eq '(^|> )latency = 401\.0+$' "$scratch/jalv.out"; then
  pass "jalv on the dummy backend: loaded, ran 5 s, the depth set to 800 heard by the plug-in"
else
  fail "jalv run (above)"
fi
kill "$jack_pid" 2>/dev/null || true
wait "$jack_pid" 2>/dev/null || true
jack_pid=

if ((failures)); then
  echo "lv2-tests: $failures failed" >&2
  exit 1
fi
echo "lv2-tests: all passed"
