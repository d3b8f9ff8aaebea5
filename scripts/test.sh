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

source "$root/scripts/options.sh"
no_arguments test.sh "$@"
jobs=$(build_jobs test.sh)

JOBS=$jobs bash "$root/scripts/build.sh"
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"
