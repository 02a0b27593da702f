#include "renderer/gl_draw.h"

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/mathlib.h"
#include "core/sys.h"
#include "models/image.h"
#include "models/texman.h"
#include "models/wad.h"
#include "platform/process.h"
#include "platform/textnum.h"
#include "platform/video.h"
#include "renderer/gl_rmain.h"
#include "renderer/gl_rscript.h"
#include "renderer/gl_sky.h"
#include "renderer/vid.h"
#include "server/progs/pr_cmds.h"
#include "server/sv_main.h"
#include "client/client.h"
#include "client/cl_main.h"
#include "core/host_state.h"
#include "core/keys.h"
#include "renderer/gl_screen.h"
#include "sound/sound.h"

#include <GL/gl.h>

#include <cstdint>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <strings.h>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#ifndef MARVOLEN_BUILD_STAMP
#define MARVOLEN_BUILD_STAMP __TIME__ " " __DATE__
#endif

namespace {

constexpr int kMaxCachedPics = 128;
constexpr int kMaxPicturePath = 255;
// Lump pictures larger than this on a side are taken as damaged.
constexpr int kMaxLumpSide = 4096;

struct CachedPicture {
    std::string path;
    Picture picture;
};
// A deque, so that a picture stays where it is while the cache grows: callers hold them by pointer.
std::deque<CachedPicture> cached_pictures;
// Names from outside that could not be loaded: a scripted menu and the HUD ask for their
// pictures every frame, and a broken image would otherwise be read and decoded each time. They
// are kept apart from the cache, whose entries are for pictures: names a server sends for files
// this machine lacks must not use up the room of the pictures that load. The oldest is
// forgotten when there are more than this (it is then tried once more when asked for).
constexpr size_t kMaxMissingPictures = 1024;
std::deque<std::string> missing_order;
std::unordered_set<std::string> missing_pictures;

void RememberMissing(const char* path)
{
    if (!missing_pictures.insert(path).second) return;
    missing_order.push_back(path);
    if (missing_order.size() > kMaxMissingPictures) {
        missing_pictures.erase(missing_order.front());
        missing_order.pop_front();
    }
}
// Entries the engine's own names took. Names from outside may fill the cache, but never to the
// point where a picture the engine itself needs can no longer be loaded.
int builtin_cached_pictures = 0;
// Wad pictures by lump name; kept apart from the lump so that a tiny lump is never overrun and
// a second request returns the first upload.
std::map<std::string, Picture> wad_pictures;

std::vector<uint8_t> preview_pixels;
int preview_width = 0;
int preview_height = 0;
int preview_texture = 0;

int charset_texture = 0;
Picture console_background{};
int console_background_slot = 0;
int mapshot_blankpic = 0;
int mapshot_blankname = 0;
Picture* disc_picture = nullptr;
Picture* backtile_picture = nullptr;

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// Width and height of a lump picture when its header fits its length.
bool lump_dimensions(const uint8_t* data, int length, int* width, int* height)
{
    if (!data || length < 8) return false;
    const int32_t w = static_cast<int32_t>(le32(data));
    const int32_t h = static_cast<int32_t>(le32(data + 4));
    if (w <= 0 || h <= 0 || w > kMaxLumpSide || h > kMaxLumpSide) return false;
    if (static_cast<int64_t>(w) * h > length - 8) return false;
    *width = w;
    *height = h;
    return true;
}

// A lump file named from outside, on the system heap: the name may be that of any file, also
// one larger than the memory the level leaves in the hunk, where loading it ended the program.
// A file longer than the largest lump picture is no lump and is not read (the image search may
// still find an image by its name). Null when there is no such file.
const uint8_t* ReadOutsideLump(const char* path, std::vector<uint8_t>* bytes, int* length)
{
    int handle = -1;
    const int size = COM_OpenFileHandle(path, &handle);
    if (size < 0 || handle < 0) return nullptr;
    const int wanted = size > 8 + kMaxLumpSide * kMaxLumpSide ? 0 : size;
    bytes->assign(static_cast<size_t>(wanted) + 1, 0);
    const int got = wanted > 0 ? System_FileRead(handle, bytes->data(), wanted) : 0;
    COM_CloseFileHandle(handle);
    *length = got == wanted ? wanted : 0;
    return bytes->data();
}

// The bytes a WAD2 lump really has in the archive: its directory's size word may claim more.
int lump_length(const WadLumpEntry* lump) { return std::min(lump->size, lump->disksize); }

void bind(int texnum) { glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texnum)); }

void quad(float x, float y, float w, float h, float sl, float tl, float sh, float th)
{
    glTexCoord2f(sl, tl);
    glVertex2f(x, y);
    glTexCoord2f(sh, tl);
    glVertex2f(x + w, y);
    glTexCoord2f(sh, th);
    glVertex2f(x + w, y + h);
    glTexCoord2f(sl, th);
    glVertex2f(x, y + h);
}

void glyph_quad(int x, int y, int code, int size)
{
    const float s = (code & 15) / 16.0f;
    const float t = ((code >> 4) & 15) / 16.0f;
    quad(float(x), float(y), float(size), float(size), s, t, s + 1 / 16.0f, t + 1 / 16.0f);
}

// Glyphs drawn one call at a time (the console's lines, the status bar's numbers) wait here as
// quads of x, y, s, t and go to GL as one array draw of the character set: one draw per glyph
// costs the driver far more than the glyph's pixels. The quads use the colour and texture
// environment in force when they are drawn, so whatever changes either, and every other
// drawing, sends them first.
std::vector<float> pending_glyphs;

void glyph_vertex(float x, float y, float s, float t)
{
    pending_glyphs.push_back(x);
    pending_glyphs.push_back(y);
    pending_glyphs.push_back(s);
    pending_glyphs.push_back(t);
}

void flush_glyphs()
{
    if (pending_glyphs.empty()) return;
    bind(charset_texture);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 4 * sizeof(float), pending_glyphs.data());
    glTexCoordPointer(2, GL_FLOAT, 4 * sizeof(float), pending_glyphs.data() + 2);
    glDrawArrays(GL_QUADS, 0, static_cast<GLsizei>(pending_glyphs.size() / 4));
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    pending_glyphs.clear();
}

void draw_text(int x, int y, const char* text, int count, int cell, bool alternate)
{
    flush_glyphs();
    if (y <= -8 || !text) return;
    std::vector<TextGlyph> glyphs;
    Draw_LayoutText(x, y, text, count, cell, VID_ConsoleWidth, &glyphs);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    bind(charset_texture);
    glBegin(GL_QUADS);
    // The menus tint a whole text by setting the colour before it: only a colour code changes it.
    float r = -1, g = -1, b = -1;
    for (const TextGlyph& glyph : glyphs) {
        if (glyph.coded && (glyph.red != r || glyph.green != g || glyph.blue != b)) {
            r = glyph.red;
            g = glyph.green;
            b = glyph.blue;
            glColor3f(r, g, b);
        }
        int code = glyph.code;
        if (alternate) code = (code & 15) | ((((code >> 4) & 15) | 8) << 4);
        glyph_quad(glyph.x, glyph.y, code, cell);
    }
    glEnd();
    glColor4f(1, 1, 1, 1);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

void charset_setup()
{
    charset_texture = GL_LoadExternalTexture("gfx/wad/conchars", 0, 0);
    if (charset_texture) return;
    const WadLumpEntry* lump = W_GetLumpinfo("conchars");
    if (lump_length(lump) < 128 * 128) System_Error("Draw_CharsetSetup: conchars is too short");
    std::vector<uint8_t> pixels(static_cast<const uint8_t*>(W_GetLumpData("conchars")),
                                static_cast<const uint8_t*>(W_GetLumpData("conchars")) + 128 * 128);
    for (uint8_t& p : pixels)
        if (p == 0) p = 255;
    charset_texture = GL_LoadTexture("charset", 128, 128, pixels.data(), 0, 1, 1);
}

void console_background_setup()
{
    unsigned char* data = COM_LoadFileToTemp("gfx/conback.lmp");
    int width = 0, height = 0;
    if (!data || !lump_dimensions(data, COM_LastFileSize, &width, &height))
        System_Error("Couldn't load gfx/conback.lmp");
    const std::vector<uint8_t> pixels(data + 8, data + 8 + static_cast<size_t>(width) * height);
    console_background.width = width;
    console_background.height = height;
    console_background.texnum = GL_LoadExternalTexture("gfx/conback", 0, 0);
    if (!console_background.texnum)
        console_background.texnum = GL_LoadTexture("conback", width, height, pixels.data(), 0, 0, 1);
    console_background.sl = console_background.tl = 0;
    console_background.sh = console_background.th = 1;
    console_background_slot = RScript_Find("conback");
    console_background.width = VID_ConsoleWidth;
    console_background.height = VID_ConsoleHeight;
}

}  // namespace

Cvar scr_centertime = Cvar_Declare("scr_centertime", "2");
Cvar scr_printspeed = Cvar_Declare("scr_printspeed", "8");
int shiny_texture = 0;
Cvar gl_particle_limiter = Cvar_Declare("gl_particle_limiter", "5");

void Draw_LayoutText(int x, int y, const char* text, int count, int cell, int width2d,
                     std::vector<TextGlyph>* out)
{
    if (count == 0) count = static_cast<int>(strlen(text));
    float red = 1, green = 1, blue = 1;
    bool coded = false;
    // Positions advance in 64 bits: a start or a cell far past the screen (a scripted menu's
    // size is a setting) ends the text where the next glyph would leave the int range.
    long long px = x, py = y;
    const char* p = text;
    // A colour code can take the count below zero: stopping there keeps a counted line that is
    // not terminated from being read past its end.
    while (*p && count > 0) {
        if (p[0] == '&' && p[1] == 'f') {
            // '&', 'f', three digits, two more: stop if the text ends inside or right after it.
            for (int i = 2; i < 7; i++)
                if (!p[i]) return;
            red = (p[2] - '0') * 0.11111111f;
            green = (p[3] - '0') * 0.11111111f;
            blue = (p[4] - '0') * 0.11111111f;
            coded = true;
            p += 7;
            count -= 7;
            if (!*p) return;
            continue;
        }
        if (p[0] == '&' && p[1] == 'r') {
            if (!p[2] || !p[3]) return;
            red = green = blue = 1;
            coded = true;
            p += 2;
            count -= 2;
            continue;
        }
        if (px > INT_MAX || py > INT_MAX) return;
        const unsigned char code = static_cast<unsigned char>(*p);
        if (code != ' ') out->push_back({static_cast<int>(px), static_cast<int>(py), code, red, green, blue, coded});
        px += cell;
        if (px > width2d - 16) py += cell;
        p++;
        count--;
    }
}

void Draw_ShowDisc()
{
    flush_glyphs();
    if (!disc_picture || System_Dedicated || !Platform_WindowOpen() || !Platform_DoubleBuffered()) return;
    glDrawBuffer(GL_FRONT);
    Draw_Picture(VID_ConsoleWidth - 24, 0, disc_picture);
    glFlush();
    glDrawBuffer(GL_BACK);
}

void Draw_Setup()
{
    Cvar_RegisterVariable(&gl_max_size);
    Cvar_RegisterVariable(&pr_checkextension);
    Cvar_RegisterVariable(&gl_particle_limiter);
    Console_Printf("Loading Scripts\n");
    RScript_Load();
    MScript_Load();
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    Cvar_SetFloat("gl_max_size", static_cast<float>(max_size));
    Cmd_AddCommand("gl_texturemode", GL_TextureMode_f);
    Cmd_AddCommand("loadsky", Sky_LoadSky_f);
    Cmd_AddCommand("resetTextures", GL_ResetTextures_f);
    Cvar_RegisterVariable(&scr_centertime);
    Cvar_RegisterVariable(&scr_printspeed);
    Draw_CrosshairScript();
    Sky_LoadScript();
    Draw_LoadStartupPictures();
    mapshot_blankpic = GL_LoadExternalTexture("gfx/mapshots/blankpic", 0, 0);
    mapshot_blankname = GL_LoadExternalTexture("gfx/mapshots/blankname", 0, 0);
    shiny_texture = GL_LoadExternalTexture("textures/shiny", 0, 1);
}

void Draw_LoadStartupPictures()
{
    charset_setup();
    console_background_setup();
    preview_texture = GL_AllocateTextureNumber();
    disc_picture = Draw_WadPicture("disc");
    backtile_picture = Draw_WadPicture("backtile");
}

static Picture* KeepPicture(const char* path, const Picture& picture, bool from_outside)
{
    cached_pictures.push_back({path, picture});
    if (!from_outside) ++builtin_cached_pictures;
    return &cached_pictures.back().picture;
}

Picture* Draw_CachePic(const char* path) { return Draw_CachePic(path, false); }

Picture* Draw_CachePic(const char* path, bool from_outside)
{
    if (from_outside && (strlen(path) > kMaxPicturePath || !COM_IsSafeRelativePath(path))) {
        Console_DevPrintf("Draw_CachePic: can't load '%s'\n", path);
        return nullptr;
    }
    for (CachedPicture& entry : cached_pictures)
        if (entry.path == path) return &entry.picture;
    // The engine's own names are loaded whatever a name from outside gave.
    if (from_outside && missing_pictures.count(path)) return nullptr;
    if (from_outside && cached_pictures.size() >= kMaxCachedPics) {
        Console_DevPrintf("Draw_CachePic: can't load '%s'\n", path);
        return nullptr;
    }
    if (!from_outside && builtin_cached_pictures >= kMaxCachedPics) System_Error("menu_numcachepics == MAX_CACHED_PICS");
    std::vector<uint8_t> outside_bytes;
    const uint8_t* data = nullptr;
    int length = 0;
    if (from_outside) {
        data = ReadOutsideLump(path, &outside_bytes, &length);
    } else {
        data = COM_LoadFileToTemp(path);
        length = COM_LastFileSize;
    }
    int width = 0, height = 0;
    if (!data || !lump_dimensions(data, length, &width, &height)) {
        if (from_outside) {
            // A name from outside may be the image file itself (a scripted menu's "gfx/menu.tga"),
            // which has no lump header: the image under that name is the picture, at its size.
            const int texnum = data ? GL_LoadExternalTexture(path, 0, 0) : 0;
            if (texnum) {
                return KeepPicture(path, Picture{Image_LastWidth, Image_LastHeight, texnum, 0, 0, 1, 1}, true);
            }
            Console_DevPrintf("Draw_CachePic: can't load '%s'\n", path);
            RememberMissing(path);
            return nullptr;
        }
        System_Error("Draw_CachePic: failed to load '%s'", path);
    }
    // The temporary block may be reused by the external image search.
    const std::vector<uint8_t> pixels(data + 8, data + 8 + static_cast<size_t>(width) * height);
    if (strcmp(path, "gfx/menuplyr.lmp") == 0) {
        preview_pixels = pixels;
        preview_width = width;
        preview_height = height;
    }
    Picture picture{width, height, 0, 0, 0, 1, 1};
    picture.texnum = GL_LoadExternalTexture(path, 0, 0);
    if (picture.texnum) {
        // Only a found image has a size to take.
        if (strncmp(path, "pics/", 5) == 0) {
            picture.width = Image_LastWidth;
            picture.height = Image_LastHeight;
        }
    } else {
        picture.texnum = GL_LoadTexture(path, width, height, pixels.data(), 0, 1, 1);
    }
    return KeepPicture(path, picture, from_outside);
}

Picture* Draw_WadPicture(const char* name)
{
    char clean[16];
    W_CleanLumpName(name, clean);
    const std::string key(clean, strnlen(clean, 16));
    auto found = wad_pictures.find(key);
    if (found != wad_pictures.end()) return &found->second;
    const WadLumpEntry* lump = W_GetLumpinfo(name);
    const uint8_t* data = static_cast<const uint8_t*>(W_GetLumpData(name));
    int width = 0, height = 0;
    if (!lump_dimensions(data, lump_length(lump), &width, &height))
        System_Error("Draw_WadPicture: bad picture lump '%s'", name);
    Picture picture{width, height, 0, 0, 0, 1, 1};
    char external[64];
    char tga[64], pcx[64];
    snprintf(external, sizeof external, "gfx/wad/%s", name);
    snprintf(tga, sizeof tga, "gfx/wad/%s.tga", name);
    snprintf(pcx, sizeof pcx, "gfx/wad/%s.pcx", name);
    if (COM_FileExists(tga) || COM_FileExists(pcx)) picture.texnum = GL_LoadExternalTexture(external, 0, 0);
    if (!picture.texnum) picture.texnum = GL_LoadTexture(name, width, height, data + 8, 0, 1, 1);
    return &wad_pictures.emplace(key, picture).first->second;
}

void Draw_Picture(int x, int y, Picture* picture)
{
    flush_glyphs();
    if (!picture) return;
    bind(picture->texnum);
    glBegin(GL_QUADS);
    quad(float(x), float(y), float(picture->width), float(picture->height), picture->sl, picture->tl, picture->sh,
         picture->th);
    glEnd();
}

void Draw_PictureAlpha(int x, int y, Picture* picture, float alpha)
{
    flush_glyphs();
    if (!picture) return;
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, alpha);
    Draw_Picture(x, y, picture);
    glColor4f(1, 1, 1, 1);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

void Draw_FillColor(int x, int y, int width, int height, int color)
{
    flush_glyphs();
    const uint32_t entry = VID_PaletteTable[color & 255];
    glDisable(GL_TEXTURE_2D);
    glColor3f((entry & 255) / 255.0f, ((entry >> 8) & 255) / 255.0f, ((entry >> 16) & 255) / 255.0f);
    glBegin(GL_QUADS);
    quad(float(x), float(y), float(width), float(height), 0, 0, 0, 0);
    glEnd();
    glColor4f(1, 1, 1, 1);
    glEnable(GL_TEXTURE_2D);
}

void Draw_DimScreen()
{
    flush_glyphs();
    glDisable(GL_TEXTURE_2D);
    glColor4f(0, 0, 0, 0.75f);
    glBegin(GL_QUADS);
    quad(0, 0, float(VID_ConsoleWidth), float(VID_ConsoleHeight), 0, 0, 0, 0);
    glEnd();
    glColor4f(1, 1, 1, 1);
    glEnable(GL_TEXTURE_2D);
}

void Draw_PlayerPreview(int x, int y, Picture* picture, const unsigned char* translation)
{
    flush_glyphs();
    if (!picture || !translation || preview_pixels.empty()) return;
    std::vector<uint8_t> image(64 * 64 * 4);
    for (int i = 0; i < 64; i++) {
        for (int j = 0; j < 64; j++) {
            const uint8_t index =
                preview_pixels[static_cast<size_t>((i * preview_height) >> 6) * preview_width + ((j * preview_width) >> 6)];
            uint8_t* out = &image[(i * 64 + j) * 4];
            if (index == 255) {
                out[0] = 255;
                out[1] = out[2] = out[3] = 0;
            } else {
                const uint32_t colour = VID_PaletteTable[translation[index]];
                out[0] = colour & 255;
                out[1] = (colour >> 8) & 255;
                out[2] = (colour >> 16) & 255;
                out[3] = (colour >> 24) & 255;
            }
        }
    }
    bind(preview_texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBegin(GL_QUADS);
    quad(float(x), float(y), float(picture->width), float(picture->height), 0, 0, 1, 1);
    glEnd();
}

void Draw_BeginPoints()
{
    flush_glyphs();
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_POINTS);
}
void Draw_Point(int x, int y, float red, float green, float blue)
{
    glColor3f(red, green, blue);
    // At the pixel's centre: a point on the corner between pixels falls on the row above
    // (row 0 off the screen).
    glVertex2f(float(x) + 0.5f, float(y) + 0.5f);
}
void Draw_EndPoints()
{
    glEnd();
    glColor4f(1, 1, 1, 1);
    glEnable(GL_TEXTURE_2D);
}

void Draw_StretchPicture(int x, int y, int width, int height, Picture* picture, float red, float green, float blue,
                         float alpha)
{
    flush_glyphs();
    if (!picture) return;
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(red, green, blue, alpha);
    bind(picture->texnum);
    glBegin(GL_QUADS);
    quad(float(x), float(y), float(width), float(height), picture->sl, picture->tl, picture->sh, picture->th);
    glEnd();
    glColor4f(1, 1, 1, 1);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

void Draw_ConsoleBackdrop(int lines)
{
    flush_glyphs();
    const int y = lines - VID_ConsoleHeight;
    if (con_alpha.value != 0)
        Draw_PictureAlpha(0, y, &console_background, con_alpha.value);
    else
        RScript_DrawPicture(0, y, &console_background, console_background_slot);
    char version[64];
    snprintf(version, sizeof version, "UlvB %s", MARVOLEN_BUILD_STAMP);
    Draw_ColorText(VID_ConsoleWidth - static_cast<int>(strlen(version)) * 8 - 8, lines - 16, version, 0);
}

void Draw_Glyph(int x, int y, int code)
{
    code &= 255;
    if (code == 32 || y <= -8) return;
    // The same corners, in the same order, as a quad of its own would have.
    const float s = (code & 15) / 16.0f;
    const float t = ((code >> 4) & 15) / 16.0f;
    const float left = float(x), top = float(y);
    glyph_vertex(left, top, s, t);
    glyph_vertex(left + 8, top, s + 1 / 16.0f, t);
    glyph_vertex(left + 8, top + 8, s + 1 / 16.0f, t + 1 / 16.0f);
    glyph_vertex(left, top + 8, s, t + 1 / 16.0f);
}

void Draw_FlushGlyphs() { flush_glyphs(); }

void Draw_ColorText(int x, int y, const char* text, int count) { draw_text(x, y, text, count, 8, false); }
void Draw_AltText(int x, int y, const char* text, int count) { draw_text(x, y, text, count, 8, true); }
void Draw_ScaledText(int x, int y, const char* text, int count, int size)
{
    const long long cell = 8LL * std::max(1, size / 5);
    draw_text(x, y, text, count, static_cast<int>(std::min<long long>(cell, INT_MAX)), false);
}

void Draw_SetColor(float red, float green, float blue, float alpha)
{
    flush_glyphs();
    glColor4f(red, green, blue, alpha);
}
void Draw_SetTextureModulate(bool modulate)
{
    flush_glyphs();
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, modulate ? GL_MODULATE : GL_REPLACE);
}

void Draw_Set2D()
{
    flush_glyphs();
    int x = 0, y = 0, width = 0, height = 0;
    GL_FrameBegin(&x, &y, &width, &height);
    glViewport(x, y, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, VID_ConsoleWidth, VID_ConsoleHeight, 0, -99999, 99999);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glColor4f(1, 1, 1, 1);
}

void Draw_TileBackground(int x, int y, int width, int height)
{
    flush_glyphs();
    if (!backtile_picture) return;
    bind(backtile_picture->texnum);
    glBegin(GL_QUADS);
    quad(float(x), float(y), float(width), float(height), x / 64.0f, y / 64.0f, (x + width) / 64.0f,
         (y + height) / 64.0f);
    glEnd();
}

void Draw_ResetForTests()
{
    pending_glyphs.clear();
    cached_pictures.clear();
    missing_order.clear();
    missing_pictures.clear();
    builtin_cached_pictures = 0;
    wad_pictures.clear();
    preview_pixels.clear();
    disc_picture = backtile_picture = nullptr;
    charset_texture = 0;
}


namespace {

// An entry's script sets only what differs from the built-in crosshair's size and colour.
constexpr CrosshairEntry kPlainCrosshair{32, 32, 1, 1, 1, 1};
CrosshairEntry crosshairs[10] = {kPlainCrosshair, kPlainCrosshair, kPlainCrosshair, kPlainCrosshair, kPlainCrosshair,
                                 kPlainCrosshair, kPlainCrosshair, kPlainCrosshair, kPlainCrosshair, kPlainCrosshair};
int crosshair_textures[10];
bool crosshair_script_loaded = true;

// The next whitespace-separated token, at most 1,023 characters (longer ones are cut).
bool next_token(const char** cursor, std::string* token)
{
    const char* p = *cursor;
    while (*p && static_cast<unsigned char>(*p) <= ' ') p++;
    if (!*p) {
        *cursor = p;
        return false;
    }
    token->clear();
    while (*p && static_cast<unsigned char>(*p) > ' ') {
        if (token->size() < 1023) token->push_back(*p);
        p++;
    }
    *cursor = p;
    return true;
}

}  // namespace

void Draw_ParseCrosshairScript(const char* text, CrosshairEntry* entries, int* textures,
                               int (*load_image)(const char* name))
{
    const char* cursor = text;
    std::string token;
    int entry = -1;  // -1: the next block fills nothing
    bool in_block = false;
    while (next_token(&cursor, &token)) {
        if (!in_block) {
            if (token == "{") {
                in_block = true;
            } else if (token[0] >= '0' && token[0] <= '9') {
                entry = token[0] - '0';
            } else {
                // The table has entries 0 to 9 only.
                Console_DevPrintf("Crosshair script: block '%s' skipped\n", token.c_str());
                entry = -1;
            }
            continue;
        }
        if (token == "}") {
            in_block = false;
            entry = -1;
        } else if (strcasecmp(token.c_str(), "file") == 0) {
            if (!next_token(&cursor, &token)) return;
            if (entry >= 0) textures[entry] = load_image(token.c_str());
        } else if (strcasecmp(token.c_str(), "set") == 0) {
            std::string key;
            if (!next_token(&cursor, &key) || !next_token(&cursor, &token)) return;
            if (entry < 0) continue;
            const float value = Platform_TextToFloat(token.c_str());
            CrosshairEntry& e = entries[entry];
            if (strcasecmp(key.c_str(), "alpha") == 0) e.alpha = value;
            else if (strcasecmp(key.c_str(), "xsize") == 0) e.xsize = value;
            else if (strcasecmp(key.c_str(), "ysize") == 0) e.ysize = value;
            else if (strcasecmp(key.c_str(), "red") == 0) e.red = value;
            else if (strcasecmp(key.c_str(), "green") == 0) e.green = value;
            else if (strcasecmp(key.c_str(), "blue") == 0) e.blue = value;
        }
    }
}

static int load_crosshair_image(const char* name) { return GL_LoadExternalTexture(name, 0, 1); }

void Draw_CrosshairScript()
{
    std::vector<uint8_t> image(32 * 32 * 4);
    for (int i = 0; i < 32 * 32; i++) {
        const int row = i / 32, column = i % 32;
        const bool plus = ((column == 15 || column == 16) && row >= 11 && row <= 20) ||
                          ((row == 15 || row == 16) && column >= 11 && column <= 20);
        image[i * 4] = image[i * 4 + 1] = image[i * 4 + 2] = 255;
        image[i * 4 + 3] = plus ? 214 : 0;
    }
    std::fill(std::begin(crosshairs), std::end(crosshairs), kPlainCrosshair);
    std::fill(std::begin(crosshair_textures), std::end(crosshair_textures), 0);
    crosshair_textures[1] = GL_LoadTexture("crosshair1", 32, 32, image.data(), 1, 1, 4);
    unsigned char* text = COM_LoadFileToTemp("scripts/crosshair.txt");
    if (!text) {
        Console_Printf(" &f9000 *Failed to load crosshair script &r\n");
        crosshair_script_loaded = false;
        return;
    }
    crosshair_script_loaded = true;
    Console_Printf(" *Loaded crosshair script\n");
    const std::string copy(reinterpret_cast<const char*>(text), static_cast<size_t>(COM_LastFileSize));
    Draw_ParseCrosshairScript(copy.c_str(), crosshairs, crosshair_textures, load_crosshair_image);
}

void Draw_CrosshairPicture(int index)
{
    flush_glyphs();
    if (index < 0 || index > 9) return;
    CrosshairEntry entry = kPlainCrosshair;
    int texture = crosshair_textures[1];
    if (crosshair_script_loaded) {
        entry = crosshairs[index];
        texture = crosshair_textures[index];
    }
    glColor4f(entry.red, entry.green, entry.blue, entry.alpha);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    bind(texture);
    const float left = std::trunc(VID_ConsoleWidth / 2.0f - entry.xsize / 2);
    const float top = std::trunc(VID_ConsoleHeight / 2.0f - entry.ysize / 2);
    glBegin(GL_QUADS);
    quad(left, top, entry.xsize, entry.ysize, 0, 0, 1, 1);
    glEnd();
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4f(1, 1, 1, 1);
}

void Draw_MapShotFrame()
{
    flush_glyphs();
    if (mapshots.value == 0) return;
    glClear(GL_COLOR_BUFFER_BIT);
    // The server keeps the pictures of the map being loaded; before one is loaded the blank
    // ones of the start-up stand in.
    const int name = SV_LoadingNameTexture ? SV_LoadingNameTexture : mapshot_blankname;
    const int picture = SV_LoadingPictureTexture ? SV_LoadingPictureTexture : mapshot_blankpic;
    const int cx = static_cast<int>(VID_ConsoleWidth * 0.5f);
    const int cy = static_cast<int>(VID_ConsoleHeight * 0.5f);
    // Texture 0 would draw a white quad over the screen: a missing image is left out.
    if (name) {
        bind(name);
        glBegin(GL_QUADS);
        quad(float(cx - 128), float(cy - 192), 256, 128, 0, 0, 1, 1);
        glEnd();
    }
    if (picture) {
        bind(picture);
        glBegin(GL_QUADS);
        quad(0, 0, float(VID_ConsoleWidth), float(VID_ConsoleHeight), 0, 0, 1, 1);
        glEnd();
    }
}

// ---------------------------------------------------------------------------------------------
// Centred messages

namespace {

constexpr int kCenterMessageSize = 1024;
char center_text[kCenterMessageSize];
float center_time_left = 0;
double center_start_time = 0;
int center_lines = 0;
int center_erase_lines = 0;

int digit_at(const char* text, int index)
{
    // A short text ends before the digit: nothing past its terminator is read.
    for (int i = 0; i < index; i++)
        if (!text[i]) return 0;
    const char c = text[index];
    return c >= '0' && c <= '9' ? c - '0' : 0;
}

}  // namespace

void SCR_ShowCenterMessage(const char* text)
{
    snprintf(center_text, sizeof center_text, "%s", text);
    center_time_left = scr_centertime.value;
    center_start_time = client_level.time;
    if (print_center_to_console.value != 0) Console_Printf("%s\n", center_text);
    center_lines = 1;
    for (const char* p = center_text; *p; p++)
        if (*p == '\n') center_lines++;
}

void SCR_ClearCenterMessage() { center_time_left = 0; }

void SCR_LayoutCenterMessage(const char* text, int lines, int remaining, int width2d, int height2d,
                             std::vector<TextGlyph>* out)
{
    // A clock that stepped back leaves a budget below 0, down to the int range's end; every
    // such budget stops after the first character, as 0 does, and counting below it would overflow.
    if (remaining < 0) remaining = 0;
    const bool coded = text[0] == '/';
    const char layout = coded ? text[1] : 0;
    const int first_drawn = !coded ? 0 : layout == 'N' ? 4 : 2;
    const int d1 = layout == 'N' ? digit_at(text, 2) : 0;
    const int d2 = layout == 'N' ? digit_at(text, 3) : 0;
    const int max_length = layout == 'O' ? 4090 : 40;
    const int wrap = std::max(1, width2d / 8 - 16);
    int y = lines > 4 ? 48 : static_cast<int>(height2d * 0.35f);
    const char* start = text;
    for (;;) {
        int length = 0;
        while (length < max_length && start[length] && start[length] != '\n') length++;
        int x = (width2d - length * 8) / 2;
        for (int j = 0; j < length; j++) {
            const int code = static_cast<unsigned char>(start[j]);
            if (j >= first_drawn) {
                int gx = x, gy = y;
                switch (layout) {
                case 'Y': gx = y; gy = x; break;
                case 'D':
                    gx = j * 16 + 20;
                    gy = static_cast<int>(y + height2d * 0.4f);
                    break;
                case 'A':
                case 'H':
                    gx = j * 8 + 20;
                    gy = static_cast<int>(y + height2d * 0.4f);
                    break;
                case 'N':
                    gx = static_cast<int>(j * 8 + width2d * d1 * 0.1f);
                    gy = static_cast<int>(height2d * d2 * 0.1f);
                    break;
                case 'O':
                    gx = (j % wrap) * 8 + 4;
                    gy = static_cast<int>(height2d * 0.4f + (j / wrap) * 12);
                    break;
                default: break;
                }
                if (code != ' ' && gy > -8) out->push_back({gx, gy, code, 1, 1, 1});
            }
            x += 8;
            // Every character of every line spends the typewriter's budget, hidden ones too.
            if (--remaining < 0) return;
        }
        y += 8;
        while (*start && *start != '\n') start++;
        if (!*start) return;
        start++;
    }
}

namespace {

void draw_center_message()
{
    flush_glyphs();
    const bool intermission = client_level.intermission != 0;
    const bool no_blend = centerprint_blend.value == 0 || mod_noblendcenter.value != 0;
    if (no_blend) {
        glDisable(GL_BLEND);
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    } else {
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }
    const double elapsed = client_level.time - center_start_time;
    int remaining = 9999;
    // The clock is the server's, any finite float: a budget past the int range is the whole text.
    if (intermission || (center_text[0] == '/' && center_text[1] == 'T'))
        remaining = Math_FloatToInt(scr_printspeed.value * elapsed);
    center_erase_lines = 0;
    if (!intermission && centerfade.value != 0) {
        const float t = static_cast<float>(elapsed);
        glColor4f(1, 1, 1, t >= 1 ? 2 - t : t);
    }
    std::vector<TextGlyph> glyphs;
    SCR_LayoutCenterMessage(center_text, center_lines, remaining, VID_ConsoleWidth, VID_ConsoleHeight, &glyphs);
    bind(charset_texture);
    glBegin(GL_QUADS);
    for (const TextGlyph& glyph : glyphs) glyph_quad(glyph.x, glyph.y, glyph.code, 8);
    glEnd();
    glColor4f(1, 1, 1, 1);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    if (no_blend) glEnable(GL_BLEND);
}

}  // namespace

void SCR_CheckCenterMessage()
{
    center_erase_lines = std::max(center_erase_lines, center_lines);
    center_time_left -= static_cast<float>(Host_FrameTime);
    if ((center_time_left > 0 || client_level.intermission) && Keys_Destination == KEYDEST_GAME)
        draw_center_message();
}

// ---------------------------------------------------------------------------------------------
// The modal box

bool SCR_ModalDialogUp = false;

namespace {
std::string modal_prompt;
}

void SCR_DrawModalText()
{
    int y = static_cast<int>(VID_ConsoleHeight * 0.35f);
    const char* start = modal_prompt.c_str();
    for (;;) {
        int length = 0;
        while (length < 40 && start[length] && start[length] != '\n') length++;
        const std::string line(start, static_cast<size_t>(length));
        Draw_ColorText((VID_ConsoleWidth - length * 8) / 2, y, line.c_str(), 0);
        y += 8;
        while (*start && *start != '\n') start++;
        if (!*start) return;
        start++;
    }
}

int SCR_AskYesNo(const char* text)
{
    if (System_Dedicated) return 1;
    modal_prompt = text;
    SCR_FullUpdate = 0;
    SCR_ModalDialogUp = true;
    SCR_RefreshScreen();
    SCR_ModalDialogUp = false;
    S_ClearBuffer();
    auto answered = [] {
        return Keys_LastPressed == 'y' || Keys_LastPressed == 'n' || Keys_LastPressed == KEY_ESCAPE;
    };
    // SIGINT or SIGTERM while the box waits counts as "no": the frame loop then quits in order,
    // where the box would hold the program until somebody pressed a key.
    bool terminating = false;
    while (!answered() && !(terminating = Platform_TerminationRequested())) {
        // Below zero the key handler leaves the next key to us.
        Keys_EventCount = -1;
        System_PumpMessages();
        // Sleep until the window system has something instead of spinning on the pump.
        if (!answered()) System_WaitForInput(10);
    }
    SCR_FullUpdate = 0;
    SCR_RefreshScreen();
    return !terminating && Keys_LastPressed == 'y';
}
