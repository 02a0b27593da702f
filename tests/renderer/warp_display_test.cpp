// The liquid drawing and the surface passes on Mesa: pixels of a rippled face and the state each
// pass leaves behind.
#include "tests/support/gl.h"

#include "core/sys.h"
#include "models/model.h"
#include "models/texman.h"
#include "renderer/gl_texupload.h"
#include "particles/particles.h"
#include "renderer/gl_warp.h"
#include "tests/support/engine.h"
#include "tests/support/support.h"

#include <GL/gl.h>

#include <functional>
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
