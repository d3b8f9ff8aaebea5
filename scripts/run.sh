#!/usr/bin/env bash
# Builds the program and starts it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/build.sh"
if [ ! -x "$root/build/bin/sorvex_gui" ]; then
  echo "The preset manager's window is not built yet: only its libraries and tests exist so far." >&2
  echo "Run scripts/test.sh to build and run the tests." >&2
  exit 1
fi
