#!/usr/bin/env bash
# Installs the Debian packages that are missing, only those:
#   deps.sh program   what configuring the project and building and starting
#                     the program need
#   deps.sh [all]     that, and the fuzz targets' toolchain (CI builds them)
# Installing needs root; through sudo when you are not root. Without either it
# names the missing packages and the command to run as root, and stops.
set -euo pipefail

program=(
  cmake make g++ qtbase5-dev libqt5serialport5-dev protobuf-compiler libprotobuf-dev
  fonts-dejavu-core libbenchmark-dev xvfb xauth
)
fuzzing=(clang libclang-rt-14-dev)

usage() {
  cat <<'USAGE'
usage: deps.sh [program|all]
Installs the Debian packages that are missing, only those:
  program   what configuring the project and building and starting the
            program need
  all       that, and the fuzz targets' toolchain (the default)
Installing needs root; through sudo when you are not root.
USAGE
}

if (($# > 1)); then
  echo "deps.sh: one argument at most" >&2
  usage >&2
  exit 2
fi
case "${1:-all}" in
  -h | --help)
    usage
    exit 0
    ;;
  program) packages=("${program[@]}") ;;
  all) packages=("${program[@]}" "${fuzzing[@]}") ;;
  *)
    echo "deps.sh: unknown argument $1" >&2
    usage >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
((${#missing[@]})) || exit 0

install=(apt-get install -y --no-install-recommends "${missing[@]}")
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null; then
  sudo=(sudo)
else
  cat >&2 <<MESSAGE
These Debian packages are missing: ${missing[*]}
Installing them needs root, and this user is not root and has no sudo.
Run this as root (for example after "su -"), then run this command again:

    apt-get update && ${install[*]}

MESSAGE
  exit 1
fi
echo "Installing missing packages: ${missing[*]}"
"${sudo[@]}" apt-get update
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive "${install[@]}"
