#pragma once
// Texture manager: one entry per texture identifier, 8-bit conversion, power-of-two resampling,
// box-filtered mipmaps and the texture filter, over an upload backend.
#include "core/cvar.h"

#include <cstdint>
#include <vector>

struct TextureEntry {
    int width;          // the caller's width, before resampling
    int height;
    int texnum;         // the GL texture name
    int bytesperpixel;  // 1 palette indices, 4 RGBA
    char identifier[64];
    int mipmap;
    uint16_t crc;       // of the caller's pixel bytes
};

// Where uploads go: OpenGL once the renderer has a context, nowhere on a dedicated server or
// before video starts, a recorder in tests.
struct TextureBackend {
    void (*bind)(int texnum);
    void (*image)(int level, int components, int width, int height, const unsigned char* rgba);
    void (*filters)(int min_filter, int mag_filter);
};
void GL_SetTextureBackend(const TextureBackend* backend);  // null: nothing is uploaded

// 256 RGBA words, red in the low byte; entry 255 is transparent black. The 8-bit conversion
// reads it; the video start-up fills it from the game's palette.
extern uint32_t VID_PaletteTable[256];

// Texture numbers for everything the renderer makes itself come from the same counter.
int GL_AllocateTextureNumber();

// Set at start-up to the OpenGL maximum texture size; 0 or less means 1,024.
extern Cvar gl_max_size;

// The identifier is copied; the one the entry finally got ("<id>_0" after a content change)
// is written to final_identifier (64 bytes) when given.
int GL_LoadTexture(const char* identifier, int width, int height, const unsigned char* data, int mipmap,
                   int alpha, int bytesperpixel, char* final_identifier = nullptr);
int GL_LoadExternalTexture(const char* name, int report_missing, int mipmap);

// Uploads an RGBA image as it is into a texture number: solid internal format, linear filters,
// no mipmaps (the player skins, rebuilt outside the entries).
void GL_UploadSolidImage(int texnum, int width, int height, const unsigned char* rgba);

// Console commands `gl_texturemode` and `resetTextures`.
void GL_TextureMode_f();
void GL_ResetTextures_f();

const std::vector<TextureEntry>& GL_TextureEntries();
// Forgets every entry and restarts the counters (tests).
void GL_ResetTextureManager();

// The pure steps of an upload, shared by the 2D pictures and the sky.
int GL_UploadDimension(int size);
void GL_ResampleTexture(const uint8_t* in, int inwidth, int inheight, uint8_t* out, int outwidth,
                        int outheight);
void GL_MipReduce(uint8_t* image, int width, int height);
