/*
 * Draws the sky as two scrolling layers or as a six-faced box round the eye, and emits weather
 * from the sky's vertices. Sky_InitLayers splits one image into the layer textures, while
 * Sky_SetBox and the script fill the shared face numbers that Sky_DrawBox binds. Once
 * Sky_LoadScript has read a script, each Sky_DrawBox lets Sky_AdvanceScript swap in another
 * entry's faces when the current delay is over. Sky_DrawSurface tests the box name, not the faces,
 * to choose between painting both layers with weather and emitting weather alone.
 */
#include "renderer/gl_sky.h"

#include "client/cl_tent.h"
#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/files.h"
#include "core/host_state.h"
#include "core/sys.h"
#include "models/model.h"
#include "models/texman.h"
#include "particles/particles.h"
#include "platform/random.h"
#include "renderer/gl_autofx.h"
#include "renderer/gl_corona.h"
#include "renderer/gl_rmain.h"
#include "renderer/gl_rsurf.h"
#include "server/sv_main.h"
#include "sound/sound.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

const char* const face_suffixes[6] = {"rt", "bk", "lf", "ft", "up", "dn"};

// Both numbers stay 0 until the first upload; later skies reuse them, so a new image replaces the
// old one instead of taking more texture numbers.
int solid_layer_texture = 0;
int alpha_layer_texture = 0;
char box_name[SKY_BOX_NAME_SIZE];
int box_faces[6];

// One step of the script's cycle. Its faces are loaded while the script is parsed, so a switch
// during play only copies six texture numbers. After entry 0, a delay of 0 ends the cycle.
struct ScriptEntry {
    float xsize, ysize, alpha, red, green, blue, delay;
    char name[80];
    int faces[6];
};
ScriptEntry entries[SKY_SCRIPT_ENTRIES];
bool script_loaded = false;
// Counts the file keywords parsed, not the highest entry filled.
int script_count = 0;
int script_entry = 0;
double script_switch_time = 0;

// A base of "dusk" asks for gfx/env/duskrt, gfx/env/duskbk and so on; Sky_DrawBox's face indices
// rely on this order.
void LoadFaces(const char* base, int* faces)
{
    for (int i = 0; i < 6; i++)
        faces[i] = GL_LoadExternalTexture(COM_FormatTemp("gfx/env/%s%s", base, face_suffixes[i]), 0, 1);
}

void UploadLayer(int& texture, const uint8_t* rgba, int components)
{
    if (!texture) texture = GL_AllocateTextureNumber();
    // A dedicated server loads skies too, but has no GL context to upload into; the number is
    // still taken so that the counter runs as a client's does.
    if (System_Dedicated) return;
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    glTexImage2D(GL_TEXTURE_2D, 0, components, SKY_LAYER_SIZE, SKY_LAYER_SIZE, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    // Only level 0 is uploaded and OpenGL's default minifying filter wants mipmaps, so without a
    // plain linear filter the texture would be incomplete.
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

// A script entry is named by the first character of its name ("12" and "1st" both fill entry
// 1); a name that does not begin with a digit fills nothing (-1).
int EntryNumber(const std::string& token)
{
    if (token.empty() || token[0] < '0' || token[0] > '9') return -1;
    return token[0] - '0';
}

// Scales a roll of 0 to 32767 to 0 to 100: at 10 percent a roll of 3276 gives about 9.998 and
// passes, while 3277 gives 10.001 and fails.
bool Chance(float percent) { return Platform_Random() * 100.0f / 32767.0f < percent; }

float Uniform(float low, float high) { return low + (high - low) * static_cast<float>(Platform_Random()) / 32767.0f; }

}  // namespace

// The image has 256 pixels a row, so a row's left half starts at row * 256 and its right half 128
// pixels later. Each output needs room for 128 * 128 * 4 = 65536 bytes.
void Sky_BuildLayers(const unsigned char* pixels, int bytes_per_pixel, uint8_t* solid, uint8_t* alpha)
{
    const int n = SKY_LAYER_SIZE;
    if (bytes_per_pixel == 4) {
        for (int row = 0; row < n; row++) {
            std::memcpy(solid + row * n * 4, pixels + (row * 256 + 128) * 4, n * 4);
            std::memcpy(alpha + row * n * 4, pixels + row * 256 * 4, n * 4);
        }
        return;
    }
    unsigned r = 0, g = 0, b = 0;
    for (int row = 0; row < n; row++) {
        for (int col = 0; col < n; col++) {
            const uint32_t colour = VID_PaletteTable[pixels[row * 256 + 128 + col]];
            std::memcpy(solid + (row * n + col) * 4, &colour, 4);
            r += colour & 0xff;
            g += (colour >> 8) & 0xff;
            b += (colour >> 16) & 0xff;
        }
    }
    // The top byte stays 0, which makes the colour fully transparent, while the mean colour keeps
    // linear filtering from drawing dark fringes where index 0 meets cloud.
    const uint32_t transparent = (r / (n * n)) | ((g / (n * n)) << 8) | ((b / (n * n)) << 16);
    for (int row = 0; row < n; row++) {
        for (int col = 0; col < n; col++) {
            const int index = pixels[row * 256 + col];
            const uint32_t colour = index == 0 ? transparent : VID_PaletteTable[index];
            std::memcpy(alpha + (row * n + col) * 4, &colour, 4);
        }
    }
}

void Sky_InitLayers(const unsigned char* pixels, int bytes_per_pixel)
{
    // An unusable image leaves the previous sky's layers in place.
    if (!pixels || (bytes_per_pixel != 1 && bytes_per_pixel != 4)) return;
    std::vector<uint8_t> solid(SKY_LAYER_SIZE * SKY_LAYER_SIZE * 4), alpha(solid.size());
    Sky_BuildLayers(pixels, bytes_per_pixel, solid.data(), alpha.data());
    // Three components drop the solid layer's alpha; the other layer keeps four because the solid
    // one must show through its gaps.
    UploadLayer(solid_layer_texture, solid.data(), 3);
    UploadLayer(alpha_layer_texture, alpha.data(), 4);
}

void Sky_SetBox(const char* name)
{
    if (!name) name = "";
    // The name can come from a server; it is pasted into a path, so it must stay in the game folders.
    const size_t length = std::strlen(name);
    // Both refusals come before anything is written, so the old name and faces stay together.
    if (length >= SKY_BOX_NAME_SIZE) {
        Console_Printf("Sky box name of %d characters refused (255 at most); the sky stays '%s'\n",
                       static_cast<int>(length), box_name);
        return;
    }
    if (length && !COM_IsSafeRelativePath(name)) {
        Console_Printf("Sky box name '%s' refused: it leaves the game folders; the sky stays '%s'\n", name, box_name);
        return;
    }
    std::memcpy(box_name, name, length + 1);
    if (!length) {
        // The empty name is what brings the layers back in Sky_DrawSurface; zeroing the faces
        // leaves no old texture numbers behind.
        std::memset(box_faces, 0, sizeof(box_faces));
        return;
    }
    LoadFaces(box_name, box_faces);
    // Faces are replaced singly: a set that lacks only its dn image keeps its other five and
    // borrows just that one.
    for (int i = 0; i < 6; i++) {
        if (!box_faces[i])
            box_faces[i] = GL_LoadExternalTexture(COM_FormatTemp("gfx/env/vilkosky%s", face_suffixes[i]), 1, 1);
    }
}

void Sky_ForgetLayerTextures() { solid_layer_texture = alpha_layer_texture = 0; }

const char* Sky_CurrentBoxName() { return box_name; }
const int* Sky_BoxFaces() { return box_faces; }

void Sky_LoadSky_f()
{
    const int count = Cmd_ArgumentCount();
    if (count == 1) {
        if (box_name[0]) Console_Printf("Current sky: %s\n", box_name);
        else Console_Printf("Error: No skybox has been set\n");
    } else if (count == 2) {
        Sky_SetBox(Cmd_Argument(1));
    } else {
        Console_Printf("Usage: loadsky skyname\n");
    }
}

// Only the position goes back; the entries, their count and the loaded flag stay, so the script
// can replay without being read again.
void Sky_ResetScript()
{
    Console_Printf("Reset rskybox\n");
    script_entry = 0;
    script_switch_time = 0;
}

// Reads words parted by white space: an entry name, then a block in braces. Braces must stand
// alone, since "{file" would be one word. Entries are overwritten in place and script_count
// carries on from its old value, so Sky_LoadScript clears both first.
void Sky_ParseScript(const char* text, int length, const char* file)
{
    const char* at = text;
    const char* end = text + (length > 0 ? length : 0);
    auto next = [&](std::string& token) {
        while (at < end && (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r' || *at == '\f' || *at == '\v'))
            at++;
        if (at >= end) return false;
        token.clear();
        while (at < end && !(*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r' || *at == '\f' || *at == '\v')) {
            // Characters past 1023 are dropped but still consumed, so the tail of an overlong word
            // is not taken for a new one.
            if (token.size() < 1023) token.push_back(*at);
            at++;
        }
        return true;
    };
    auto number = [&]() {
        std::string token;
        return next(token) ? COM_ParseFloat(token.c_str()) : 0.0f;
    };
    std::string token;
    int entry = 0;
    bool inside = false;
    while (next(token)) {
        if (!inside) {
            if (token == "{") inside = true;
            else if ((entry = EntryNumber(token)) < 0)
                Console_Printf("Warning: %s: sky-box entry '%s' is not a number from 0 to 99; its block is skipped\n",
                               file, token.c_str());
            continue;
        }
        if (token == "}") {
            inside = false;
            continue;
        }
        // A skipped block is still read word by word, so that its closing brace is seen.
        if (entry < 0) continue;
        ScriptEntry& e = entries[entry];
        if (strcasecmp(token.c_str(), "file") == 0) {
            std::string base;
            if (!next(base)) base.clear();
            std::snprintf(e.name, sizeof(e.name), "%s", base.c_str());
            LoadFaces(e.name, e.faces);
            script_count++;
            // The file keyword resets colour and delay, so the lines that set them must come after
            // it in the block.
            e.red = e.green = e.blue = 1;
            e.delay = 0;
        } else if (strcasecmp(token.c_str(), "delay") == 0) {
            e.delay = number();
        } else if (strcasecmp(token.c_str(), "set") == 0) {
            std::string key;
            if (!next(key)) key.clear();
            // The value is consumed even when the key is unknown, which keeps the following words
            // in step.
            const float value = number();
            const char* k = key.c_str();
            if (strcasecmp(k, "alpha") == 0) e.alpha = value;
            else if (strcasecmp(k, "xsize") == 0) e.xsize = value;
            else if (strcasecmp(k, "ysize") == 0) e.ysize = value;
            else if (strcasecmp(k, "red") == 0) e.red = value;
            else if (strcasecmp(k, "green") == 0) e.green = value;
            else if (strcasecmp(k, "blue") == 0) e.blue = value;
        }
    }
}

void Sky_LoadScript()
{
    Sky_ResetScript();
    // The old script is dropped before any file is opened, so after a failed load Sky_DrawBox
    // neither advances nor tints.
    script_loaded = false;
    script_count = 0;
    std::memset(entries, 0, sizeof(entries));
    Console_Printf("Check for rskybox...\n");
    const std::string first = std::string(COM_GameName) + "/scripts//skybox.txt";
    // Without a game name the path begins with the separator: joined to a game folder it names
    // that folder's scripts//skybox.txt, so it is looked up without it (the message keeps it).
    const char* lookup = first.c_str();
    while (*lookup == '/') lookup++;
    FILE* stream = nullptr;
    int length = COM_OpenFileStream(lookup, &stream);
    if (length < 0 || !stream) {
        Console_Printf("No rskybox file '%s'\n", first.c_str());
        length = COM_OpenFileStream("scripts/skybox.txt", &stream);
        if (length < 0 || !stream) {
            Console_Printf(" &f9000 *Failed to load skybox script '%s' &r\n", first.c_str());
            Console_Printf("No rskybox file '%s'\n", "scripts/skybox.txt");
            return;
        }
    }
    std::vector<char> bytes(static_cast<size_t>(length));
    // Shrinks to what was really read, so a short read does not parse padding zeros.
    bytes.resize(length > 0 ? std::fread(bytes.data(), 1, bytes.size(), stream) : 0);
    std::fclose(stream);
    script_loaded = true;
    Console_Printf(" *Loaded skybox script\n");
    Sky_ParseScript(bytes.data(), static_cast<int>(bytes.size()), "scripts/skybox.txt");
}

int Sky_ScriptEntry() { return script_entry; }

void Sky_AdvanceScript()
{
    if (script_entry < 0 || script_entry >= SKY_SCRIPT_ENTRIES) {
        Console_Printf("Debug: bad rskybox number\n");
        script_entry = 0;
    }
    const ScriptEntry& current = entries[script_entry];
    // Every frame: only worth the console's room while developing.
    Console_DevPrintf("skybox is.. '%s', num %d, delay %f, %f, %f , skynum %d\n", current.name, script_entry,
                      current.delay, script_switch_time, client_level.time, script_count);
    // If entry 1 with a delay of 10 is taken up at time 5, the switch time is 15; the first
    // drawing after that tries entry 2, and goes back to 0 if entry 2 has no delay.
    if (script_switch_time < client_level.time) {
        script_entry++;
        if (script_entry > script_count || script_entry >= SKY_SCRIPT_ENTRIES || entries[script_entry].delay == 0)
            script_entry = 0;
        // Only the faces change; box_name keeps what Sky_SetBox gave it.
        std::memcpy(box_faces, entries[script_entry].faces, sizeof(box_faces));
        script_switch_time = client_level.time + entries[script_entry].delay;
    }
}

void Sky_DrawBox()
{
    // Runs before the tint is picked, so that colour and faces belong to the same entry.
    if (script_loaded) Sky_AdvanceScript();
    const float x = R_ViewOrigin[0], y = R_ViewOrigin[1], z = R_ViewOrigin[2], c = 3072;
    // About 1/512 and 511/512, half a texel in from the edges of a 256-texel face, which keeps
    // filtering at the borders from showing seams.
    const float lo = 0.001953f, hi = 0.998047f;
    // Corners of each face in drawing order, and which face texture (rt bk lf ft up dn) it takes.
    const struct {
        int face;
        float corners[4][3];
    } quads[6] = {
        {3, {{x + c, y - c, z + c}, {x + c, y - c, z - c}, {x + c, y + c, z - c}, {x + c, y + c, z + c}}},
        {1, {{x - c, y + c, z + c}, {x - c, y + c, z - c}, {x - c, y - c, z - c}, {x - c, y - c, z + c}}},
        {0, {{x + c, y + c, z + c}, {x + c, y + c, z - c}, {x - c, y + c, z - c}, {x - c, y + c, z + c}}},
        {2, {{x - c, y - c, z + c}, {x - c, y - c, z - c}, {x + c, y - c, z - c}, {x + c, y - c, z + c}}},
        {4, {{x + c, y - c, z + c}, {x + c, y + c, z + c}, {x - c, y + c, z + c}, {x - c, y - c, z + c}}},
        {5, {{x + c, y + c, z - c}, {x + c, y - c, z - c}, {x - c, y - c, z - c}, {x - c, y + c, z - c}}},
    };
    const float coords[4][2] = {{hi, lo}, {hi, hi}, {lo, hi}, {lo, lo}};
    const ScriptEntry& tint = entries[script_entry >= 0 && script_entry < SKY_SCRIPT_ENTRIES ? script_entry : 0];
    for (const auto& quad : quads) {
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(box_faces[quad.face]));
        if (script_loaded) glColor3f(tint.red, tint.green, tint.blue);
        glBegin(GL_QUADS);
        for (int i = 0; i < 4; i++) {
            glTexCoord2f(coords[i][0], coords[i][1]);
            glVertex3fv(quad.corners[i]);
        }
        glEnd();
    }
    // Without this the last tint would colour whatever is drawn next.
    glColor4f(1, 1, 1, 1);
}

void Sky_VertexWeather(const float v[3], const BrushTexture* texture)
{
    // The texture's flag alone gives 9 percent a vertex; a setting of 1 makes it 10. Snow and
    // light shafts below work alike from 1 and 2 percent.
    if (r_autorain.value != 0 || (texture && texture->skyrain)) {
        if (Chance(r_autorain.value + 9)) Particle_RainDrop(v);
    }
    // Both rolls must pass. At a setting of 1 the first passes for rolls 0 to 14 and the second
    // for 0 alone, about one strike in 72 million vertices.
    if (r_autozing.value != 0 && Platform_Random() * 2200.0f / 32767.0f < r_autozing.value &&
        Platform_Random() * 220000.0f / 32767.0f < r_autozing.value) {
        const float corona[3] = {v[0], v[1], v[2] - 5};
        Corona_AddWhite(corona, 600, 0, 90);
        Vec3 start = {v[0], v[1], v[2]};
        Vec3 end = {v[0], v[1], v[2] - 1005};
        for (int i = 0; i < 3; i++) {
            // The end is not reset between passes, so the offsets add up: the third bolt can end
            // as far as 300 units off on x and on y.
            end[0] += Uniform(-100, 100);
            end[1] += Uniform(-100, 100);
            CL_ZigzagLine(start, end);
        }
        static const char* const thunder[3] = {"weapons/lhit.wav", "weapons/lstart.wav", "ambience/thunder1.wav"};
        if (S_EffectKnown(thunder[0]) && S_EffectKnown(thunder[1]) && S_EffectKnown(thunder[2])) {
            const float at[3] = {v[0], v[1], v[2] - 128};
            if (Platform_Random() & 1) S_StartSound(-1, 0, S_FindName(thunder[0]), at, 1, 1);
            if (Platform_Random() & 1) S_StartSound(-1, 1, S_FindName(thunder[1]), at, 1, 1);
            S_StartSound(-1, 2, S_FindName(thunder[2]), at, 1, 1);
        }
    }
    if (r_autosnow.value != 0 || (texture && texture->skysnow)) {
        if (Chance(r_autosnow.value + 1)) Particle_SnowFlake(v);
    }
    if (r_autolightday.value != 0 || (texture && texture->skylight)) {
        if (Chance(r_autolightday.value + 2)) Particle_LightShaft(v);
    }
}

namespace {

// The layer's scroll for this frame, kept below 128 so the coordinates stay small. The speeds
// are variables a server can stuff: the whole turns of 128 are taken off in floats, the same
// turns the int conversion took wherever it held the scroll, and defined past it.
float LayerScroll(float speed)
{
    float s = speed * static_cast<float>(Host_RealTime) * 0.1f;
    if (!std::isfinite(s)) return 0;
    // A scroll of 160 loses one turn and becomes 32; -10 gains one and becomes 118. As SkyPass
    // divides by 128, a turn is one whole texture repeat and its removal does not show.
    s -= std::floor(std::trunc(s) / 128) * 128;
    return s;
}

// One pass over a sky surface's polygons with a flattened dome projection; `weather` runs the
// emitters at each vertex before it is drawn, `draw` sends the polygons to GL.
void SkyPass(ModelSurface* surface, float scroll, float flatten, bool weather, bool draw)
{
    const BrushTexture* texture = surface->texinfo ? surface->texinfo->texture : nullptr;
    for (SurfacePolygon* p = surface->polys; p; p = p->next) {
        if (draw) glBegin(GL_POLYGON);
        for (int i = 0; i < p->numverts; i++) {
            const float* v = R_PolygonVertex(p, i);
            // Stretching the height before normalising flattens the dome: 300 across and 400 up
            // with a flatten of 3 becomes 300 and 1200, length about 1237, giving a coordinate
            // near 0.72 before scroll.
            float d[3] = {v[0] - R_ViewOrigin[0], v[1] - R_ViewOrigin[1], (v[2] - R_ViewOrigin[2]) * flatten};
            const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            // A vertex exactly at the eye has no direction; 0 avoids the division and leaves just
            // the scroll.
            const float k = length > 0 ? 378 / length : 0;
            // When drawing, this runs between glBegin and glEnd, so the emitters must not change
            // GL state.
            if (weather) Sky_VertexWeather(v, texture);
            if (!draw) continue;
            glTexCoord2f((scroll + d[0] * k) / 128, (scroll + d[1] * k) / 128);
            glVertex3fv(v);
        }
        if (draw) glEnd();
    }
}

}  // namespace

void Sky_DrawSurface(ModelSurface* surface)
{
    const bool box = box_name[0] != 0;
    if (!box) glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(solid_layer_texture));
    glShadeModel(GL_SMOOTH);
    // In box mode the box already covers the sky: the surface only emits its weather.
    SkyPass(surface, LayerScroll(sv_skyvalue.value), sv_skydim.value, true, !box);
    if (box) return;
    // The second pass covers the same polygons with its own speed and flattening, so the two
    // layers drift apart. Weather is off here, or each vertex would emit twice.
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(alpha_layer_texture));
    SkyPass(surface, LayerScroll(sv_skyspeedscale.value), sv_skyflattern.value, false, true);
}

void Sky_DrawChain(ModelSurface* chain)
{
    for (ModelSurface* s = chain; s; s = s->texturechain) Sky_DrawSurface(s);
}
