#!/usr/bin/env bash
# Configures and builds the project in <project>/build, on every core:
#   build.sh program   only the program and what it needs (its libraries, the
#                      embedded resources and the shipped preset sets)
#   build.sh try       that, and the instrument emulator (scripts/try.sh)
#   build.sh [all]     everything: the program, the tests, the benchmarks and
#                      the tools
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
what=${1:-all}
case "$what" in
  program) deps=program targets=(--target sorvex_gui) ;;
  try) deps=program targets=(--target sorvex_gui sorvex-emulator) ;;
  all) deps=all targets=() ;;
  *)
    echo "usage: build.sh [program|try|all]" >&2
    exit 2
    ;;
esac
bash "$root/scripts/deps.sh" "$deps"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$root/build" -j "$(nproc)" "${targets[@]}"
