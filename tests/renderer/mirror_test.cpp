// The reflected view of a mirror and the flip of its projection.
#include "renderer/gl_mirror.h"

#include <gtest/gtest.h>

TEST(mirror, ViewReflectedInAxialPlanes)
{
    struct Case {
        Plane plane;
        float origin[3], forward[3], roll;
        float expected_origin[3], expected_angles[3];
        float scale[3];
    };
    const Case cases[] = {
        // A wall at x = 0 seen from x = 10 looking along +x: behind it at -10, turned round.
        {{{1, 0, 0}, 0, 0, 0, {}}, {10, 0, 0}, {1, 0, 0}, 5, {-10, 0, 0}, {0, 180, -5}, {-1, 1, 1}},
        // A floor at z = 16 seen from 80 above, looking down at 45 degrees along +y.
        {{{0, 0, 1}, 16, 2, 0, {}}, {3, 4, 80}, {0, 0.70710678f, -0.70710678f}, 0, {3, 4, -48}, {-45, 90, 0}, {1, -1, 1}},
        // A plane of no axis: its distance along the normal.
        {{{0.6f, 0.8f, 0}, 10, 3, 0, {}}, {10, 10, 0}, {0.6f, 0.8f, 0}, 0, {5.2f, 3.6f, 0}, {0, -126.869896f, 0}, {-1, 1, 1}},
    };
    for (const Case& c : cases) {
        float origin[3], angles[3], scale[3];
        R_MirrorReflect(c.plane, c.origin, c.forward, c.roll, origin, angles);
        R_MirrorScale(c.plane, scale);
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(origin[k], c.expected_origin[k], 1e-4) << k;
            EXPECT_NEAR(angles[k], c.expected_angles[k], 1e-3) << k;
            EXPECT_EQ(scale[k], c.scale[k]) << k;
        }
    }
}
