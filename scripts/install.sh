#!/usr/bin/env bash
# Installs everything the build, the tools and the tests need (Debian 12, as root).
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  # The one clang, for the sanitizer, real-time and fuzzing builds; its runtimes (libFuzzer and
  # the sanitizers) are a package of their own, which clang only recommends.
  clang-19 libclang-rt-19-dev llvm-19
  googletest libgtest-dev libbenchmark-dev
  libsndfile1-dev
  libcairo2-dev libfontconfig-dev libfreetype-dev libx11-dev libxtst-dev fonts-liberation fonts-dejavu-core
  xvfb xauth
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
  wine64
  # A real host for the modules: Ardour 7's headless Lua session tool, exporter and plug-in scanners.
  ardour
  locales
  # The VST3 interface's C declarations (travesty/, ISC), which both builds include where the
  # package installs them.
  dpf-source
  # LV2: the headers the plug-in builds on, liblilv for the host library, and the tools the LV2
  # tests run (lv2_validate needs sord_validate from sordi; jalv's console host runs on JACK's
  # dummy backend, jackd2).
  lv2-dev liblilv-dev lilv-utils serdi sordi jalv jackd2
  # CPUs with and without AVX2 emulated for the Linux build (scripts/cpu-tests.sh).
  qemu-user
)

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A comma-decimal locale, so the tests can check that number texts ignore the host's locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  localedef -i de_DE -f UTF-8 de_DE.UTF-8 2>/dev/null || echo "note: no de_DE locale; locale checks will be skipped"
fi

# The editor's own face for "Courier New" where the system has none: LiberationMono-Regular.ttf
# 2.x, taken from Debian's fonts-liberation2 package file and unpacked into the tree, not
# installed (fontconfig and wine would then prefer it to the 1.07 faces the substitute tests
# use). The build embeds it from here.
root=$(cd "$(dirname "$0")/.." && pwd)
font_tree=$root/third_party/fonts-liberation2
if [[ ! -f $font_tree/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf ]]; then
  echo "unpacking fonts-liberation2 into third_party/fonts-liberation2"
  download=$(mktemp -d)
  if ! (cd "$download" && apt-get download -qq fonts-liberation2 2>/dev/null); then
    apt-get update -qq
    (cd "$download" && apt-get download -qq fonts-liberation2 2>/dev/null)
  fi
  rm -rf "$font_tree"
  mkdir -p "$font_tree"
  dpkg-deb -x "$download"/fonts-liberation2_*.deb "$font_tree"
  rm -rf "$download"
fi
