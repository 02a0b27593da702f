#pragma once
// Sky, sky boxes and sky weather.
#include <cstdint>

struct BrushTexture;
struct ModelSurface;

constexpr int SKY_LAYER_SIZE = 128;
constexpr int SKY_SCRIPT_ENTRIES = 100;
constexpr int SKY_BOX_NAME_SIZE = 256;  // names of 256 characters or more are refused

// Builds the two sky layers from a 256 x 128 image (1 byte a pixel: palette indices; 4: RGBA).
void Sky_InitLayers(const unsigned char* pixels, int bytes_per_pixel);
// The layers Sky_InitLayers builds, 128 x 128 RGBA each: the solid one from the right half, the
// alpha one from the left half (palette index 0 becomes the solid half's mean colour, alpha 0).
void Sky_BuildLayers(const unsigned char* pixels, int bytes_per_pixel, uint8_t* solid, uint8_t* alpha);
// Tests: the texture manager was reset, so the layers take new texture numbers at the next build.
void Sky_ForgetLayerTextures();
// Sets the sky box by name; an empty name clears it. A name too long, or one that would leave
// the game folders, is refused and the box in use kept.
void Sky_SetBox(const char* name);
// The name of the sky box in use ("" when none).
const char* Sky_CurrentBoxName();
// Texture numbers of the box faces in use, in the order rt, bk, lf, ft, up, dn.
const int* Sky_BoxFaces();

// The sky-box script: read at start-up, put back at its start at each level's clear, advanced
// by every drawing of the box.
void Sky_LoadScript();
void Sky_ResetScript();
void Sky_AdvanceScript();
int Sky_ScriptEntry();
// Parses script text as Sky_LoadScript does (`file` names it in warnings).
void Sky_ParseScript(const char* text, int length, const char* file);

// The console command `loadsky`.
void Sky_LoadSky_f();

// The box around the view origin.
void Sky_DrawBox();
// Each sky surface of a chain; with a box set they only emit their weather.
void Sky_DrawChain(ModelSurface* chain);
void Sky_DrawSurface(ModelSurface* surface);
// What a sky vertex emits this frame: rain, lightning with thunder, snow, daylight shafts.
void Sky_VertexWeather(const float vertex[3], const BrushTexture* texture);
