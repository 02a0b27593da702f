/*
 * Loads a raw 514 x 514 byte height map and draws it as textured triangle strips over the world
 * model. The load fills one shared record and attaches it to the current world model, so a map has
 * to be loaded first. Each draw checks that the attachment still holds, takes placement, scale and
 * texture repeats from the env_ variables, and rebuilds the cached strips if the step or the
 * heights changed. It then renders the strips twice, first with the base texture and then with the
 * detail texture blended over it.
 */
#include "renderer/terrain.h"

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/files.h"
#include "core/mathlib.h"
#include "models/model.h"
#include "models/texman.h"

#include <GL/gl.h>
#include <cstring>
#include <string>

Cvar env_dist = Cvar_Declare("env_dist", "8", CVAR_MASK_ARCHIVE);
Cvar env_detaildist = Cvar_Declare("env_detaildist", "1", CVAR_MASK_ARCHIVE);
Cvar env_x = Cvar_Declare("env_x", "-4096", CVAR_MASK_ARCHIVE);
Cvar env_y = Cvar_Declare("env_y", "-500", CVAR_MASK_ARCHIVE);
Cvar env_z = Cvar_Declare("env_z", "-4096", CVAR_MASK_ARCHIVE);
Cvar env_sx = Cvar_Declare("env_sx", "20", CVAR_MASK_ARCHIVE);
Cvar env_sy = Cvar_Declare("env_sy", "20", CVAR_MASK_ARCHIVE);
Cvar env_sz = Cvar_Declare("env_sz", "4", CVAR_MASK_ARCHIVE);
Cvar env_sdetail = Cvar_Declare("env_sdetail", "40", CVAR_MASK_ARCHIVE);
Cvar env_stex = Cvar_Declare("env_stex", "1", CVAR_MASK_ARCHIVE);

namespace {

// The world model only points at this one record, so a later load replaces the heights in place
// and the model owns nothing.
Terrain terrain;
bool terrain_loaded = false;
// The world model the terrain was attached to, by record and by name: a record freed and
// reused for another map no longer has it.
Model* attached_model = nullptr;
char attached_name[MOD_NAME_SIZE];

// Strips built for the last load and step; rebuilt when either changes.
std::vector<TerrainStrip> strips;
int strips_step = 0;
// A load raises load_generation; the draw compares it with the number its strips were built from,
// so new heights at an unchanged step still cause a rebuild.
unsigned strips_generation = 0, load_generation = 0;

}  // namespace

void Terrain_LoadEnv_f()
{
    const int count = Cmd_ArgumentCount();
    if (count == 1) {
        if (terrain_loaded) Console_Printf("Current env: %s\n", terrain.name);
        else Console_Printf("Error: No env has been set\n");
    } else if (count == 2 && std::strlen(Cmd_Argument(1)) < sizeof(terrain.name)) {
        Terrain_Load(Cmd_Argument(1));
    } else {
        Console_Printf("Usage: loadenv envname\n");
    }
}

namespace {

// Strip coordinates are fractions of the map, so the texture matrix does the tiling and the same
// strips serve both passes: a repeat of 40 turns 0.5 into 20.
void DrawStrips(float repeat)
{
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    glScalef(repeat, repeat, 1);
    for (const TerrainStrip& strip : strips) {
        glVertexPointer(3, GL_FLOAT, 0, strip.vertices.data());
        glTexCoordPointer(2, GL_FLOAT, 0, strip.coords.data());
        glDrawArrays(GL_TRIANGLE_STRIP, 0, static_cast<GLsizei>(strip.vertices.size() / 3));
    }
    glPopMatrix();
    // The modelview stack must be current again here, because Terrain_Draw ends with a pop meant
    // for it.
    glMatrixMode(GL_MODELVIEW);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

}  // namespace

void Terrain_Init()
{
    for (Cvar* v : {&env_dist, &env_detaildist, &env_x, &env_y, &env_z, &env_sx, &env_sy, &env_sz, &env_sdetail,
                    &env_stex})
        Cvar_RegisterVariable(v);
    Cmd_AddCommand("loadenv", Terrain_LoadEnv_f);
}

void Terrain_Load(const char* name)
{
    Model* world = client_level.worldmodel;
    if (!world) {
        Console_Printf("loadenv: no map loaded\n");
        return;
    }
    std::snprintf(terrain.name, sizeof(terrain.name), "%s", name);
    const unsigned char* data = COM_LoadFileToTemp(name);
    // A longer file is accepted, but only its first 264,196 bytes are used as heights.
    if (!data || COM_LastFileSize < TERRAIN_BYTES) {
        Console_Printf("----- NO buff -----\n");
        return;
    }
    for (int i = 0; i < 3; i++) terrain.angles[i] = terrain.origin[i] = terrain.mins[i] = 0;
    terrain.maxs[0] = terrain.maxs[1] = TERRAIN_SIZE * 256.0f;
    terrain.maxs[2] = 1024;
    terrain.width = terrain.height = TERRAIN_SIZE;
    terrain.base_texture = GL_LoadExternalTexture("terra/terra1.tga", 0, 1);
    terrain.detail_texture = GL_LoadExternalTexture("terra/Detail.tga", 0, 1);
    terrain.base_repeat = 128;
    terrain.detail_repeat = 16;
    std::memcpy(terrain.heights, data, TERRAIN_BYTES);
    terrain_loaded = true;
    load_generation++;
    world->terrain = &terrain;
    attached_model = world;
    std::snprintf(attached_name, sizeof(attached_name), "%s", world->name);
    Console_Printf("----- ENV Environment loaded -----\n");
}

const Terrain* Terrain_Current()
{
    Model* world = client_level.worldmodel;
    if (!world || !world->terrain) return nullptr;
    if (world != attached_model || std::strcmp(world->name, attached_name) != 0) {
        // Dropping the stale pointer makes later calls stop at the null test above.
        world->terrain = nullptr;
        return nullptr;
    }
    return world->terrain;
}

void Terrain_ResetForTests()
{
    std::memset(&terrain, 0, sizeof(terrain));
    terrain_loaded = false;
    attached_model = nullptr;
    attached_name[0] = 0;
    strips.clear();
    // Terrain_Step never gives 0, so the next draw is sure to rebuild the strips.
    strips_step = 0;
}

int Terrain_Step(float value)
{
    const int step = Math_FloatToInt(value);
    return step < 1 ? 1 : step > TERRAIN_SIZE - 1 ? TERRAIN_SIZE - 1 : step;
}

// Builds one strip per row of cells, leaving out the map's outer rows and columns. At step 8, last
// is 512: rows run from 8 to 496 and columns from 8 to 504, giving 62 strips of 126 vertices. From
// step 256 up no row fits and the result is empty.
std::vector<TerrainStrip> Terrain_BuildStrips(const unsigned char* heights, int e)
{
    std::vector<TerrainStrip> out;
    if (e < 1 || e > TERRAIN_SIZE - 1) return out;
    const int last = ((TERRAIN_SIZE - 1) / e) * e;
    const float ds = static_cast<float>(e) / TERRAIN_SIZE;
    auto height = [heights](int r, int c) { return static_cast<float>(heights[r * TERRAIN_SIZE + c]); };
    float t = static_cast<float>(e) / TERRAIN_SIZE;
    for (int r = e; r < last - e; r += e, t += ds) {
        TerrainStrip strip;
        float s = static_cast<float>(e) / TERRAIN_SIZE;
        for (int c = e; c < last; c += e, s += ds) {
            // The vertex of the next row comes before that of this row in each column, which keeps
            // the winding the same along all strips.
            strip.vertices.insert(strip.vertices.end(), {float(r + e), float(c), height(r + e, c)});
            strip.coords.insert(strip.coords.end(), {s, t + ds});
            strip.vertices.insert(strip.vertices.end(), {float(r), float(c), height(r, c)});
            strip.coords.insert(strip.coords.end(), {s, t});
        }
        out.push_back(std::move(strip));
    }
    return out;
}

void Terrain_Draw()
{
    const Terrain* current = Terrain_Current();
    if (!current) return;
    terrain.origin[0] = env_x.value;
    terrain.origin[1] = env_y.value;
    terrain.origin[2] = env_z.value;
    terrain.scale[0] = env_sx.value;
    terrain.scale[1] = env_sy.value;
    terrain.scale[2] = env_sz.value;
    terrain.base_repeat = env_stex.value;
    terrain.detail_repeat = env_sdetail.value;
    const int step = Terrain_Step(env_dist.value);
    if (step != strips_step || strips_generation != load_generation) {
        strips = Terrain_BuildStrips(terrain.heights, step);
        strips_step = step;
        strips_generation = load_generation;
    }
    glPushMatrix();
    // OpenGL applies these calls to a vertex last to first: scale, rotate, then move. With env_sz
    // 4 and env_z -4096, a height of 100 ends at -3696.
    glTranslatef(terrain.origin[0], terrain.origin[1], terrain.origin[2]);
    glRotatef(terrain.angles[1], 0, 0, 1);
    glRotatef(terrain.angles[0], 0, 1, 0);
    glRotatef(terrain.angles[2], 1, 0, 0);
    glScalef(terrain.scale[0], terrain.scale[1], terrain.scale[2]);
    glColor4f(1, 1, 1, 1);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(terrain.base_texture));
    DrawStrips(terrain.base_repeat);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(terrain.detail_texture));
    const bool blending = glIsEnabled(GL_BLEND);
    if (!blending) glEnable(GL_BLEND);
    // This blend gives 2 x detail x base, so a mid-grey detail texel of 0.5 leaves the base colour
    // as it was, while darker and lighter ones shade it.
    glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
    DrawStrips(terrain.detail_repeat);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (!blending) glDisable(GL_BLEND);
    glColor4f(1, 1, 1, 1);
    glPopMatrix();
}
