#!/usr/bin/env bash
# Tries the program without the instrument. Builds the program and the
# instrument emulator (only those), starts the emulator, and starts the
# program with the emulator's line offered first in the port choice. Closing
# the program stops the emulator, and so does interrupting this script (which
# then closes the program too). The terminal is the emulator's: the program's
# own log goes to a file. The options are the emulator's (see the usage below
# and the README), checked here so that a mistyped one costs no build. It
# runs once per build folder at a time.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

usage() {
  cat <<'USAGE'
usage: try.sh [--presets FOLDER] [--refuse-slot SLOT]... [--accept-stand-in-firmware]
Builds the program and the instrument emulator in <project>/build, and only
those, starts the emulator, and starts the program with the emulator's line
offered first in the port choice. The terminal shows every message the
emulator receives; the program's log goes to build/sorvex_gui.log.
One run per build folder: a second try.sh started while one runs stops at
once, and leaves the first one's line and log alone.
The options are the emulator's, passed on to it:
  --presets FOLDER            fill the slots from this bank set folder instead
                              of generated presets
  --refuse-slot SLOT          refuse every export request and import for this
                              slot, from 0 to 255 (as often as you like)
  --accept-stand-in-firmware  let the firmware image that the build makes in
                              place of a real one succeed, which an
                              instrument refuses
Build jobs: JOBS=N try.sh ... (default: every core, as nproc counts them).
USAGE
}

source "$root/scripts/options.sh"

# The line's link is this script's to give, so --link is not passed on.
emulator_options=()
while (($#)); do
  case "$1" in
    -h | --help)
      usage
      exit 0
      ;;
    --accept-stand-in-firmware) emulator_options+=("$1") ;;
    --presets=* | --refuse-slot=*)
      [ -n "${1#*=}" ] || refuse try.sh "${1%%=*} takes a value"
      emulator_options+=("$1")
      ;;
    --presets | --refuse-slot)
      (($# > 1)) || refuse try.sh "$1 takes a value"
      emulator_options+=("$1" "$2")
      shift
      ;;
    *) refuse try.sh "unknown option $1" ;;
  esac
  shift
done

# One run per build folder: a second one would take over the first one's
# emulator line (and remove it as it ends) and replace its log. So it stops
# here, before the virtual display and the build. The lock is held on
# descriptor 9 for as long as this script and what it starts run; the run
# again inside the virtual display inherits it, already held.
build=$root/build
lock=$build/try.lock
mkdir -p "$build"
if ! [ /dev/fd/9 -ef "$lock" ]; then
  exec 9>>"$lock"
fi
if ! flock -n 9; then
  echo "try.sh: another try.sh runs with $build (its emulator's line and its program's" \
    "log are there); this one stops. Close that program's window first." >&2
  exit 1
fi

# Without a display the whole of it runs again inside a virtual one, which
# ends with it.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: trying the preset manager in a virtual X display (xvfb-run)." >&2
  exec xvfb-run -a -s "-screen 0 1024x900x24" bash "${BASH_SOURCE[0]}" "${emulator_options[@]}"
fi

bash "$root/scripts/build.sh" try
bin=$build/bin
# The name the program is told; each emulator points it at its own line, so a
# restarted emulator is found there again.
line=$build/emulator-line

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
exec 3< <(exec "$bin/sorvex-emulator" --link "$line" "${emulator_options[@]}")
emulator=$!
if ! read -r terminal <&3 || ! read -r _ <&3; then
  status=0
  wait "$emulator" 2>/dev/null || status=$?
  emulator=
  echo "The instrument emulator did not start." >&2
  # A value it refused (its reason and usage are above) is the command line's.
  exit $((status == 2 ? 2 : 1))
fi
echo "The instrument emulator plays on $terminal, which the program offers first as $line."
cat <&3 &
exec 3<&-

# Its log would bury the emulator's lines; each start replaces the last one's.
log=$build/sorvex_gui.log
echo "The program's log (its standard output and error) goes to $log."
SORVEX_EXTRA_PORTS=$line "$bin/sorvex_gui" >"$log" 2>&1 &
program=$!
status=0
wait "$program" || status=$?
program=
exit "$status"
