#!/usr/bin/env bash
# The commands under scripts/ answer -h and --help with their usage at once,
# and refuse what they do not know with it, without building, installing or
# starting anything: a newcomer who asks for help must not wait for a build.
# Every tool they would reach for (cmake, ctest, apt-get, sudo, dpkg-query,
# xvfb-run) is replaced by a stand-in that notes its call, so that a script
# that goes on past its options is seen, and stopped, at its first step. The
# scripts run from a copy in a scratch project, whose build folder is theirs.
# And try.sh, while another one runs with the same build folder, stops at once
# and leaves that one's emulator line and log alone.
#   test_scripts_help.sh PROJECT_ROOT EMULATOR_PROGRAM
set -uo pipefail
root=$1
emulator=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bin"
for tool in cmake ctest apt-get sudo dpkg-query xvfb-run; do
  cat >"$scratch/bin/$tool" <<STANDIN
#!/usr/bin/env bash
printf '%s\n' "$tool \$*" >>"$scratch/called"
exit 97
STANDIN
  chmod +x "$scratch/bin/$tool"
done
export PATH="$scratch/bin:$PATH" HOME="$scratch/home"
mkdir "$HOME"
project=$scratch/project
mkdir "$project"
cp -R "$root/scripts" "$project/"
unset DISPLAY WAYLAND_DISPLAY JOBS

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Runs a script; sets out, err, status and called (what it started).
run() {
  rm -f "$scratch/called"
  bash "$project/scripts/$1" "${@:2}" >"$scratch/out" 2>"$scratch/err" </dev/null
  status=$?
  out=$(cat "$scratch/out")
  err=$(cat "$scratch/err")
  called=$(cat "$scratch/called" 2>/dev/null)
}

for script in run.sh test.sh try.sh build.sh deps.sh; do
  for option in -h --help; do
    run "$script" "$option"
    [ "$status" -eq 0 ] || fail "$script $option exits $status"
    [[ $out == "usage: $script"* ]] || fail "$script $option prints no usage: $out"
    [ -z "$err" ] || fail "$script $option complains: $err"
    [ -z "$called" ] || fail "$script $option started: $called"
  done
  for refused in --bogus -x; do
    run "$script" "$refused"
    [ "$status" -eq 2 ] || fail "$script $refused exits $status"
    [ -z "$out" ] || fail "$script $refused prints on standard output: $out"
    [[ $err == *"$refused"*"usage: $script"* ]] || fail "$script $refused says: $err"
    [ -z "$called" ] || fail "$script $refused started: $called"
  done
done

# try.sh knows the emulator's options; what the emulator's line is called is
# try.sh's own choice, and a value left out is refused before any build.
for line in "--link x" "--presets" "--refuse-slot" "--presets=" "--accept-stand-in-firmware extra"; do
  # shellcheck disable=SC2086 # the words of each line are its arguments
  run try.sh $line
  [ "$status" -eq 2 ] || fail "try.sh $line exits $status"
  [[ $err == *"usage: try.sh"* ]] || fail "try.sh $line says: $err"
  [ -z "$called" ] || fail "try.sh $line started: $called"
done

# Each option the emulator takes, but the line's link, try.sh names in its
# usage and passes on, in the virtual display too.
run try.sh --help
usage=$out
options=$("$emulator" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u)
[ -n "$options" ] || fail "the emulator names no options"
for option in $options; do
  case "$option" in --help | --help-all | --link) continue ;; esac
  [[ $usage == *"$option"* ]] || fail "try.sh's usage leaves out $option"
done
run try.sh --accept-stand-in-firmware --refuse-slot 3 --presets "a folder" --refuse-slot=4
[[ $called == "xvfb-run "*"/scripts/try.sh --accept-stand-in-firmware --refuse-slot 3 --presets a folder --refuse-slot=4" ]] ||
  fail "try.sh starts again in a virtual display as: $called"

# The number of build jobs is checked before anything is built.
for script in build.sh test.sh; do
  rm -f "$scratch/called"
  JOBS=many bash "$project/scripts/$script" >/dev/null 2>"$scratch/err" </dev/null
  status=$?
  [ "$status" -eq 2 ] || fail "JOBS=many $script exits $status"
  [ ! -e "$scratch/called" ] || fail "JOBS=many $script started: $(cat "$scratch/called")"
done

# A second try.sh with the same build folder, while the first holds the
# folder's lock (played here by this test), stops before the virtual display
# and the build, and before it touches the first one's line and log.
build=$project/build
mkdir -p "$build"
ln -s /dev/pts/first "$build/emulator-line"
echo "the first run's log" >"$build/sorvex_gui.log"
exec 8>>"$build/try.lock"
flock -n 8 || fail "the test cannot take try.sh's lock"
run try.sh
[ "$status" -eq 1 ] || fail "a second try.sh exits $status"
[[ $err == "try.sh: another try.sh runs with $build"* ]] || fail "a second try.sh says: $err"
[ -z "$called" ] || fail "a second try.sh started: $called"
[ "$(readlink "$build/emulator-line")" = /dev/pts/first ] ||
  fail "a second try.sh changed the first one's line"
[ "$(cat "$build/sorvex_gui.log")" = "the first run's log" ] ||
  fail "a second try.sh changed the first one's log"
exec 8>&-

# Once the lock is free it goes on, and its run again in the virtual display
# holds the lock it took already: it goes on to the build. The stand-in runs
# it with a display, as xvfb-run does: as its child, keeping what it was
# handed open until the child ends.
mkdir "$scratch/display"
cat >"$scratch/display/xvfb-run" <<STANDIN
#!/usr/bin/env bash
printf '%s\n' "xvfb-run \$*" >>"$scratch/called"
shift 3
DISPLAY=:99 "\$@"
STANDIN
chmod +x "$scratch/display/xvfb-run"
PATH="$scratch/display:$PATH" run try.sh
[[ $called == "xvfb-run "*$'\n'* ]] || fail "try.sh with the lock free started: $called"
[[ $err != *"another try.sh runs"* ]] || fail "try.sh in the virtual display stops itself: $err"

if ((failures)); then
  echo "$failures failures"
  exit 1
fi
echo "every script answers at once"
