#!/usr/bin/env bash
# Runs the Windows GUI backend's tests under wine on a virtual display (Xvfb), so the frame's
# window tests run too. Same prefix handling and arguments as wine-tests.sh.
exec "$(dirname "$0")/wine-tests.sh" --display "$@"
