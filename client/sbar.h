#pragma once
// Status bar, scoreboards, intermission and finale.
struct Picture;

void StatusBar_Init();
void StatusBar_Draw();
void StatusBar_DrawIntermission();
void StatusBar_DrawFinale();

// Steps of the drawing, callable alone.
// A number in 24-pixel digits at bar coordinates; only the last `digits` characters are drawn.
void StatusBar_DrawNumber(int x, int y, int value, int digits, int red);
// The same at screen coordinates, opaque.
void StatusBar_DrawBigNumber(int x, int y, int value, int digits, int red);
// Rebuilds the frag order: the named score records, most frags first, ties in index order.
void StatusBar_SortFrags();
int StatusBar_FragOrderCount();
int StatusBar_FragOrder(int place);
void StatusBar_DrawInventory();
void StatusBar_DrawFrags();
void StatusBar_DrawFace();
void StatusBar_DrawScoreboard();
void StatusBar_DrawRanking();
void StatusBar_DrawMiniRanking();

// Set while the key bound to +showscores is held.
extern bool StatusBar_ShowScores;
// Forgets the loaded pictures, so a test can load them again from another gfx.wad.
void StatusBar_ResetForTests();
