// A listen game on the demo game, without a display.
#include "tests/e2e/e2e.h"
#include "tools/lib/demo.h"

namespace {

// The demo game as a player gets it, walked with the forward key held for 200 frames of 0.05 s:
// the player starts at (-200 0 25) facing along +x, crosses the first room, pushes into the
// door until it has slid up out of the way, and ends against the far wall of the second room.
TEST(E2eListen, TwoHundredFramesWalkThroughTheDoor)
{
    DemoBase base;
    WriteAutoexec(base, {"host_framerate 0.05", "map start", "w10", "edict 1", "+forward", "w100", "w100", "-forward",
                         "edict 1", "edict 3", "toggleconsole", "quit"});
    RunResult run = RunEngine(Windowed(base, {"-nolan"}), "", 60.0, kHeadless);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::string log = base.read("marvolen/bconsole.log");
    const std::string before = EdictBlock(log, 1);
    const size_t walked = log.find(before) + before.size();
    const std::string after = EdictBlock(log, 1, walked);
    // One client slot: the crate is edict 2 and the door 3.
    const std::string door = EdictBlock(log, 3, walked);
    EXPECT_NE(before.find("classname      player\n"), std::string::npos) << log;
    float start[3], end[3], door_at[3];
    ASSERT_TRUE(EdictVector(before, "origin", start)) << before;
    ASSERT_TRUE(EdictVector(after, "origin", end)) << log;
    EXPECT_NEAR(start[0], -200, 1) << before;
    EXPECT_NEAR(start[1], 0, 1) << before;
    // Past the door (x 504..520) and in the second room, whose wall stands at x 1152.
    EXPECT_GT(end[0], 520 + 16) << after;
    EXPECT_LE(end[0], 1152 - 16 + 0.5) << after;
    EXPECT_NEAR(end[1], 0, 1) << after;
    EXPECT_NEAR(end[2], 24, 1) << after;  // on the floor
    EXPECT_NE(door.find("classname      func_door\n"), std::string::npos) << door;
    ASSERT_TRUE(EdictVector(door, "origin", door_at)) << door;
    EXPECT_NEAR(door_at[2], 112, 0.5) << door;  // slid its whole way up and stopped
    EXPECT_EQ(log.find("Host_Error"), std::string::npos) << log;
}

// The pieces put on show: walked into the far room's trigger (forward to the far wall, a short
// sidestep, back), it fires once; the figure waves through its frames, the lamp carries its
// light along the first room, and the torch's stand is a static entity (its edict freed) while
// its flame keeps an edict of its own.
TEST(E2eListen, TheTriggerFiresAndTheShowPiecesMove)
{
    DemoBase base;
    WriteAutoexec(base, {"host_framerate 0.05", "map start", "w10", "edict 7", "edict 8", "wait;wait;wait;wait;wait",
                         "edict 7", "edict 8", "+forward", "w100", "w100", "-forward", "+moveleft",
                         "wait;wait;wait;wait;wait;wait", "-moveleft", "+back", "w10", "wait;wait;wait;wait;wait",
                         "-back", "w10", "edict 4", "edicts", "toggleconsole", "quit"});
    RunResult run = RunEngine(Windowed(base, {"-nolan"}), "", 60.0, kHeadless);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::string log = base.read("marvolen/bconsole.log");
    // One client slot: gem 6, figure 7, lamp 8, torch 9, its flame 10.
    const std::string figure0 = EdictBlock(log, 7), lamp0 = EdictBlock(log, 8);
    const size_t later = log.find(lamp0) + lamp0.size();
    const std::string figure1 = EdictBlock(log, 7, later), lamp1 = EdictBlock(log, 8, later);
    EXPECT_NE(figure0.find("classname      misc_figure\n"), std::string::npos) << log;
    EXPECT_NE(figure0, figure1);  // its frame moved on
    float at0[3], at1[3];
    ASSERT_TRUE(EdictVector(lamp0, "origin", at0)) << lamp0;
    ASSERT_TRUE(EdictVector(lamp1, "origin", at1)) << lamp1;
    EXPECT_GT(at1[0], at0[0]) << lamp1;
    EXPECT_FLOAT_EQ(at1[1], at0[1]);
    EXPECT_FLOAT_EQ(at1[2], at0[2]);
    const std::string trigger = EdictBlock(log, 4, later);
    EXPECT_NE(trigger.find("fired            1.0\n"), std::string::npos) << log;
    const size_t dump = log.find(" entities\n", later);
    ASSERT_NE(dump, std::string::npos) << log;
    EXPECT_NE(log.find("FREE\n", dump), std::string::npos) << log.substr(dump);
    EXPECT_NE(EdictBlock(log, 10, dump).find("torch_burn()"), std::string::npos) << log.substr(dump);
    for (const char* bad : {"Host_Error", "Couldn't load sound/weapons/r_exp3.wav", "Couldn't load sound/ambience/water1.wav",
                            "SV_StartSound", "Unimplemented"})
        EXPECT_EQ(log.find(bad), std::string::npos) << bad << "\n" << log;
}

// A player going round three levels again and again, by map and by changelevel: each level
// paints the same texture names with its own pixels, and none of it may end the game.
TEST(E2eListen, ARotationOfLevelsGoesRoundWithoutEnd)
{
    DemoBase base;
    for (int i = 0; i < 3; ++i) {
        gen::MapDesc desc = gen::Demo_MapDesc();
        for (const char* name : {"wall", "floor", "ceiling"}) {
            gen::MapTextureDef t = gen::Map_Texture(name);
            t.indices = gen::Bytes(static_cast<size_t>(t.width) * t.height, static_cast<uint8_t>(40 + 16 * i));
            desc.textures.push_back(t);
        }
        base.write("kv1/maps/r" + std::to_string(i) + ".bsp", gen::Bsp_Write(gen::Bsp_Build(desc)));
    }
    std::vector<std::string> lines = {"host_framerate 0.05",
                                      "alias round \"map r0;w10;changelevel r1;w10;changelevel r2;w10;map r1;w10\""};
    for (int i = 0; i < 10; ++i) lines.push_back("round");
    for (const char* line : {"map r2", "w10", "mcache", "toggleconsole", "quit"}) lines.push_back(line);
    WriteAutoexec(base, lines);
    RunResult run = RunEngine(Windowed(base, {"-nolan"}), "", 120.0, kHeadless);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::string log = base.read("marvolen/bconsole.log");
    EXPECT_EQ(CountOf(log, "Marvolen demo"), 41u) << log.substr(0, 2000);
    for (const char* bad : {"Host_Error", "too many", "holds", "MAX_"})
        EXPECT_EQ(log.find(bad), std::string::npos) << bad << "\n" << log;
    EXPECT_NE(log.find(" : maps/r2.bsp\n"), std::string::npos);
}

}  // namespace
