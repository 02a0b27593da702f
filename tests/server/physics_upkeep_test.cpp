// The per-frame entity upkeep leaves freed edicts alone.
#include "server/sv_send.h"
#include "tests/server/physics_fixture.h"

#include <gtest/gtest.h>

namespace physics_test {
namespace {

using upkeep_free = PhysicsTest;

TEST_F(upkeep_free, freed_edicts_are_skipped)
{
    StartLevel(1, ".field float alpha\n.field float autoanimagic\n.field float autoanimagic_lowframe\n");
    server_level.time = 5;
    Edict* fading = Spawn(MOVETYPE_NONE, SOLID_NOT, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, "fade");
    Edict* animated = Spawn(MOVETYPE_NONE, SOLID_NOT, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, "anim");
    fading->v->autovanish = 23;
    ED_OptionalField(fading, pr_optional.alpha)->f = 0.01f;
    ED_OptionalField(animated, pr_optional.autoanimagic)->f = 9;
    ED_Free(fading);
    ED_Free(animated);
    animated->v->frame = 4;

    for (double t : {5.1, 5.2, 5.3}) {
        server_level.time = t;
        SV_FinishEntityFrame();
    }
    EXPECT_EQ(fading->freetime, 5);  // not freed again: its slot ages and can be taken
    EXPECT_EQ(animated->v->frame, 4);

    // The same fields on a live edict do their work.
    Edict* live = Spawn(MOVETYPE_NONE, SOLID_NOT, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, "anim");
    ED_OptionalField(live, pr_optional.autoanimagic)->f = 9;
    live->v->frame = 4;
    SV_FinishEntityFrame();
    EXPECT_EQ(live->v->frame, 3);
}

}  // namespace
}  // namespace physics_test
