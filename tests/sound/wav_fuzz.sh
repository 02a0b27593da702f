#!/usr/bin/env bash
# Builds the libFuzzer target of the WAV loader with clang and runs it.
#   tests/sound/wav_fuzz.sh [seconds]      (default 60)
# The engine is built once more with clang in build/fuzz; seeds come from the WAV generator.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
out=build/fuzz
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" >/dev/null
cmake --build "$out" -j4 --target marvolen mkassets >/dev/null
clang++ -std=c++20 -g -O1 -DMARVOLEN_FUZZ=1 -I. -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  tests/sound/wav_fuzz.cpp -Wl,--start-group "$out"/libmarvolen_*.a -Wl,--end-group \
  $(pkg-config --libs sdl2) -lpng -ljpeg -lz -lGL -lpthread -lrt -o "$out/wav_fuzz"
corpus="$out/wav_corpus"
mkdir -p "$corpus"
# The generated sound set is the seed: plain, looped, marked and 16-bit files.
seeds=$(mktemp -d)
"$out/mkassets" "$seeds" --set sounds >/dev/null
find "$seeds" -name "*.wav" -exec cp {} "$corpus" \;
rm -rf "$seeds"
ASAN_OPTIONS=detect_leaks=0 "$out/wav_fuzz" -max_total_time="$seconds" -max_len=65536 "$corpus"
