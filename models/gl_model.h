#pragma once
// Model table.
void Mod_Setup();
void Mod_MarkAllForReload();
