// The temporary entities' coloured line on real OpenGL: its colour along the line, nothing
// beside it, and texturing back on afterwards.
#include "client/cl_tent.h"

#include "tests/support/gl.h"

#include <GL/gl.h>

namespace {

class DisplayColouredLine : public GlTest {
protected:
    // A 64 x 64 viewport in the window's bottom-left corner, in its own pixels from the top.
    static void SmallViewport()
    {
        glViewport(0, 0, 64, 64);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 64, 64, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_TEXTURE_2D);
    }
    // Whether the colour is found within one pixel of the viewport's point (x, y).
    static bool ColourNearPoint(int x, int y, const std::array<int, 3>& colour)
    {
        const int top = kHeight - 64;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                int px = x + dx, py = y + dy;
                if (px < 0 || py < 0 || px >= 64 || py >= 64) continue;
                if (ColourNear(Probe(px, top + py), colour, 2)) return true;
            }
        return false;
    }
};

}  // namespace

TEST_F(DisplayColouredLine, DrawsItsColourAlongTheLineAndTexturesAgainAfter)
{
    ASSERT_TRUE(OpenWindow());
    SmallViewport();
    const Vec3 a = {0, 32.5f, 0}, b = {64, 32.5f, 0};
    CL_DrawColouredLine(a, b, 1, 0, 0);
    const Vec3 c = {0.5f, 0.5f, 0}, d = {63.5f, 63.5f, 0};
    CL_DrawColouredLine(c, d, 0, 1, 0);
    for (int x = 2; x < 62; x += 5) {
        if (x > 28 && x < 36) continue;  // where the two lines cross
        EXPECT_TRUE(ColourNearPoint(x, 32, {255, 0, 0})) << x;
        EXPECT_TRUE(ColourNearPoint(x, x, {0, 255, 0})) << x;
    }
    // Away from both lines the viewport stays clear.
    EXPECT_TRUE(ColourNear(Probe(50, kHeight - 64 + 10), {0, 0, 0}, 0));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    float colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_EQ(std::vector<float>(colour, colour + 4), (std::vector<float>{1, 1, 1, 1}));
    glDisable(GL_TEXTURE_2D);
    glViewport(0, 0, kWidth, kHeight);
}
