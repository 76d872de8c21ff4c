#!/usr/bin/env bash
# Builds the Linux module and tools, and the Windows module and test host. Each build makes
# the VST 2.4 module and the VST3 bundle beside it:
#   build/linux/velmora.so        build/linux/velmora.vst3/Contents/x86_64-linux/velmora.so
#   build/windows/velmora.dll     build/windows/velmora.vst3/Contents/x86_64-win/velmora.vst3
# each bundle with the font's license in Contents/Resources/; the Linux build also makes the LV2
# bundle build/linux/velmora.lv2/ (manifest.ttl, velmora.ttl, velmora.so and the license).
#
#   scripts/build.sh [linux] [windows]    the named builds only (default both, in that order)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${VELMORA_JOBS:-$(nproc)}
presets=("$@")
((${#presets[@]})) || presets=(linux windows)
for preset in "${presets[@]}"; do
  case $preset in
    linux|windows) ;;
    *) echo "build.sh: unknown build '$preset' (linux or windows)" >&2; exit 2 ;;
  esac
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  dir=build/$preset
  if [[ $preset == linux ]]; then
    modules=("$dir/velmora.so" "$dir/velmora.vst3/Contents/x86_64-linux/velmora.so")
    # The LV2 bundle: its description, the audio binary and the face's license.
    modules+=("$dir/velmora.lv2/manifest.ttl" "$dir/velmora.lv2/velmora.ttl" "$dir/velmora.lv2/velmora_ui.ttl" "$dir/velmora.lv2/velmora.so"
              "$dir/velmora.lv2/LiberationMono-LICENSE.txt")
  else
    modules=("$dir/velmora.dll" "$dir/velmora.vst3/Contents/x86_64-win/velmora.vst3")
  fi
  modules+=("$dir/velmora.vst3/Contents/Resources/LiberationMono-LICENSE.txt")
  for m in "${modules[@]}"; do
    [[ -f $m ]] || { echo "build.sh: $m was not made" >&2; exit 1; }
    echo "built $m"
  done
done
