#!/usr/bin/env bash
# Builds a libFuzzer target of the game-program VM with clang and runs it.
#   tests/server/progs_fuzz.sh [seconds] [loader|text]      (defaults: 60, loader)
# The engine is built once more with clang in build/fuzz; seeds come from the assembler.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
target=${2:-loader}
case "$target" in
  loader) mode=1 ;;
  text) mode=2 ;;
  *) echo "usage: $0 [seconds] [loader|text]" >&2; exit 1 ;;
esac
out=build/fuzz
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" >/dev/null
cmake --build "$out" -j4 --target marvolen_engine marvolen_tools progasm >/dev/null
clang++ -std=c++20 -g -O1 -DMARVOLEN_FUZZ=$mode -I. -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  tests/server/progs_fuzz.cpp "$out/libmarvolen_engine.a" "$out/libmarvolen_tools.a" \
  $(pkg-config --libs sdl2) -lpng -ljpeg -lz -lGL -lpthread -lrt -o "$out/progs_fuzz_$target"
corpus="$out/progs_corpus_$target"
mkdir -p "$corpus"
if [ "$target" = loader ]; then
  "$out/progasm" tests/progs/min.qasm -o "$corpus/min.dat"
  "$out/progasm" tests/progs/min.qasm -o "$corpus/min_compatible.dat" --layout compatible
else
  printf '{ "classname" "worldspawn" }\n{ "classname" "thing" "origin" "1 2 3" "angle" "90" }\n{ "classname" "misc_model" "model" "m" }\n{ "classname" "func_wall" "alpha" "0.5" }\n' > "$corpus/map.ent"
  printf '"count" "5" "text" "a\\\\tb" "who" "1" "nosuch" "x" }\n' > "$corpus/globals.txt"
fi
ASAN_OPTIONS=detect_leaks=0 "$out/progs_fuzz_$target" -max_total_time="$seconds" -max_len=65536 "$corpus"
