#!/usr/bin/env bash
# ./run.sh [engine arguments]   build the Release tree, generate the demo game and play it
# ./run.sh test                 build the sanitizer tree and run every test
set -euo pipefail
cd "$(dirname "$0")"

# What building and playing need, and what only the tests add.
play_packages=(build-essential cmake ninja-build pkg-config libsdl2-dev libgl-dev libgl1-mesa-dri
               libegl-mesa0 libpng-dev libjpeg-dev zlib1g-dev)
test_packages=(libgtest-dev libgmock-dev xvfb xauth)

# Installs those of the given packages that are missing, saying first what and how.
install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "run.sh: installing ${missing[*]} with ${sudo:+sudo }apt-get (Debian packages the build needs)"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update
  $sudo apt-get install -y "${missing[@]}"
}

jobs=$(nproc 2>/dev/null || echo 4)

play() {
  install_missing "${play_packages[@]}"
  cmake --preset release
  # Only what playing needs: the engine and the generator of the demo game.
  cmake --build --preset release -j "$jobs" --target marvolen mkassets
  exec tools/play.sh build/release "$@"
}

usage() {
  cat <<'TEXT'
usage: ./run.sh [engine arguments...]   build the Release tree, generate the demo game and play it
       ./run.sh test                    build the sanitizer tree and run every test
       ./run.sh play [engine arguments...]
Engine arguments go to the game, e.g. ./run.sh -dedicated 8, ./run.sh -port 27000, ./run.sh +map start.
TEXT
}

case "${1:-}" in
  -h|--help|help)
    usage
    exit 0
    ;;
  test)
    install_missing "${play_packages[@]}" "${test_packages[@]}"
    cmake --preset debug
    cmake --build --preset debug -j "$jobs"
    ctest --preset debug -j "$jobs"
    ;;
  play)
    shift
    play "$@"
    ;;
  ""|-*|+*)
    # Engine arguments go straight to the game: ./run.sh -dedicated 8, ./run.sh +skill 2
    play "$@"
    ;;
  *)
    usage >&2
    exit 2
    ;;
esac
