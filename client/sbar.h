#pragma once
// Status bar, scoreboards, intermission and finale.
void StatusBar_Init();
