#pragma once
// Sky, sky boxes and sky weather.

// Sets the sky box by name; an empty name clears it.
void Sky_SetBox(const char* name);
// Puts the sky-box script back at its start.
void Sky_ResetScript();
