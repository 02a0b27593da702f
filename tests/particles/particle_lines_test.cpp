/*
 * Checks the line, helix, jet and cloud spawners by calling them and reading the records they
 * leave on the active list. SetUp starts the engine with the world loaded and puts a zeroed entity
 * at kOpen, so a case sets just the angles, times or arguments it varies. Many checks read
 * Particle_Active, the newest record, straight after a call, so the order of calls within a case
 * matters. The helix case also swaps an entry of the client's effect table to see the segments
 * drawn through it.
 */
#include "tests/particles/particle_fixture.h"

#include "client/cl_fx.h"
#include "core/mathlib.h"
#include "server/progs/progs.h"
#include "server/sv_send.h"

#include <cmath>
#include <array>
#include <cstring>
#include <vector>

using namespace particle_test;

namespace {

class particle_lines : public ParticleTest {
protected:
    void SetUp() override
    {
        ParticleTest::SetUp();
        Start();
        // Zeroing also puts trail_phase at 0, well behind the clock's 10, so the first jet of a
        // test isn't held back.
        std::memset(&entity, 0, sizeof(entity));
        std::memcpy(entity.origin, kOpen, sizeof(entity.origin));
    }
    ClientEntity entity;
};

// Both ends lie inside the wall box (200..232, -50..50, 0..128), so a line between them is in
// solid contents along its whole length.
const float kInWall[3] = {216, 0, 40};
const float kInWallToo[3] = {216, 0, 90};

}  // namespace

TEST_F(particle_lines, LinesLastAFrameStayStillAndSurviveWalls)
{
    const float orange[3] = {255, 128, 0};
    const struct {
        const char* name;
        std::function<void()> run;
        int count, style;
    } rows[] = {
        {"ElectricSegment", [] { Particle_ElectricSegment(kInWall, kInWallToo); }, 3, 1},
        {"WhiteBeam", [] { Particle_WhiteBeam(kInWall, kInWallToo); }, 3, 1},
        {"RedLine", [] { Particle_RedLine(kInWall, kInWallToo); }, 1, 4},
        {"ColouredLine", [&orange] { Particle_ColouredLine(kInWall, kInWallToo, orange); }, 1, 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Particle_ClearAll();
        // After the clear the records are free again and get the pattern, so a field that passes
        // the checks below was written by the spawner and not left over from the row before.
        PoisonFreeRecords();
        row.run();
        ASSERT_EQ(ActiveCount(), row.count);
        for (Particle* p : Active()) {
            EXPECT_EQ(p->bounce, 1);
            EXPECT_EQ(p->vel[0], 0);
            EXPECT_EQ(p->style, row.style);
            EXPECT_EQ(p->alpha, 255);
            EXPECT_EQ(p->org2[2], kInWallToo[2]);
            // Until this line vel2 holds the pattern's -12345, which the update below must not
            // work with.
            p->vel2[0] = p->vel2[1] = p->vel2[2] = 0;  // not a line's own field
        }
        client_level.time += 0.005;
        Particle_Update();
        EXPECT_EQ(ActiveCount(), row.count);
        // The update has looked up the contents, found the wall, and still kept the record.
        EXPECT_EQ(Particle_Active->contents, CONTENTS_SOLID);
    }
    // ColouredLine is the last row, so its record is still at the head and must show the orange
    // passed in.
    EXPECT_EQ(Particle_Active->color[0], 255);
    EXPECT_EQ(Particle_Active->color[1], 128);
    EXPECT_EQ(Particle_Active->color[2], 0);
    // Above, below and outside the number range: 300 is cut to 255, -1 to 0, and NAN also ends as
    // 0. NAN fails every ordered comparison, so a change to the clamping must keep handling it.
    // The line has no length here, yet it still makes a record.
    const float wild[3] = {300, -1, NAN};
    Particle_ColouredLine(kOpen, kOpen, wild);
    EXPECT_EQ(Particle_Active->color[0], 255);
    EXPECT_EQ(Particle_Active->color[1], 0);
    EXPECT_EQ(Particle_Active->color[2], 0);
}

TEST_F(particle_lines, TheServersBoxDisplayDrawsTwelveRedEdges)
{
    // The box is given in absmin and absmax, so the edict needs no origin; its other fields stay
    // zero.
    EntityFields fields{};
    Edict edict{};
    edict.v = &fields;
    const float lo[3] = {-16, -16, 0}, hi[3] = {16, 16, 56};
    std::memcpy(fields.absmin, lo, sizeof(lo));
    std::memcpy(fields.absmax, hi, sizeof(hi));
    SV_ShowEntityBox(&edict);
    ASSERT_EQ(ActiveCount(), 12);
    for (const Particle* p : Active()) {
        EXPECT_EQ(p->style, 4);
        EXPECT_EQ(p->color[0], 255);
        EXPECT_EQ(p->color[1], 0);
        // An edge of an upright box runs along one axis, so its ends differ in exactly one
        // coordinate. A diagonal would give 2 or 3.
        int differing = 0;
        for (int i = 0; i < 3; ++i) differing += p->org[i] != p->org2[i];
        EXPECT_EQ(differing, 1);
    }
}

TEST_F(particle_lines, HelicesAdvanceAlongTheLine)
{
    float start[3] = {100, 0, 64};
    const float end[3] = {120, 0, 64};
    float angles[3] = {0, 0, 0};
    // The zigzag lines draw through the client's effect table: one of each line's segments
    // ends where the line starts.
    static std::vector<std::array<float, 3>> segment_starts;
    // A static can be used by the lambda below without a capture. It also keeps its contents if
    // the test is repeated, hence the clear.
    segment_starts.clear();
    const ClientEffectCalls saved = cl_fx;
    cl_fx.Particle_ElectricSegment = [](const float* a, const float* b) {
        segment_starts.push_back({a[0], a[1], a[2]});
        segment_starts.push_back({b[0], b[1], b[2]});
    };
    Particle_HelixBeam(start, end, angles);
    // Put back straight after the call, before any check, so the replacement can't leak into later
    // tests.
    cl_fx = saved;
    EXPECT_EQ(ActiveCount(), 0);  // its segments are the zigzag line's
    EXPECT_NEAR(start[0], 124, 1e-4);  // three points: 0, 8, 16 along, each step moved in place
    // The roll is written back to the caller's array like the start point; the three points turn
    // it by 18 in total.
    EXPECT_EQ(angles[2], 18);
    // Lines from the points at x 100 and 108 (six units to the side, turning with the roll),
    // none from the last one at 116.
    auto starts_at = [](float x) {
        for (const auto& s : segment_starts)
            if (std::fabs(s[0] - x) < 1e-3f) return true;
        return false;
    };
    EXPECT_TRUE(starts_at(100));
    EXPECT_TRUE(starts_at(108));
    EXPECT_FALSE(starts_at(116));

    // A line with no length has no direction to normalise. Both helices must then make nothing,
    // leave the start where it is and keep NAN out of the roll.
    float same[3] = {5, 5, 5};
    const float same_end[3] = {5, 5, 5};
    Particle_HelixBeam(same, same_end, angles);
    Particle_FlameHelix(same, same_end, angles);
    EXPECT_EQ(ActiveCount(), 0);
    EXPECT_EQ(same[0], 5);
    EXPECT_FALSE(std::isnan(angles[2]));

    float from[3] = {0, 0, 64};
    const float to[3] = {0, 10, 64};
    Particle_FlameHelix(from, to, angles);
    // One flame for each of the 10 units between the two points.
    ASSERT_EQ(ActiveCount(), 10);
    for (const Particle* p : Active()) {
        EXPECT_EQ(p->texnum, Particle_Tex.flama);
        // The fixture's palette stores the index as red, so this checks for a palette index from
        // 208 to 215.
        EXPECT_GE(p->color[0], 208);
        EXPECT_LE(p->color[0], 215);
        EXPECT_NEAR(std::sqrt(Math_DotProduct(p->vel, p->vel)), 80, 1e-3);
    }
    Start({"-particles", "4"});
    float again[3] = {0, 0, 64};
    Particle_FlameHelix(again, to, angles);
    // The same line asks for 10 flames; with 4 records the helix makes those 4 and returns.
    EXPECT_EQ(ActiveCount(), 4);
}

TEST_F(particle_lines, JetsFollowTheEntitysFacing)
{
    entity.angles[0] = 30;
    entity.angles[1] = 45;
    const float p = 30 * Math_DegreesToRadians, y = 45 * Math_DegreesToRadians;
    Particle_FlameJet(&entity, 0);
    ASSERT_EQ(ActiveCount(), 1);
    // With pitch 30 and yaw 45 the velocity is about (98, 98, 80): 160 x 0.866 x 0.707 for x and
    // y, 160 x 0.5 for z. The small jet further down has the opposite sign on z, -16 x 0.5 = -8.
    EXPECT_NEAR(Particle_Active->vel[0], 160 * std::cos(p) * std::cos(y), 1e-3);
    EXPECT_NEAR(Particle_Active->vel[1], 160 * std::cos(p) * std::sin(y), 1e-3);
    EXPECT_NEAR(Particle_Active->vel[2], 160 * std::sin(p), 1e-3);
    // The clock hasn't moved, so the phase left by the first call holds this one back. The small
    // jet gets its record after the clock has advanced by 0.02.
    Particle_FlameJet(&entity, 0);
    EXPECT_EQ(ActiveCount(), 1);

    client_level.time += 0.02;
    Particle_SmallFlameJet(&entity, 0);
    ASSERT_EQ(ActiveCount(), 2);
    EXPECT_NEAR(Particle_Active->vel[2], -16 * std::sin(p), 1e-3);

    for (int i = 0; i < 5; ++i) Particle_BlueSparkJet(&entity, 0);
    // The count runs on from the jets above: 2 + 5 = 7.
    EXPECT_EQ(ActiveCount(), 7);
    const float speed = std::sqrt(Math_DotProduct(Particle_Active->vel, Particle_Active->vel));
    EXPECT_GE(speed, 20 - 1e-3);
    EXPECT_LE(speed, 640 + 1e-3);
    EXPECT_LT(Math_DotProduct(Particle_Active->vel, Particle_Active->vel), 641 * 641);

    client_level.time = 4.5;  // 100 x time = 450, wrapped to 90 degrees: the sway is 5 sin(pi)
    // The clock has gone back from about 10 to 4.5. A phase left by the earlier jets would still
    // lie ahead of it and block the spray.
    entity.trail_phase = 0;
    entity.angles[0] = 0;
    entity.angles[1] = 0;
    Particle_SprayJet(&entity, 0);
    EXPECT_NEAR(Particle_Active->vel[1], 160 * std::sin(5 * std::sin(3.14159265f)), 1e-2);
    client_level.time = 4.45;  // 445 wraps to 85
    entity.trail_phase = 0;
    Particle_SprayJet(&entity, 0);
    // 85 / 90 of pi is 170 degrees, whose sine is about 0.174; times 5 that is 0.868 radians,
    // whose sine is 0.763, so the sideways speed is about 122. At 90 degrees above it is close to
    // 0.
    EXPECT_NEAR(Particle_Active->vel[1], 160 * std::sin(5 * std::sin(85 / 90.0f * 3.14159265f)), 0.5);
    EXPECT_EQ(Particle_Active->texnum, Particle_Tex.rain);
}

TEST_F(particle_lines, CustomCloudsSpreadByTheLowByteOfTheirSpread)
{
    const float velocity[3] = {0, 0, 5};
    const float colour[3] = {10, 20, 300};
    // A spread of 0 must leave the position exact, which is why the bytes are compared. Blue 300
    // is cut to 255.
    Particle_CustomCloud(kOpen, velocity, 20, colour, 0);
    for (const Particle* p : Active()) {
        EXPECT_EQ(std::memcmp(p->org, kOpen, sizeof(kOpen)), 0);
        EXPECT_EQ(p->color[2], 255);
        EXPECT_EQ(p->vel[2], 5);
    }
    Particle_ClearAll();
    // 300 - 256 = 44 is the low byte. Offsets start at -44 and stop at 43, so the upper end isn't
    // reached.
    Particle_CustomCloud(kOpen, velocity, 200, colour, 300);  // spreads as 44
    float widest = 0;
    for (const Particle* p : Active())
        for (int i = 0; i < 3; ++i) {
            const float d = p->org[i] - kOpen[i];
            EXPECT_GE(d, -44);
            EXPECT_LE(d, 43);
            widest = std::max(widest, std::fabs(d));
        }
    // The bounds above would also hold with the whole cloud at kOpen, so this makes sure the
    // spread is really used.
    EXPECT_GE(widest, 40);
    Particle_ClearAll();
    Particle_CustomCloudTimed(kOpen, velocity, 3, colour, 8, 2.5f);
    // The life counts from the client clock: 10 + 2.5 = 12.5.
    for (const Particle* p : Active()) EXPECT_EQ(p->die, static_cast<float>(client_level.time) + 2.5f);
}
