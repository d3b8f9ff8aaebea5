#!/usr/bin/env bash
# Tries the program without the instrument. Builds the program and the
# instrument emulator (only those), starts the emulator, and starts the
# program with the emulator's line offered first in the port choice. Closing
# the program stops the emulator, and so does interrupting this script (which
# then closes the program too). The options are the emulator's, such as
# --accept-stand-in-firmware (see the README).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Without a display the whole of it runs again inside a virtual one, which
# ends with it.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: trying the preset manager in a virtual X display (xvfb-run)." >&2
  exec xvfb-run -a -s "-screen 0 1024x900x24" bash "${BASH_SOURCE[0]}" "$@"
fi

bash "$root/scripts/build.sh" try
bin=$root/build/bin
# The name the program is told; each emulator points it at its own line, so a
# restarted emulator is found there again.
line=$root/build/emulator-line

emulator=
program=
stop() {
  if [ -n "$program" ]; then
    kill "$program" 2>/dev/null || true
    wait "$program" 2>/dev/null || true
  fi
  if [ -n "$emulator" ]; then
    # It removes its link as it ends.
    kill "$emulator" 2>/dev/null || true
    wait "$emulator" 2>/dev/null || true
  fi
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# The emulator's first lines say that its line is there; what it prints
# after them (every message it receives) goes on to the terminal.
exec 3< <(exec "$bin/sorvex-emulator" --link "$line" "$@")
emulator=$!
if ! read -r terminal <&3 || ! read -r _ <&3; then
  echo "The instrument emulator did not start." >&2
  exit 1
fi
echo "The instrument emulator plays on $terminal, which the program offers first as $line."
cat <&3 &
exec 3<&-

SORVEX_EXTRA_PORTS=$line "$bin/sorvex_gui" &
program=$!
status=0
wait "$program" || status=$?
program=
exit "$status"
