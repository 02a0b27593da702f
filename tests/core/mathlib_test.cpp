/*
 * Checks the math helpers against tables of worked results: angle wrapping, direction vectors,
 * rotation, the side of a plane a box lies on, and float to integer conversion. Each test loops
 * over its own cases and prints the input or a label on failure. The tables lean towards the
 * edges, such as NaN, infinities, zero vectors, diagonals and exact contact, where a simpler
 * formula would go wrong.
 */
#include "core/mathlib.h"

#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The label names the vector in the failure text, since the reported line is in this helper and
// not in the calling test.
void ExpectNear(const float* actual, float x, float y, float z, float tolerance, const char* what)
{
    EXPECT_NEAR(actual[0], x, tolerance) << what;
    EXPECT_NEAR(actual[1], y, tolerance) << what;
    EXPECT_NEAR(actual[2], z, tolerance) << what;
}

}  // namespace

TEST(Math, WrapAngle)
{
    Math_InitConstants();
    struct Case {
        float degrees;
        float wrapped;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Angles are cut to whole steps of 360/65536, about 0.0055 degrees, and wrapped. For -1 that
    // is -182.04 steps, cut to -182, which wraps to 65354 and reads 359.000244. NaN, infinities
    // and huge values give 0.
    const Case cases[] = {
        {-1.0f, 359.000244f}, {360.0f, 0.0f}, {720.5f, 0.499878f}, {0.0f, 0.0f}, {90.0f, 90.0f},
        {359.999f, 359.994507f}, {-360.0f, 0.0f}, {1e7f, 279.997559f}  /* steps are truncated */,
        {nan, 0.0f}, {inf, 0.0f}, {-inf, 0.0f}, {1e30f, 0.0f}, {-1e30f, 0.0f},
        // Past the int range of steps the whole steps still wrap modulo 65536.
        {2e7f, 199.995117f}, {-2e7f, 160.004883f}, {1e9f, 279.997559f},
    };
    // The tolerance is far smaller than one step, so a result off by a single step fails.
    for (const Case& c : cases) EXPECT_NEAR(Math_WrapAngle(c.degrees), c.wrapped, 1e-4f) << c.degrees;
}

TEST(Math, AnglesToVectors)
{
    struct Case {
        float angles[3];
        float forward[3], right[3], up[3];
    };
    // With all angles zero, forward is +x, right is -y and up is +z. The first angle tilts, with
    // -90 pointing forward straight up; the second turns about z; the third rolls and leaves
    // forward alone.
    const Case cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
        {{0, 90, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{-90, 0, 0}, {0, 0, 1}, {0, -1, 0}, {-1, 0, 0}},
        {{0, 0, 90}, {1, 0, 0}, {0, 0, -1}, {0, -1, 0}},
    };
    for (const Case& c : cases) {
        float forward[3], right[3], up[3];
        Math_AnglesToVectors(c.angles, forward, right, up);
        // The sine and cosine of 90 degrees do not come out as exact zeros and ones in floats,
        // hence a small tolerance.
        ExpectNear(forward, c.forward[0], c.forward[1], c.forward[2], 1e-6f, "forward");
        ExpectNear(right, c.right[0], c.right[1], c.right[2], 1e-6f, "right");
        ExpectNear(up, c.up[0], c.up[1], c.up[2], 1e-6f, "up");

        double dforward[3], dright[3], dup[3];
        // The double version must agree with the float one, so a change to one has to be made in
        // the other.
        Math_AnglesToVectorsDouble(c.angles, dforward, dright, dup);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(dforward[i], forward[i], 1e-6);
            EXPECT_NEAR(dright[i], right[i], 1e-6);
            EXPECT_NEAR(dup[i], up[i], 1e-6);
        }
    }
    // Optional outputs may be left out.
    const float angles[3] = {30, 60, 10};
    float forward[3], only_forward[3], right[3];
    Math_AnglesToVectors(angles, forward, right, nullptr);
    Math_AnglesToVectors(angles, only_forward, nullptr, nullptr);
    // Leaving outputs out must not change the arithmetic of the rest, so this compares exactly.
    EXPECT_EQ(forward[0], only_forward[0]);
    double dright[3];
    Math_AnglesToVectorsDouble(angles, nullptr, dright, nullptr);
    EXPECT_NEAR(dright[1], right[1], 1e-6);
}

TEST(Math, NormalizeVector)
{
    float v[3] = {3, 4, 0};
    // The length before scaling is returned, 5 for (3, 4, 0), and the vector itself is overwritten
    // with (0.6, 0.8, 0).
    EXPECT_FLOAT_EQ(Math_NormalizeVector(v), 5.0f);
    ExpectNear(v, 0.6f, 0.8f, 0.0f, 1e-7f, "unit");
    float zero[3] = {0, 0, 0};
    // A zero vector has no direction: it returns 0 and stays as it is, because dividing by its
    // length would fill it with NaN.
    EXPECT_EQ(Math_NormalizeVector(zero), 0.0f);
    EXPECT_TRUE(zero[0] == 0 && zero[1] == 0 && zero[2] == 0);
}

TEST(Math, RotatePointAroundAxis)
{
    // Gives a diagonal with three components of this size a length of 1.
    const float s = 1.0f / std::sqrt(3.0f);
    struct Case {
        float axis[3];
        float degrees;
        float expected[3];
    };
    // A positive angle about +z takes +x to +y. A turn of 120 degrees about a diagonal moves each
    // coordinate axis onto another, so its results are again whole numbers.
    const Case cases[] = {
        {{0, 0, 1}, 90, {0, 1, 0}},
        {{0, 0, 1}, 0, {1, 0, 0}},
        {{0, 0, 1}, -90, {0, -1, 0}},
        {{0, 1, 0}, 90, {0, 0, -1}},
        // Along these diagonals the basis needs its fallback perpendicular.
        {{s, s, -s}, 0, {1, 0, 0}},
        {{s, s, -s}, 120, {0, 0, -1}},
        {{-s, -s, s}, 0, {1, 0, 0}},
        {{-s, -s, s}, 120, {0, 1, 0}},
    };
    const float point[3] = {1, 0, 0};
    for (const Case& c : cases) {
        float result[3];
        Math_RotatePointAroundAxis(result, c.axis, point, c.degrees);
        ExpectNear(result, c.expected[0], c.expected[1], c.expected[2], 1e-5f, "rotated");
    }
}

TEST(Math, BuildBasisIsOrthonormal)
{
    const float s = 1.0f / std::sqrt(3.0f);
    // Every vector here has length 1. The two diagonals are the directions for which a plain
    // reordering of components gives no usable perpendicular.
    const float forwards[][3] = {{1, 0, 0}, {0, 0, 1}, {s, s, -s}, {-s, -s, s}, {0.6f, 0, 0.8f}};
    for (const auto& forward : forwards) {
        float right[3], up[3];
        Math_BuildBasis(forward, right, up);
        // Lengths of 1 and three zero dot products together make the basis orthonormal, whichever
        // perpendicular was picked.
        EXPECT_NEAR(Math_DotProduct(right, right), 1.0f, 1e-5f);
        EXPECT_NEAR(Math_DotProduct(up, up), 1.0f, 1e-5f);
        EXPECT_NEAR(Math_DotProduct(right, forward), 0.0f, 1e-5f);
        EXPECT_NEAR(Math_DotProduct(up, forward), 0.0f, 1e-5f);
        EXPECT_NEAR(Math_DotProduct(up, right), 0.0f, 1e-5f);
    }
    // Away from the diagonals the swizzled vector is used as it is.
    const float forward[3] = {1, 0, 0};
    float right[3], up[3];
    Math_BuildBasis(forward, right, up);
    // A tolerance of 0 demands the exact values, so a change in how the perpendicular is picked
    // shows up here.
    ExpectNear(right, 0, -1, 0, 0, "right");
    ExpectNear(up, 0, 0, 1, 0, "up");
}

TEST(Math, BoxOnPlaneSide)
{
    // A unit box, and for every sign combination a plane whose normal has those signs.
    const float mins[3] = {-1, -1, -1}, maxs[3] = {1, 1, 1};
    for (int signbits = 0; signbits < 8; signbits++) {
        Plane plane{};
        // Bit i of signbits is set when component i of the normal is negative: 5 gives (-1, 1,
        // -1). BoxOnPlaneSide picks the corners by these bits, so they must match the normal.
        for (int i = 0; i < 3; i++) plane.normal[i] = (signbits & (1 << i)) ? -1.0f : 1.0f;
        plane.signbits = static_cast<uint8_t>(signbits);
        plane.type = 3;
        // The corner furthest along the normal lies at distance 3, the one against it at -3.
        struct Case {
            float dist;
            int side;
        };
        // The result is 1 for in front, 2 for behind and 3 for both. The box spans distances -3 to
        // 3, so a plane at -4 has it all in front, one at 0 cuts it and one at 3.5 has it all
        // behind.
        const Case cases[] = {
            {-4, 1}, {-3, 1},  // rear corner exactly on the plane: not behind
            {0, 3},  {3, 3},   // front corner exactly on the plane: counts as in front
            {3.5f, 2},
        };
        for (const Case& c : cases) {
            plane.dist = c.dist;
            EXPECT_EQ(BoxOnPlaneSide(mins, maxs, &plane), c.side) << "signbits " << signbits << " dist " << c.dist;
        }
    }
    // An axial plane, offset box: touching from either side.
    Plane x{{1, 0, 0}, 2, 0, 0, {}};
    // The plane is x = 2. A box starting at 2 counts as wholly in front, while one ending at 2
    // counts as on both sides, so touching is not the same from each side.
    const float lo[3] = {2, 0, 0}, hi[3] = {4, 1, 1};
    EXPECT_EQ(BoxOnPlaneSide(lo, hi, &x), 1);
    const float behind_lo[3] = {0, 0, 0}, behind_hi[3] = {2, 1, 1};
    EXPECT_EQ(BoxOnPlaneSide(behind_lo, behind_hi, &x), 3);

    // Three signs fit in 0 to 7, so 8 matches no choice of corners and must raise a fatal error.
    Plane bad{{1, 0, 0}, 0, 0, 8, {}};
    try {
        BoxOnPlaneSide(mins, maxs, &bad);
        ADD_FAILURE() << "signbits 8 accepted";
    } catch (const FatalError& error) {
        EXPECT_EQ(error.text, "BoxOnPlaneSide:  Bad signbits");
    }
}

TEST(Math, FloatToIntegerSaturates)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        double in;
        // The expected values are long long so that one table can hold the results for all four
        // widths.
        long long as_int, as_short, as_byte, as_i64;
    } cases[] = {
        {nan, 0, 0, 0, 0},
        {inf, INT32_MAX, INT16_MAX, 255, INT64_MAX},
        {-inf, INT32_MIN, INT16_MIN, 0, INT64_MIN},
        {-1e39, INT32_MIN, INT16_MIN, 0, INT64_MIN},
        {2147483647.0, INT32_MAX, INT16_MAX, 255, 2147483647},
        {2147483648.0, INT32_MAX, INT16_MAX, 255, 2147483648LL},
        {9.3e18, INT32_MAX, INT16_MAX, 255, INT64_MAX},
        {-32768.9, -32768, INT16_MIN, 0, -32768},
        {300.7, 300, 300, 255, 300},
        {-7.9, -7, -7, 0, -7},
        {0.99, 0, 0, 0, 0},
    };
    // Fractions are cut towards zero, values out of range stop at the nearest limit and NaN
    // becomes 0. So 300.7 is 300 as a short but 255 as a byte, and -7.9 is -7 as an int but 0 as a
    // byte.
    for (const Case& c : cases) {
        EXPECT_EQ(Math_FloatToInt(c.in), c.as_int) << c.in;
        EXPECT_EQ(Math_FloatToInteger<int16_t>(c.in), c.as_short) << c.in;
        EXPECT_EQ(Math_FloatToInteger<uint8_t>(c.in), c.as_byte) << c.in;
        EXPECT_EQ(Math_FloatToInteger<int64_t>(c.in), c.as_i64) << c.in;
    }
}
