#!/usr/bin/env bash
# Configures and builds the project in <project>/build; what it builds is
# chosen by its argument, so that the run and try commands build no more than
# they start (see the usage below).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

usage() {
  cat <<'USAGE'
usage: build.sh [program|try|all]
Configures and builds the project in <project>/build:
  program   only the program and what it needs (its libraries, the embedded
            resources and the shipped preset sets)
  try       that, and the instrument emulator (scripts/try.sh)
  all       everything (the default): the program, the tests, the benchmarks
            and the tools
Build jobs: JOBS=N build.sh ... (default: every core, as nproc counts them).
USAGE
}

source "$root/scripts/options.sh"
what=all
case $# in
  0) ;;
  1)
    case "$1" in
      -h | --help)
        usage
        exit 0
        ;;
      program | try | all) what=$1 ;;
      *) refuse build.sh "unknown argument $1" ;;
    esac
    ;;
  *) refuse build.sh "one argument at most" ;;
esac
jobs=$(build_jobs build.sh)

case "$what" in
  program) deps=program targets=(--target sorvex_gui) ;;
  try) deps=program targets=(--target sorvex_gui sorvex-emulator) ;;
  all) deps=all targets=() ;;
esac
bash "$root/scripts/deps.sh" "$deps"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$root/build" -j "$jobs" "${targets[@]}"
