# What the commands under scripts/ share about their command lines, sourced
# by them: each answers -h and --help with its own usage() at once, and
# refuses what it does not know, before it builds or installs anything.

# Prints the usage and stops: "refuse NAME REASON".
refuse() {
  echo "$1: $2" >&2
  usage >&2
  exit 2
}

# For a command that takes no arguments: "no_arguments NAME "$@"".
no_arguments() {
  local name=$1
  shift
  (($#)) || return 0
  case "$1" in
    -h | --help)
      usage
      exit 0
      ;;
  esac
  refuse "$name" "unknown argument $1"
}

# The number of build (and test) jobs: JOBS, or every core.
build_jobs() {
  local jobs=${JOBS:-$(nproc)}
  [[ $jobs =~ ^[1-9][0-9]*$ ]] || {
    echo "$1: JOBS is a number of jobs, not $jobs" >&2
    exit 2
  }
  echo "$jobs"
}
