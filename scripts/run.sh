#!/usr/bin/env bash
# The main job: installs what is missing, builds both plug-ins, then renders the embedded demo
# through the built velmora.so with the render tool, the way a host would drive it.
# Extra arguments go to the render tool (e.g. an input file and --rpm 45).
set -euo pipefail
cd "$(dirname "$0")/.."

echo "run: installing the build and tool dependencies"
scripts/install.sh
echo "run: building the Linux and Windows modules"
scripts/build.sh

render=build/linux/host/velmora-render
module=build/linux/velmora.so
[[ -x $render ]] || { echo "run: $render was not built" >&2; exit 2; }
[[ -f $module ]] || { echo "run: $module was not built" >&2; exit 2; }

if (($#)); then
  echo "run: rendering through $module: $render $*"
  "$render" --module "$module" "$@"
else
  out=build/velmora-demo.wav
  echo "run: rendering the embedded demo through $module to $out"
  "$render" --module "$module" --out "$out"
fi
echo "run: built $module and build/windows/velmora.dll"
