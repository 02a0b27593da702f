#include "renderer/gl_rmain.h"

#include "core/zone.h"
#include "models/model.h"

#include <cstring>

float R_ViewOrigin[3];
float R_ViewForward[3];
float R_ViewRight[3];
float R_ViewUp[3];

Cvar gl_themefolder = {"gl_themefolder", const_cast<char*>("textures"), 0, 0, 0, nullptr, 0, 0.0f, nullptr};
Cvar gl_decalfolder = {"gl_decalfolder", const_cast<char*>("mapmodel"), 0, 0, 0, nullptr, 0, 0.0f, nullptr};

BrushTexture* r_notexture_mip;

// A record followed by four mip levels of a 2 x 2 checkerboard (255 in the top-left and
// bottom-right quadrants), the offsets counted from the record's start.
void R_MakeNoTexture()
{
    constexpr int levels_size = 16 * 16 + 8 * 8 + 4 * 4 + 2 * 2;
    auto* block = static_cast<uint8_t*>(Hunk_AllocName(static_cast<int>(sizeof(BrushTexture)) + levels_size, "notexture"));
    r_notexture_mip = reinterpret_cast<BrushTexture*>(block);
    std::strcpy(r_notexture_mip->name, "notexture");
    r_notexture_mip->width = r_notexture_mip->height = 16;
    r_notexture_mip->fullbright = -1;
    unsigned offset = sizeof(BrushTexture);
    for (int m = 0; m < 4; ++m) {
        r_notexture_mip->offsets[m] = offset;
        const int side = 16 >> m;
        uint8_t* pixels = block + offset;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                pixels[y * side + x] = ((y < side / 2) == (x < side / 2)) ? 255 : 0;
        offset += static_cast<unsigned>(side * side);
    }
}

// not built yet
void R_Startup() {}

// not built yet
void R_BeginMap() {}
void R_TranslateSkin(int) {}

// not built yet: registered by the renderer's start-up.
Cvar extra_fx = {"extra_fx", const_cast<char*>("1"), 1, 0, 0, nullptr, 0, 0.0f, nullptr};
