// Coronas and glow halos drawn on Mesa over black, seen straight on through an orthographic view.
#include "tests/support/gl.h"

#include "client/client.h"
#include "core/sys.h"
#include "models/model.h"
#include "models/texman.h"
#include "renderer/gl_corona.h"
#include "renderer/gl_rmain.h"
#include "renderer/gl_texupload.h"
#include "tests/support/engine.h"

#include <GL/gl.h>

#include <vector>

namespace {

// Draws coronas and glow halos into a real GL framebuffer and checks single pixels. SetUp gives
// both the renderer's view vectors and the GL matrices the same straight-on view, since the two
// are set separately. Draw then hands one hand-built corona to the renderer without going through
// the slot table. The tests also read GL state back, because later drawing inherits whatever a
// corona or halo leaves set.
class DisplayCorona : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        StartClientTextures();
        // Opaque white texels leave the corona's own colour and alpha as the only things that
        // decide a probed pixel.
        const std::vector<unsigned char> white(8 * 8 * 4, 255);
        white_texture = GL_LoadTexture("corona_white", 8, 8, white.data(), 0, 0, 4);
        const float right[3] = {1, 0, 0}, up[3] = {0, 1, 0}, forward[3] = {0, 0, -1}, origin[3] = {0, 0, 500};
        for (int i = 0; i < 3; i++) {
            R_ViewRight[i] = right[i];
            R_ViewUp[i] = up[i];
            R_ViewForward[i] = forward[i];
            R_ViewOrigin[i] = origin[i];
        }
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // One world unit covers one pixel and the origin sits mid-screen, so world x = -100 is
        // probed at 60.
        glOrtho(-160, 160, -120, 120, -1000, 1000);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_BLEND);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        Corona_ClearAll();
    }
    // The base TearDown comes last, as the GL calls before it still need the context.
    void TearDown() override
    {
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        Corona_ClearAll();
        GL_SetTextureBackend(nullptr);
        GL_ResetTextureManager();
        GlTest::TearDown();
    }
    static void Draw(float x, float y, int kind, int alpha)
    {
        Corona c{};
        c.inuse = 1;
        c.origin[0] = x;
        c.origin[1] = y;
        c.size = 32;
        c.kind = kind;
        c.alpha = alpha;
        c.red = c.green = c.blue = 255;
        c.texture = white_texture;
        Corona_DrawOne(c);
    }
    // Static because Draw is; SetUp stores a new id before each test, so none is carried over.
    static inline int white_texture = 0;
};

}  // namespace

TEST_F(DisplayCorona, AdditiveQuadsTheirAlphaByteAndTheDepthTest)
{
    // Quads reach 24 units from their centres, so of these four only the two at 0 and 4 overlap.
    Draw(-100, 0, 2, 255);
    Draw(0, 0, 2, 64);
    Draw(4, 4, 2, 64);
    Draw(100, 0, 2, 320);  // the low byte: 64
    // The quad spans 0.75 x size from the centre along each view axis.
    EXPECT_TRUE(ColourNear(Probe(60, 120), {255, 255, 255}, 1));
    // 0.75 x 32 = 24: 22 pixels out is still inside the quad, 26 is past its edge.
    EXPECT_TRUE(ColourNear(Probe(60 - 22, 120), {255, 255, 255}, 1));
    EXPECT_TRUE(ColourNear(Probe(60 - 26, 120), {0, 0, 0}, 0));
    // Inside the overlap the two alpha-64 quads add up over black: 64 + 64 = 128.
    EXPECT_TRUE(ColourNear(Probe(162, 118), {128, 128, 128}, 2));
    EXPECT_TRUE(ColourNear(Probe(260, 120), {64, 64, 64}, 1));

    // A nearer wall hides a depth-tested corona, never an always-drawn one.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_TEXTURE_2D);
    glColor3ub(20, 20, 20);
    glBegin(GL_QUADS);
    // The view looks down -z, so z = 10 is nearer than the coronas at z = 0.
    glVertex3f(-160, -120, 10);
    glVertex3f(160, -120, 10);
    glVertex3f(160, 120, 10);
    glVertex3f(-160, 120, 10);
    glEnd();
    glColor4f(1, 1, 1, 1);
    glEnable(GL_TEXTURE_2D);
    // Kind 666 is the depth-tested one and lands at pixel 100; kind 2 is drawn regardless and
    // lands at 220.
    Draw(-60, 0, 666, 255);
    Draw(60, 0, 2, 255);
    EXPECT_TRUE(ColourNear(Probe(100, 120), {20, 20, 20}, 1));
    EXPECT_TRUE(ColourNear(Probe(220, 120), {255, 255, 255}, 1));

    // The resting state afterwards.
    GLint source = 0, destination = 0, mode = 0;
    GLboolean depth_writes = GL_FALSE;
    glGetIntegerv(GL_BLEND_SRC, &source);
    glGetIntegerv(GL_BLEND_DST, &destination);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_writes);
    float colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_EQ(source, GL_SRC_ALPHA);
    EXPECT_EQ(destination, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(mode, GL_REPLACE);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(depth_writes);
    // With no component above 1, the sum reaches 4 only if the colour is back to opaque white.
    EXPECT_EQ(colour[0] + colour[1] + colour[2] + colour[3], 4.0f);
}

TEST_F(DisplayCorona, GlowHaloOnlyFromOutsideItsRadius)
{
    Model model{};
    model.glow_size = 40;
    model.glow_color[0] = 1;
    model.glow_color[1] = 0.5f;
    ClientEntity entity{};
    entity.model = &model;
    entity.origin[2] = 0;
    glDisable(GL_DEPTH_TEST);
    // The entity is at the origin, so the distance is 20 against a glow size of 40. The matrices
    // stay as SetUp left them; only what the halo code reads changes.
    R_ViewOrigin[2] = 20;  // inside the radius
    Corona_DrawGlowHalo(&entity);
    EXPECT_TRUE(ColourNear(Probe(160, 120), {0, 0, 0}, 0));
    R_ViewOrigin[2] = 80;
    Corona_DrawGlowHalo(&entity);
    const auto centre = Probe(160, 120), rim = Probe(160 + 35, 120);
    EXPECT_TRUE(ColourNear(centre, {255, 128, 0}, 6));  // the pixel lies half a pixel off the fan's centre
    // A straight fade to nothing at 40 would leave 1 - 35/40 = 0.125 here, about 32 of 255, well
    // under the quarter allowed.
    EXPECT_LT(rim[0], centre[0] / 4);
    GLboolean depth_writes = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_writes);
    EXPECT_TRUE(depth_writes);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    glEnable(GL_DEPTH_TEST);
}
