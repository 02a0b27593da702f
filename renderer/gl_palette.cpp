/*
 * Brings a current OpenGL context to the engine's resting state at start-up, reporting the
 * processor, memory and driver on the way, and prepares the palette that textures are converted
 * through. GL_SetupState reads the extension string once and hands it to the texture-object check
 * and the multitexture detection, then sets the fixed state and waits for the driver to finish.
 * The palette functions stand apart from it: the gamma rewrites the palette bytes in place, and
 * the table builder packs such bytes into 32-bit texels. Gamma therefore shows in the table only
 * if it is applied before the table is built.
 */
#include "renderer/gl_palette.h"

#include "core/common.h"
#include "core/console.h"
#include "core/sys.h"
#include "platform/cpuinfo.h"
#include "platform/memstatus.h"
#include "platform/video.h"
#include "server/progs/pr_cmds.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

// The flag is true only when both entry points were found, so code that tests it may call them
// without a null check of its own.
bool GL_MultitextureAvailable = false;
unsigned GL_TextureUnit0 = 0;
unsigned GL_TextureUnit1 = 0;
GlMultiTexCoord2f GL_MultiTexCoord2f = nullptr;
GlSelectTexture GL_SelectTexture = nullptr;

namespace {

// The two extensions number their units differently, so unit numbers must be stored together with
// the entry points of the same extension.
constexpr unsigned TEXTURE0_ARB = 0x84C0, TEXTURE1_ARB = 0x84C1;
constexpr unsigned TEXTURE0_SGIS = 0x835E, TEXTURE1_SGIS = 0x835F;

// glGetString gives null on an error; the empty string keeps the %s prints and the token search
// defined.
const char* GlText(GLenum name)
{
    const GLubyte* text = glGetString(name);
    return text ? reinterpret_cast<const char*>(text) : "";
}

// Long strings go out in pieces that fit the console's format buffer whole.
void PrintLong(const char* text)
{
    constexpr size_t kPiece = 4096;
    const size_t length = strlen(text);
    // 10,000 characters go out as 4,096, 4,096 and 1,808. The text is passed as an argument, not
    // as the format, so a percent sign in it prints as itself.
    for (size_t at = 0; at < length; at += kPiece) {
        const std::string piece(text + at, std::min(kPiece, length - at));
        Console_Printf("%s", piece.c_str());
    }
}

void ReportProcessor()
{
    const PlatformCpuFacts facts = Platform_CpuFacts();
    const PlatformMemoryStatus memory = Platform_GetMemoryStatus();
    if (facts.identified && facts.timestamp) {
        const int speed = GL_CpuSpeedMHz(facts.timestamp_ticks, facts.counter_frequency, facts.counter_ticks);
        if (speed > 0) Console_Printf("\nCPU Speed: %d MHz\n", speed);
    }
    Console_Printf("CPU Family: %i\n", facts.family);
    Console_Printf("CPU Vendor: %s\n", facts.vendor);
    // The clamp comes before the cast because %i takes an int: 8 GiB prints as 8388608, and 2 TiB
    // or more stays at the largest int.
    Console_Printf("Memory: %i Kb\n\n", static_cast<int>(std::min<uint64_t>(memory.total / 1024, 0x7fffffff)));
    Console_Printf("Detecting CPU extensions:\n");
    if (facts.amd3dnow) Console_Printf(" *3DNow detected\n");
    if (facts.amd3dnow_extensions) Console_Printf(" *3DNow extensions detected\n");
    if (facts.mmx) Console_Printf(" *MMX detected\n");
    if (facts.mmx_extensions) Console_Printf(" *MMX extensions detected\n");
}

void CheckTextureBinding(const char* extensions)
{
    // This checks that an entry point exists and keeps no pointer. "-gl11" forces the core path
    // even when the driver lists the extension.
    if (GL_HasExtension(extensions, "GL_EXT_texture_object") && !COM_FindParameter("-gl11")) {
        if (!Platform_GLProcAddress("glBindTextureEXT")) System_Error("GetProcAddress for BindTextureEXT failed");
        return;
    }
    // The GL library is the one the window's context came from.
    if (!Platform_WindowOpen()) System_Error("Couldn't load opengl32.dll\n");
    if (!Platform_GLProcAddress("glBindTexture")) System_Error("No texture objects!");
}

void SetUpMultitexture(const char* extensions)
{
    // Cleared first, so the early returns below leave multitexturing off with no pointer from a
    // previous call.
    GL_MultitextureAvailable = false;
    GL_MultiTexCoord2f = nullptr;
    GL_SelectTexture = nullptr;
    if (COM_FindParameter("-nomtex")) {
        Console_Printf("&f9001 Multitexture Disabled\n\n &r");
        return;
    }
    switch (GL_DetectMultitexture(extensions)) {
    case MultitextureKind::Arb:
        Console_Printf("&f9001 GL_ARB_multitexture enabled &r \n\n");
        GL_MultiTexCoord2f = reinterpret_cast<GlMultiTexCoord2f>(Platform_GLProcAddress("glMultiTexCoord2fARB"));
        GL_SelectTexture = reinterpret_cast<GlSelectTexture>(Platform_GLProcAddress("glActiveTextureARB"));
        GL_TextureUnit0 = TEXTURE0_ARB;
        GL_TextureUnit1 = TEXTURE1_ARB;
        break;
    case MultitextureKind::Sgis:
        Console_Printf("&f9001 GL_SGIS_multitexture enabled\n\n &r");
        GL_MultiTexCoord2f = reinterpret_cast<GlMultiTexCoord2f>(Platform_GLProcAddress("glMTexCoord2fSGIS"));
        GL_SelectTexture = reinterpret_cast<GlSelectTexture>(Platform_GLProcAddress("glSelectTextureSGIS"));
        GL_TextureUnit0 = TEXTURE0_SGIS;
        GL_TextureUnit1 = TEXTURE1_SGIS;
        break;
    case MultitextureKind::None:
        Console_Printf("\n&f9001 Multitexture Not Found\n &r");
        return;
    }
    // A driver that names the extension but lacks its entry points gets the two-pass path.
    GL_MultitextureAvailable = GL_MultiTexCoord2f && GL_SelectTexture;
}

void InitialState()
{
    glLineWidth(2);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glClearColor(0, 0, 0, 0);
    // With OpenGL's default winding this drops counter-clockwise polygons, so world and model
    // polygons must be wound clockwise as seen from their visible side.
    glCullFace(GL_FRONT);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_DITHER);
    // The alpha test itself is switched off below; code that enables it later inherits this
    // threshold and drops texels of alpha 0.
    glAlphaFunc(GL_GREATER, 0);
    glDepthFunc(GL_LEQUAL);
    glShadeModel(GL_SMOOTH);
    // Texture parameters belong to the texture bound at this moment, so textures bound later need
    // their own filter and wrap settings.
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
}

}  // namespace

bool GL_HasExtension(const char* extensions, const char* name)
{
    if (!extensions || !name || !*name) return false;
    const size_t length = strlen(name);
    // A hit inside a longer token is passed over and the search resumes one character on. Looking
    // for "GL_EXT_texture" in "GL_EXT_texture3D GL_EXT_texture" rejects the first hit because '3'
    // follows it and accepts the second.
    for (const char* at = strstr(extensions, name); at; at = strstr(at + 1, name)) {
        const bool starts = at == extensions || at[-1] == ' ';
        const bool ends = at[length] == ' ' || at[length] == 0;
        if (starts && ends) return true;
    }
    return false;
}

// ARB is tested first, so it wins when a driver offers both.
MultitextureKind GL_DetectMultitexture(const char* extensions)
{
    if (GL_HasExtension(extensions, "GL_ARB_multitexture")) return MultitextureKind::Arb;
    if (GL_HasExtension(extensions, "GL_SGIS_multitexture")) return MultitextureKind::Sgis;
    return MultitextureKind::None;
}

int GL_CpuSpeedMHz(uint64_t timestamp_ticks, uint64_t counter_frequency, uint64_t counter_ticks)
{
    if (timestamp_ticks == 0 || counter_ticks == 0 || counter_frequency == 0) return 0;
    // In floating point: ticks times frequency overflows 64 bits within seconds at GHz rates.
    const double hertz = static_cast<double>(timestamp_ticks) * static_cast<double>(counter_frequency) /
                         static_cast<double>(counter_ticks);
    // 3,000,000,000 time-stamp ticks over 10,000,000 counter ticks at 10,000,000 Hz give 3000. The
    // minimum keeps the conversion inside the int range.
    return static_cast<int>(std::min(hertz / 1000000.0, 2147483647.0));
}

void GL_SetupState()
{
    ReportProcessor();
    const char* extensions = GlText(GL_EXTENSIONS);
    Console_Printf("\nGL_VENDOR: %s\n", GlText(GL_VENDOR));
    Console_Printf("GL_RENDERER: %s\n", GlText(GL_RENDERER));
    Console_Printf("GL_VERSION: %s\n\n", GlText(GL_VERSION));
    Console_Printf("GL_EXTENSIONS:\n");
    PrintLong(extensions);
    Console_Printf("\n");
    Console_Printf("\nBSG extensions: ");
    PrintLong(pr_extension_list);
    Console_Printf("\n");

    if (COM_FindParameter("-console")) Console_Enabled = true;
    CheckTextureBinding(extensions);
    SetUpMultitexture(extensions);
    InitialState();

    Console_Printf("Forcing glFinish\n");
    glFinish();
}

void VID_BuildPaletteTable(const uint8_t* palette)
{
    for (int i = 0; i < 256; ++i) {
        const uint32_t r = palette[i * 3], g = palette[i * 3 + 1], b = palette[i * 3 + 2];
        // Red 16, green 32 and blue 48 pack to 0xFF302010.
        VID_PaletteTable[i] = r | g << 8 | b << 16 | 0xffu << 24;
    }
    // Must follow the loop, which has just given entry 255 an opaque colour.
    VID_PaletteTable[255] = 0;
}

// The value is shifted to 1..256 before the power, and the result is truncated. At gamma 0.5, 63
// becomes 128 (64/256 is 0.25, its root 0.5); at gamma 1, 100 becomes 101 and 255 is held at 255
// by the clamp.
uint8_t VID_GammaByte(int value, float gamma)
{
    const double scaled = std::pow((value + 1) / 256.0, static_cast<double>(gamma)) * 256.0;
    return static_cast<uint8_t>(std::clamp(scaled, 0.0, 255.0));
}

// Each call works on the bytes the last one left, so a second call compounds the gamma. Without
// "-gamma", or with no value after it, gamma 1 is still run over the palette.
void VID_ApplyGamma(uint8_t* palette)
{
    float gamma = 1;
    const int at = COM_FindParameter("-gamma");
    if (at != 0 && at + 1 < COM_ArgCount) gamma = COM_ParseFloat(COM_ArgValues[at + 1]);
    for (int i = 0; i < 768; ++i) palette[i] = VID_GammaByte(palette[i], gamma);
}
