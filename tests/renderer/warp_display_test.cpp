// The liquid drawing and the surface passes on Mesa: pixels of a rippled face and the state each
// pass leaves behind.
#include "tests/support/gl.h"

#include "core/sys.h"
#include "models/model.h"
#include "models/texman.h"
#include "renderer/gl_draw.h"
#include "renderer/gl_palette.h"
#include "renderer/gl_rmain.h"
#include "renderer/gl_rscript.h"
#include "renderer/gl_texupload.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host_state.h"
#include "particles/particles.h"
#include "renderer/gl_warp.h"
#include "tests/support/engine.h"
#include "tests/support/support.h"
#include "tools/lib/images.h"

#include <GL/gl.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

class DisplayWarp : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        TestEngine_Memory();
        TestEngine_FileSystem(tree.base());
        GL_ResetTextureManager();
        GL_SetTextureBackend(&TextureBackend_OpenGL);
        System_Dedicated = false;
        gl_subdivide_size.value = 128;
    }
    void TearDown() override
    {
        R_SetPassTextures({});
        loadmodel = nullptr;
        GL_SetTextureBackend(nullptr);
        GL_ResetTextureManager();
        GlTest::TearDown();
    }
    GameTree tree;
};

// What every pass leaves: blend source alpha, one minus source alpha; texture mode replace; white.
void ExpectRestingState()
{
    GLint source = 0, destination = 0, mode = 0;
    float colour[4];
    glGetIntegerv(GL_BLEND_SRC, &source);
    glGetIntegerv(GL_BLEND_DST, &destination);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_EQ(source, GL_SRC_ALPHA);
    EXPECT_EQ(destination, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(mode, GL_REPLACE);
    EXPECT_EQ(colour[0] + colour[1] + colour[2] + colour[3], 4.0f);
}

// One 200-unit square face in the window's pixel space, cut as the loader cuts liquids.
struct PixelFace {
    ModelVertex vertices[4] = {{{60, 20, 0}}, {{260, 20, 0}}, {{260, 220, 0}}, {{60, 220, 0}}};
    ModelEdge edges[5] = {{{0, 0}, 0}, {{0, 1}, 0}, {{1, 2}, 0}, {{2, 3}, 0}, {{3, 0}, 0}};
    int surfedges[4] = {1, 2, 3, 4};
    BrushTexture texture{};
    TextureInfo texinfo{};
    ModelSurface surface{};
    Model model{};

    explicit PixelFace(const char* name)
    {
        std::snprintf(texture.name, sizeof(texture.name), "%s", name);
        texinfo.texture = &texture;
        texinfo.vecs[0][0] = 1;
        texinfo.vecs[1][1] = 1;
        surface.texinfo = &texinfo;
        surface.numedges = 4;
        model.vertexes = vertices;
        model.numvertexes = 4;
        model.edges = edges;
        model.numedges = 5;
        model.surfedges = surfedges;
        model.numsurfedges = 4;
        loadmodel = &model;
        GL_SplitSurfacePolygons(&surface);
    }
};

}  // namespace

TEST_F(DisplayWarp, PassesLeaveTheRestingState)
{
    PixelFace face("*water1");
    ModelSurface& surface = face.surface;

    const std::vector<unsigned char> grey(8 * 8 * 4, 128);
    const int texnum = GL_LoadTexture("warp_grey", 8, 8, grey.data(), 0, 0, 4);
    R_SetPassTextures({texnum, texnum, texnum, nullptr});
    PixelProjection();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texnum));
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    R_DrawWarpSurface(&surface);
    EXPECT_TRUE(ColourNear(Probe(160, 120), {128, 128, 128}, 1));
    EXPECT_TRUE(ColourNear(Probe(30, 120), {0, 0, 0}, 0));

    glEnable(GL_BLEND);
    const std::function<void()> passes[] = {
        [&] { R_DrawCausticsPass(&surface); },
        [&] { R_DrawGeoCausticsPass(&surface); },
        [&] { R_DrawScriptDetailPass(&surface, texnum, 4); },
        [&] { R_DrawDetailPass(&surface); },
    };
    for (const auto& pass : passes) {
        glColor4f(1, 1, 1, 1);
        pass();
        ExpectRestingState();
    }
    // The doubling passes over grey keep it grey: 2 x 0.5 x 0.5.
    EXPECT_TRUE(ColourNear(Probe(160, 120), {128, 128, 128}, 3));
    // A game without the ripple textures: the passes leave the surface as it was, where texture
    // 0 would have doubled it.
    R_SetPassTextures({});
    R_DrawCausticsPass(&surface);
    R_DrawGeoCausticsPass(&surface);
    EXPECT_TRUE(ColourNear(Probe(160, 120), {128, 128, 128}, 3));
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}

// Emitter-only liquids and no-draw ones run their emitters but put nothing on the screen.
TEST_F(DisplayWarp, EmitterOnlyFacesDrawNothing)
{
    const std::vector<unsigned char> white(8 * 8 * 4, 255);
    const int texnum = GL_LoadTexture("warp_white", 8, 8, white.data(), 0, 0, 4);
    Particle_Init();
    PixelProjection();
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texnum));
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    for (const char* name : {"*lura", "*lusa", "*water1"}) {
        SCOPED_TRACE(name);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        PixelFace face(name);
        face.texture.nodraw = name[1] == 'w';
        for (int i = 0; i < 10; i++) R_DrawWarpSurface(&face.surface);
        EXPECT_TRUE(ColourNear(Probe(160, 120), {0, 0, 0}, 0));
    }
    glDisable(GL_TEXTURE_2D);
    Particle_Pool = Particle_FreeList = Particle_Active = nullptr;
    Particle_PoolSize = 0;
}

// ---- What the liquids, the passes and scripted pictures hand to GL, read back by feedback ----

namespace {

// A vertex as GL received it: the position in object space (the projection below undone), the
// colour and the unit-0 texture coordinates.
struct FedVertex {
    float x, y, z;
    float colour[4];
    float s, t;
};

// Window x and y are the object's, window depth (1 - z / 100) / 2 (over the whole depth range,
// which a scene drawn before, a mirror pass for one, may have left halved).
void FeedbackProjection()
{
    glDepthRange(0, 1);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, GlTest::kWidth, 0, GlTest::kHeight, -100, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

std::vector<FedVertex> Feedback(const std::function<void()>& draw)
{
    std::vector<GLfloat> buffer(1 << 16);
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR_TEXTURE, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    const int count = glRenderMode(GL_RENDER);
    std::vector<FedVertex> out;
    constexpr int kVertexFloats = 11;
    for (int i = 0; i < count;) {
        const int token = static_cast<int>(buffer[i++]);
        int vertices = 0;
        if (token == GL_POLYGON_TOKEN) vertices = static_cast<int>(buffer[i++]);
        else if (token == GL_PASS_THROUGH_TOKEN) i++;
        else if (token == GL_POINT_TOKEN || token == GL_BITMAP_TOKEN || token == GL_DRAW_PIXEL_TOKEN ||
                 token == GL_COPY_PIXEL_TOKEN) vertices = 1;
        else vertices = 2;  // lines
        for (int v = 0; v < vertices && i + kVertexFloats <= count; v++, i += kVertexFloats) {
            const float* f = &buffer[i];
            out.push_back({f[0], f[1], 100 * (1 - 2 * f[2]), {f[3], f[4], f[5], f[6]}, f[7], f[8]});
        }
    }
    return out;
}

void Register(Cvar* cvar)
{
    if (!Cvar_Lookup(cvar->name)) Cvar_RegisterVariable(cvar);
}

}  // namespace

// The wave lifts each vertex by r_wave x the three sines and mod_zwater on top; the ripple moves
// the coordinates by the turbulence table.
TEST_F(DisplayWarp, LiquidVerticesFollowTheWaveAndTheRipple)
{
    Register(&r_wave);
    Register(&mod_zwater);
    Particle_Pool = Particle_FreeList = Particle_Active = nullptr;
    PixelFace face("*water1");
    FeedbackProjection();
    Host_RealTime = 1.1;
    const double T = Host_RealTime;
    const struct {
        float wave, zwater;
    } cases[] = {{0, 0}, {8, 0}, {0, 4}, {8, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "r_wave " << c.wave << " mod_zwater " << c.zwater);
        r_wave.value = c.wave;
        mod_zwater.value = c.zwater;
        const std::vector<FedVertex> fed = Feedback([&] { R_DrawWarpSurface(&face.surface); });
        ASSERT_GE(fed.size(), 4u);
        for (const FedVertex& v : fed) {
            const double lift = c.wave * std::sin(0.02 * v.x + T) * std::sin(0.02 * v.y + T) * std::sin(T);
            EXPECT_NEAR(v.z, lift + c.zwater, 0.02) << v.x << "," << v.y;
            EXPECT_NEAR(v.s, (v.x + R_Turbulence(v.y * 0.125 + T)) * 0.015, 1e-3);
            EXPECT_NEAR(v.t, (v.y + R_Turbulence(v.x * 0.125 + T)) * 0.015, 1e-3);
        }
    }
    r_wave.value = 8;
    mod_zwater.value = 0;
    Host_RealTime = 0;
}

// The detail pass scales the coordinates by trunc(gl_detailscale); the environment map takes the
// eye-space direction of each vertex, normalised; both leave the resting state.
TEST_F(DisplayWarp, DetailAndEnvironmentMapCoordinates)
{
    Register(&gl_detailscale);
    Register(&gl_envmap);
    PixelFace face("floor");
    const std::vector<unsigned char> grey(8 * 8 * 4, 128);
    const int texnum = GL_LoadTexture("pass_grey", 8, 8, grey.data(), 0, 0, 4);
    R_SetPassTextures({texnum, texnum, texnum, nullptr});
    FeedbackProjection();
    gl_detailscale.value = 4.7f;
    for (const FedVertex& v : Feedback([&] { R_DrawDetailPass(&face.surface); })) {
        EXPECT_FLOAT_EQ(v.s, 4 * v.x);
        EXPECT_FLOAT_EQ(v.t, 4 * v.y);
    }
    // A scale a server stuffed past the int range saturates there.
    gl_detailscale.value = 3e9f;
    for (const FedVertex& v : Feedback([&] { R_DrawDetailPass(&face.surface); }))
        EXPECT_FLOAT_EQ(v.s, 2147483647.0f * v.x);
    gl_envmap.value = 1;
    const float eye[3] = {20, 10, -60};
    glTranslatef(eye[0], eye[1], eye[2]);
    glGetFloatv(GL_MODELVIEW_MATRIX, R_WorldMatrix);
    // A brush entity moved 30 units along x on top of the world matrix: its vertices move, the
    // coordinates still come from the world matrix alone.
    for (const float moved : {0.0f, 30.0f}) {
        SCOPED_TRACE(moved);
        glPushMatrix();
        glTranslatef(moved, 0, 0);
        const std::vector<FedVertex> fed = Feedback([&] { R_DrawEnvMapPass(&face.surface); });
        glPopMatrix();
        ASSERT_GE(fed.size(), 4u);
        for (const FedVertex& v : fed) {
            // Window x and y are the eye-space ones here: the modelview moved the face, not the view.
            const double x = v.x - moved;
            const double length = std::sqrt(x * x + double(v.y) * v.y + double(v.z) * v.z);
            EXPECT_NEAR(v.s, x / length, 1e-4);
            EXPECT_NEAR(v.t, v.y / length, 1e-4);
        }
    }
    ExpectRestingState();
    gl_envmap.value = 0;
    gl_detailscale.value = 1;
    glLoadIdentity();
}

// The console background's script: blended at its alpha, its coordinates scaled by texscale.
TEST_F(DisplayWarp, ScriptedPictureTakesItsAlphaAndScale)
{
    RScript_Clear();
    const std::string text = "conback { set blendfunc 1 set alpha 0.5 set texscale 2 }";
    {
        ConsoleCapture quiet;
        RScript_ParseText(text.data(), static_cast<int>(text.size()), "textures.txt");
    }
    Picture picture{64, 32, 0, 0.25f, 0.125f, 0.75f, 0.5f};
    FeedbackProjection();
    glColor4f(1, 1, 1, 1);
    const std::vector<FedVertex> fed = Feedback([&] { RScript_DrawPicture(10, 20, &picture, 1); });
    ASSERT_GE(fed.size(), 4u);  // one quad, perhaps as two triangles
    for (const FedVertex& v : fed) {
        EXPECT_FLOAT_EQ(v.colour[3], 0.5f);
        EXPECT_FLOAT_EQ(v.colour[0], 1);
        const bool right = v.x > 40, bottom = v.y > 30;
        EXPECT_FLOAT_EQ(v.s, right ? 1.5f : 0.5f);
        EXPECT_FLOAT_EQ(v.t, bottom ? 1.0f : 0.25f);
    }
    // Opaque again afterwards.
    float colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_EQ(colour[3], 1.0f);
    RScript_Clear();
}

// A scripted surface's detail pass scales its coordinates by the script's whole scale; a scale too
// large for an integer stops at the largest one instead of being converted out of range.
TEST_F(DisplayWarp, ScriptedSurfaceDetailScale)
{
    const gen::Bytes detail = gen::Tga_Build(gen::Image_Pattern(2, 2, 1), {});
    tree.write("kv1/textures/det.tga", std::string(detail.begin(), detail.end()));
    {
        // Scripted surfaces are drawn on the two-unit path.
        ConsoleCapture quiet;
        GL_SetupState();
    }
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    ASSERT_TRUE(GL_MultitextureAvailable);
    const std::vector<unsigned char> grey(8 * 8 * 4, 128);
    const int texnum = GL_LoadTexture("script_grey", 8, 8, grey.data(), 0, 0, 4);
    FeedbackProjection();
    struct Case {
        const char* scale;
        float factor;
    };
    for (const Case& c : {Case{"3.7", 3}, Case{"99999999999", 2147483647.0f}}) {
        SCOPED_TRACE(c.scale);
        RScript_Clear();
        const std::string text = std::string("floor { detail textures/det ") + c.scale + " }";
        ConsoleCapture quiet;
        RScript_ParseText(text.data(), static_cast<int>(text.size()), "textures.txt");
        PixelFace face("floor");
        face.texture.gl_texturenum = texnum;
        face.surface.lightmaptexturenum = -1;  // no lightmap block: earlier tests' blocks stay out of it
        face.texture.rscript = RScript_Find("floor");
        ASSERT_EQ(texture_scripts[face.texture.rscript].detail_flag, 1);
        const std::vector<FedVertex> fed = Feedback([&] { RScript_DrawSurface(&face.surface); });
        // The surface's own vertices carry their position as coordinates; the detail pass's are scaled.
        int scaled = 0;
        for (const FedVertex& v : fed) {
            if (v.s == v.x && v.t == v.y) continue;
            EXPECT_FLOAT_EQ(v.s, v.x * c.factor);
            EXPECT_FLOAT_EQ(v.t, v.y * c.factor);
            scaled++;
        }
        EXPECT_GE(scaled, 4);
    }
    glDisable(GL_TEXTURE_2D);
    RScript_Clear();
}
