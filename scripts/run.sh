#!/usr/bin/env bash
# Builds the program and starts it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/build.sh"
# The program looks for its placeholder preset under "Resources" of the
# current folder, which the build puts in build/.
cd "$root/build"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec ./bin/sorvex_gui
fi
echo "No display found: starting the preset manager in a virtual X display (xvfb-run)." >&2
exec xvfb-run -a -s "-screen 0 1024x900x24" ./bin/sorvex_gui
