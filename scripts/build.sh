#!/usr/bin/env bash
# Configures and builds the project in <project>/build:
#   build.sh program   only the program and what it needs (its libraries, the
#                      embedded resources and the shipped preset sets)
#   build.sh [all]     everything: the program, the tests, the benchmarks and
#                      the tools
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
what=${1:-all}
bash "$root/scripts/deps.sh" "$what"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ "$what" = program ]; then
  cmake --build "$root/build" -j "$(nproc)" --target sorvex_gui
else
  cmake --build "$root/build" -j "$(nproc)"
fi
