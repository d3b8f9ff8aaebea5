#!/usr/bin/env bash
# Builds the project and runs every test: the command a change has to pass.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

usage() {
  cat <<'USAGE'
usage: test.sh
Builds everything in <project>/build (the program, the tests, the benchmarks
and the tools) and runs every test.
Build and test jobs: JOBS=N test.sh (default: every core, as nproc counts them).
USAGE
}

if (($#)); then
  case "$1" in
    -h | --help)
      usage
      exit 0
      ;;
  esac
  echo "test.sh: unknown argument $1" >&2
  usage >&2
  exit 2
fi
jobs=${JOBS:-$(nproc)}
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "test.sh: JOBS is a number of jobs, not $jobs" >&2
  exit 2
fi

JOBS=$jobs bash "$root/scripts/build.sh"
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"
