#pragma once
// What every fuzz target shares: the engine's arenas and a game tree set up once, refusals
// (fatal and host errors) counted as clean ends, and seeds from the generators written into a
// corpus folder on request. A target defines FuzzSeeds and FuzzOne; this file's partner
// defines libFuzzer's entry points around them. Built only with -DMARVOLEN_FUZZ=ON.
#include "core/host_error.h"
#include "tests/support/support.h"
#include "tools/lib/bytes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The seeds of the target, made by the project's generators.
std::vector<gen::Bytes> FuzzSeeds();
// One input. Fatal and host errors it raises are the engine refusing the input: fine.
void FuzzOne(const uint8_t* data, size_t size);
// Start-up before the first input and the clean-up after each. The defaults set up the arenas
// and search path once and free what the loaders left; a target that drives the engine through
// a test fixture of its own defines both.
void FuzzSetUp();
void FuzzTearDown();

// The game folder of the tree (".../kv1"), its search path built once.
const std::string& Fuzz_GameFolder();
// Writes the input as a file of the game folder ("maps/m.bsp") and returns its path.
std::string Fuzz_WriteGameFile(const std::string& name, const uint8_t* data, size_t size);
// Fatal errors throw FatalError with their text, as in the test program.
void Fuzz_InstallErrorHandler();
// Frees what the last input left in the hunk, the model table and the texture archives.
void Fuzz_Reset();
