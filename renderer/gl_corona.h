#pragma once
// Coronas and glow halos.
#include <cstdint>

struct ClientEntity;

constexpr int MAX_CORONAS = 128;  // slot 0 is never used

struct Corona {
    int inuse;
    float origin[3];
    int size;
    int kind;   // 1 persistent, 2 always drawn, 666 depth-tested, else drawn when visible
    int alpha;  // the low byte is the colour's alpha
    uint8_t red, green, blue;
    int texture;
};

extern Corona coronas[MAX_CORONAS];

// Empties every corona slot (a new level starts without any).
void Corona_ClearAll();
// The highest free slot from 127 down to 1; 0 when all are used.
int Corona_FindFreeSlot();

// Takes a free slot (nothing when none) and fills it with the default texture; colour bytes.
void Corona_Add(const float origin[3], int size, int kind, int alpha, int red, int green, int blue);
void Corona_AddTextured(const float origin[3], int size, int kind, int alpha, int red, int green, int blue,
                        int texture);
// Corona_Add in white.
void Corona_AddWhite(const float origin[3], int size, int kind, int alpha);

// Draws every corona in use and frees all but the persistent ones; nothing while r_drawflares is 0.
void Corona_DrawAll();
// The same drain with the visibility trace (fraction of the way open) and the drawing given.
using CoronaTrace = float (*)(const float from[3], const float to[3]);
using CoronaSink = void (*)(const Corona& corona);
void Corona_Drain(CoronaTrace trace, CoronaSink draw);
void Corona_DrawOne(const Corona& corona);

// The soft disc around an entity whose model has a glow radius.
void Corona_DrawGlowHalo(const ClientEntity* entity);
