#!/usr/bin/env bash
# Builds the loader's libFuzzer target with clang and runs it.
#   tests/server/progs_fuzz.sh [seconds]      (default 60)
# The engine is built once more with clang in build/fuzz; seeds come from the assembler.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
out=build/fuzz
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" >/dev/null
cmake --build "$out" -j4 --target marvolen_engine marvolen_tools progasm >/dev/null
clang++ -std=c++20 -g -O1 -DMARVOLEN_FUZZ -I. -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  tests/server/progs_fuzz.cpp "$out/libmarvolen_engine.a" "$out/libmarvolen_tools.a" \
  $(pkg-config --libs sdl2) -lpng -ljpeg -lz -lGL -lpthread -lrt -o "$out/progs_fuzz"
mkdir -p "$out/progs_corpus"
"$out/progasm" tests/progs/min.qasm -o "$out/progs_corpus/min.dat"
"$out/progasm" tests/progs/min.qasm -o "$out/progs_corpus/min_compatible.dat" --layout compatible
ASAN_OPTIONS=detect_leaks=0 "$out/progs_fuzz" -max_total_time="$seconds" -max_len=65536 "$out/progs_corpus"
