#!/usr/bin/env bash
# Builds the program, and only what it needs, and starts it. The test command
# builds the rest.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/build.sh" program
program="$root/build/bin/sorvex_gui"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$program"
fi
echo "No display found: starting the preset manager in a virtual X display (xvfb-run)." >&2
exec xvfb-run -a -s "-screen 0 1024x900x24" "$program"
