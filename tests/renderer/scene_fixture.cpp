/*
 * Starts the renderer on an empty game tree for each test and undoes it afterwards. SetUp resets
 * the global tables, selects the OpenGL texture backend, starts the renderer and then adjusts what
 * a level would inherit. Start writes a generated map into the tree, loads it by its path and
 * hands it to the renderer; Look sets the view and Mean reads averaged pixels back. Start empties
 * client_level, so a test sets its own level values after that call.
 */
#include "tests/renderer/scene_fixture.h"

#include "tools/lib/assets.h"
#include "tools/lib/demo.h"

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "models/model.h"
#include "models/texman.h"
#include "renderer/gl_corona.h"
#include "renderer/gl_palette.h"
#include "renderer/gl_rmain.h"
#include "renderer/gl_rsurf.h"
#include "renderer/gl_screen.h"
#include "renderer/gl_sky.h"
#include "renderer/gl_texupload.h"
#include "tests/support/engine.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>

gen::MapTextureDef SolidTexture(const std::string& name, int index)
{
    gen::MapTextureDef t = gen::Map_Texture(name, 16, 16);
    t.indices.assign(16 * 16, static_cast<uint8_t>(index));
    return t;
}

void DisplayScene::SetUp()
{
    GlTest::SetUp();
    TestEngine_Memory();
    Cmd_ResetForTests();
    Cvar_ResetForTests();
    TestEngine_FileSystem(tree.base());
    Console_ResetForTests();
    GL_ResetTextureManager();
    R_ForgetLightmapTextures();
    Sky_ForgetLayerTextures();
    GL_SetTextureBackend(&TextureBackend_OpenGL);
    for (uint32_t& entry : VID_PaletteTable) entry = 0xFF808080u;
    Colour(kWallIndex, 200, 160, 120);
    Colour(kFloorIndex, 60, 120, 200);
    Colour(kCeilingIndex, 240, 240, 240);
    const char* none[] = {""};
    COM_SetArguments(1, none);
    {
        // Holds back what the start-up prints, until the end of this block.
        ConsoleCapture quiet;
        GL_SetupState();
        R_Startup();
    }
    // The goldens hold the lightmapped world alone, without the ripples laid over it.
    Cvar_SetFloat("gl_geocaustics", 0);
    for (Cvar* folder : {&gl_themefolder, &gl_decalfolder})
        if (!Cvar_Lookup(folder->name)) Cvar_RegisterVariable(folder);
    Mod_ResetForTests();
    R_MakeNoTexture();
    for (auto& style : client_lightstyles) style = {};
    // A level starts without the coronas and lights that effects elsewhere left waiting.
    Corona_ClearAll();
    std::memset(client_dlights, 0, sizeof(client_dlights));
    VID_ConsoleWidth = kWidth;
    VID_ConsoleHeight = kHeight;
    // Saved after the start-up so that TearDown can put it back when a test has turned it off.
    multitexture = GL_MultitextureAvailable;
}

void DisplayScene::TearDown()
{
    GL_MultitextureAvailable = multitexture;
    client_num_visible_entities = 0;
    // The level points at models, so it is emptied before they are reset.
    client_level = {};
    TestEngine_ForgetParticles();
    Mod_ResetForTests();
    GL_SetTextureBackend(nullptr);
    GL_ResetTextureManager();
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glViewport(0, 0, kWidth, kHeight);
    Console_ResetForTests();
    Cmd_ResetForTests();
    Cvar_ResetForTests();
    GlTest::TearDown();
}

void DisplayScene::Colour(int index, int r, int g, int b)
{
    // Red sits in the lowest byte and alpha in the highest: the wall's 200, 160, 120 becomes
    // 0xFF78A0C8. Each part must lie between 0 and 255, or it spills into its neighbour.
    VID_PaletteTable[index] = 0xFF000000u | static_cast<uint32_t>(b << 16 | g << 8 | r);
}

Model* DisplayScene::Start(const gen::MapDesc& desc, const std::string& name)
{
    return Start(gen::Bsp_Build(desc), name);
}

Model* DisplayScene::Start(const gen::BspMap& map, const std::string& name)
{
    tree.write("kv1/maps/" + name + ".bsp", gen::Bsp_Write(map));
    const std::string path = "maps/" + name + ".bsp";
    client_level = {};
    Model* world = Mod_FindAndLoad(path.c_str(), 1);
    client_level.worldmodel = world;
    client_level.model_precache[1] = world;
    int slot = 2;
    // Submodel 0 is the world itself, already in slot 1, so "*1" goes to slot 2 and so on until
    // the table is full.
    for (int i = 1; i < world->numsubmodels && slot < CL_MAX_MODELS; ++i) {
        const std::string sub = "*" + std::to_string(i);
        client_level.model_precache[slot++] = Mod_FindAndLoad(sub.c_str(), 1);
    }
    R_BeginMap();
    return world;
}

void DisplayScene::Look(float x, float y, float z, float yaw, float pitch)
{
    TestEngine_Look(kWidth, kHeight, x, y, z, yaw, pitch);
}

std::array<int, 3> DisplayScene::Mean(int x, int y)
{
    std::array<int, 3> sum{};
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const auto p = Probe(x + dx, y + dy);
            for (int c = 0; c < 3; ++c) sum[c] += p[c];
        }
    // Adding 12, half of 25 rounded down, rounds to the nearest: a sum of 5012 gives 200, 5013
    // gives 201.
    for (int& c : sum) c = (c + 12) / 25;
    return sum;
}

bool DisplayScene::WriteDemo()
{
    gen::AssetSet set = gen::Demo_Set();
    if (!gen::Assets_Write(tree.game(), set)) return false;
    for (const gen::AssetFile& file : set)
        if (file.path == "gfx/palette.lmp") VID_BuildPaletteTable(const_cast<unsigned char*>(file.data.data()));
    return true;
}
