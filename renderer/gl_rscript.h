#pragma once
// Texture and model scripts.
struct Model;

// The texture-script slot named so (case ignored), prepared for use; 0 when none.
int RScript_Find(const char* name);
// Copies the model script of that name into the model; the slot, or 0 when there is none.
int MScript_ApplyByName(const char* name, Model* model);
