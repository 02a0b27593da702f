// The drawing harness itself: a small scene of every kind of pixel the later drawing tests rely
// on (clear, depth test, blending, a texture uploaded by the texture manager), its probes and
// its golden image; and the state check that ends every drawing test.
#include "tests/support/gl.h"

#include "core/sys.h"
#include "models/texman.h"
#include "renderer/gl_texupload.h"
#include "tests/support/engine.h"

#include <GL/gl.h>
#include <SDL.h>

namespace {

void Quad(float x0, float y0, float x1, float y1, float z)
{
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex3f(x0, y0, z);
    glTexCoord2f(1, 0);
    glVertex3f(x1, y0, z);
    glTexCoord2f(1, 1);
    glVertex3f(x1, y1, z);
    glTexCoord2f(0, 1);
    glVertex3f(x0, y1, z);
    glEnd();
}

class DisplayHarness : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        StartClientTextures();
    }
    void TearDown() override
    {
        GL_SetTextureBackend(nullptr);
        GL_ResetTextureManager();
        GlTest::TearDown();
    }

    static void DrawSample()
    {
        PixelProjection();
        glClearColor(10 / 255.0f, 20 / 255.0f, 30 / 255.0f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

        // The near quad goes first: the far one must lose where they overlap.
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glColor3ub(200, 40, 40);
        Quad(40, 40, 160, 160, 0.5f);
        glColor3ub(40, 200, 40);
        Quad(100, 100, 220, 200, -0.5f);
        glDisable(GL_DEPTH_TEST);

        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glColor4ub(0, 0, 255, 128);
        Quad(180, 20, 300, 80, 0);
        glDisable(GL_BLEND);

        static const unsigned char texels[2 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
        const int texnum = GL_LoadTexture("harness_2x2", 2, 2, texels, 0, 0, 4);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texnum));
        // Each texel as a solid block, so its colour can be probed exactly.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        Quad(240, 140, 300, 220, 0);
        glDisable(GL_TEXTURE_2D);
        glColor4f(1, 1, 1, 1);
    }
};

TEST_F(DisplayHarness, SampleSceneProbesAndGolden)
{
    DrawSample();
    const struct {
        int x, y;
        std::array<int, 3> colour;
    } probes[] = {
        {5, 5, {10, 20, 30}},        // the clear colour
        {60, 60, {200, 40, 40}},     // near quad alone
        {130, 130, {200, 40, 40}},   // near quad over the far one
        {200, 180, {40, 200, 40}},   // far quad alone
        {240, 50, {5, 10, 143}},     // half of blue over the clear colour
        {255, 160, {255, 0, 0}},     // the four texels, top row first
        {285, 160, {0, 255, 0}},
        {255, 200, {0, 0, 255}},
        {285, 200, {255, 255, 255}},
    };
    for (const auto& probe : probes)
        EXPECT_TRUE(ColourNear(Probe(probe.x, probe.y), probe.colour, 1)) << "at " << probe.x << "," << probe.y;
    ExpectGolden("harness_sample");

    // The same scene again and again gives the same bytes.
    const gen::RgbImage first = Capture();
    for (int run = 0; run < 3; ++run) {
        GL_ResetTextureManager();
        DrawSample();
        EXPECT_EQ(Capture().rgb, first.rgb) << "run " << run;
    }
}

TEST_F(DisplayHarness, StateCheckNamesErrorsAndPushedMatrices)
{
    EXPECT_EQ(StateProblems(), "");
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glPushMatrix();
    EXPECT_EQ(StateProblems(), "GL_MODELVIEW_STACK_DEPTH 2; GL_PROJECTION_STACK_DEPTH 3; ");
    glPopMatrix();
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glEnable(0x1234);
    EXPECT_EQ(StateProblems(), "GL_INVALID_ENUM left; ");
    EXPECT_EQ(StateProblems(), "");
}

TEST_F(DisplayHarness, CompatibilityContextWithoutVsync)
{
    GLint mask = 0;
    glGetIntegerv(0x9126 /* GL_CONTEXT_PROFILE_MASK */, &mask);
    EXPECT_EQ(mask & 1, 0) << "a core profile has no glBegin";
    EXPECT_EQ(SDL_GL_GetSwapInterval(), 0);
    glBegin(GL_POINTS);
    glVertex2f(0, 0);
    glEnd();
}

}  // namespace
