#pragma once
// What the alias-model and sprite tests share: a model record to load into, the outcome of a
// load as text, and a sweep of damaged variants of a good file.
#include "models/model.h"

#include <functional>
#include <string>
#include <vector>

// A model record outside the table; its cached data is released when the next load starts.
Model& TestModel(const char* name);

// "" when the load finished, else "host: <text>" for a recoverable error or "fatal: <text>".
std::string LoadOutcome(const std::function<void()>& load);

// Loads every variant made from the good file by overwriting one word (for the first words)
// with extreme values, and by cutting it short; every variant must load, or fail with the
// engine's error, and never read outside its bytes (the sanitizers watch).
void SweepDamagedFiles(const std::vector<uint8_t>& good, const std::function<void(const std::vector<uint8_t>&)>& load);

// The texture number of the texture manager's entry of that identifier, 0 when none.
int TextureNamed(const std::string& name);

// Common set-up: arenas, texture manager without uploads, a palette, errors recoverable.
void AliasTestSetUp();
void AliasTestTearDown();
