#!/usr/bin/env bash
# Builds the program, and only what it needs, and starts it. The test command
# builds the rest.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

usage() {
  cat <<'USAGE'
usage: run.sh
Builds the program, and only what it needs, in <project>/build and starts it;
without a display, in a virtual one (xvfb-run).
Build jobs: JOBS=N run.sh (default: every core, as nproc counts them).
USAGE
}

source "$root/scripts/options.sh"
no_arguments run.sh "$@"

bash "$root/scripts/build.sh" program
program="$root/build/bin/sorvex_gui"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$program"
fi
echo "No display found: starting the preset manager in a virtual X display (xvfb-run)." >&2
exec xvfb-run -a -s "-screen 0 1024x900x24" "$program"
