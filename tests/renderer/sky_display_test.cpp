// The sky box drawn on Mesa: each of the six directions shows the face the corner table puts there.
#include "tests/support/gl.h"

#include "core/sys.h"
#include "models/texman.h"
#include "renderer/gl_rmain.h"
#include "renderer/gl_sky.h"
#include "renderer/gl_texupload.h"
#include "tests/support/engine.h"
#include "tests/support/support.h"

#include <GL/gl.h>

#include <string>
#include <vector>

namespace {

class DisplaySky : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        StartClientTextures();
    }
    void TearDown() override
    {
        Sky_SetBox("");
        GL_SetTextureBackend(nullptr);
        GL_ResetTextureManager();
        GlTest::TearDown();
    }
    GameTree tree;
};

}  // namespace

TEST_F(DisplaySky, BoxFacesStandWhereTheCornerTablePutsThem)
{
    const char* const suffixes[6] = {"rt", "bk", "lf", "ft", "up", "dn"};
    const std::array<int, 3> colours[6] = {{220, 30, 30}, {30, 220, 30}, {30, 30, 220},
                                           {220, 220, 30}, {30, 220, 220}, {220, 30, 220}};
    for (int i = 0; i < 6; i++)
        tree.write(std::string("kv1/gfx/env/test") + suffixes[i] + ".tga", SolidTga(colours[i][0], colours[i][1], colours[i][2]));
    TestEngine_FileSystem(tree.base());
    Sky_SetBox("test");

    // Yaw and pitch of the view (pitch up is negative), and the face it must see.
    const struct {
        const char* direction;
        float yaw, pitch;
        int face;
    } views[] = {{"+x", 0, 0, 3}, {"-x", 180, 0, 1}, {"+y", 90, 0, 0}, {"-y", 270, 0, 2}, {"up", 0, -90, 4}, {"down", 0, 90, 5}};
    R_ViewOrigin[0] = 100;
    R_ViewOrigin[1] = -50;
    R_ViewOrigin[2] = 20;
    for (const auto& view : views) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glFrustum(-4, 4, -3, 3, 4, 16384);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // Looking along +x with z up, then the view's pitch and yaw.
        glRotatef(-90, 1, 0, 0);
        glRotatef(90, 0, 0, 1);
        glRotatef(-view.pitch, 0, 1, 0);
        glRotatef(-view.yaw, 0, 0, 1);
        glTranslatef(-R_ViewOrigin[0], -R_ViewOrigin[1], -R_ViewOrigin[2]);
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        Sky_DrawBox();
        glDisable(GL_TEXTURE_2D);
        // The centre and a point near each corner show the one face.
        for (const auto& at : {std::pair{160, 120}, std::pair{20, 20}, std::pair{300, 220}})
            EXPECT_TRUE(ColourNear(Probe(at.first, at.second), colours[view.face], 8))
                << view.direction << " at " << at.first << "," << at.second;
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// A dedicated server loads maps with skies but has no GL context: the layers take their numbers
// from the shared counter as a client's would, and nothing reaches OpenGL.
TEST_F(DisplaySky, ADedicatedServerTakesTheLayerNumbersWithoutUploading)
{
    Sky_ForgetLayerTextures();
    const int before = GL_AllocateTextureNumber();
    const GLuint layers[2] = {static_cast<GLuint>(before + 1), static_cast<GLuint>(before + 2)};
    glDeleteTextures(2, layers);
    std::vector<unsigned char> pixels(256 * 128, 7);
    System_Dedicated = true;
    Sky_InitLayers(pixels.data(), 1);
    System_Dedicated = false;
    EXPECT_EQ(GL_AllocateTextureNumber(), before + 3);
    EXPECT_FALSE(glIsTexture(layers[0]));
    EXPECT_FALSE(glIsTexture(layers[1]));

    // A client builds them into those same numbers.
    Sky_InitLayers(pixels.data(), 1);
    EXPECT_TRUE(glIsTexture(layers[0]));
    EXPECT_TRUE(glIsTexture(layers[1]));
    glBindTexture(GL_TEXTURE_2D, 0);
    Sky_ForgetLayerTextures();
}
