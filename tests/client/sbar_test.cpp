/*
 * Sets up the client's state by hand, draws the status bar and compares the pictures, texts,
 * glyphs and fills that a recorder collected, along with their places. The fixture starts each
 * test with a living player on a 320 by 200 screen with a 24-line bar; tests that need the
 * inventory raise that to 48 lines. Pictures are loaded by StatusBar_Init, so the recorder has to
 * exist before it, and a change of edition needs a reset and another init. Between two draws in
 * one test the recorder is cleared, because it adds to what it already holds.
 */
#include "client/cl_main.h"
#include "client/client.h"
#include "client/sbar.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "renderer/gl_screen.h"
#include "tests/client/draw_recorder.h"
#include "tests/support/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Both are bits of client_level.items, shared by the armour and face tests.
constexpr int kInvulnerability = 1 << 20;
constexpr int kInvisibility = 1 << 19;

class StatusBar : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestEngine_Memory();
        recorder = std::make_unique<DrawRecorder>();
        // StatusBar_Init does nothing more once its pictures are loaded, so without the reset it
        // would not look them up through this test's recorder.
        StatusBar_ResetForTests();
        StatusBar_Init();
        client_level = {};
        std::memset(scores, 0, sizeof scores);
        // Clearing client_level above also cleared this pointer, so it is set afterwards. It
        // points into the fixture, which owns the records.
        client_level.scores = scores;
        client_level.maxclients = 1;
        client_level.viewentity = 1;
        client_level.stats[STAT_HEALTH] = 100;
        client_level.stats[STAT_AMMO] = 50;
        client_level.time = 10.0;
        Screen(320, 200);
        // 24 lines show the bar alone; 48 add the inventory above it.
        SCR_StatusBarLines = 24;
        SCR_ConsoleLines = 0;
        mod_hdigits.value = 3;
        mod_minimalsbar.value = 0;
        recorder->clear();
    }
    void TearDown() override
    {
        StatusBar_ResetForTests();
        recorder.reset();
        // Drops the pointer to this fixture's scores before the fixture is destroyed.
        client_level = {};
        Screen(640, 480);
        SCR_StatusBarLines = 0;
        mod_hdigits.value = 3;
        mod_minimalsbar.value = 0;
        COM_MesalEdition = COM_SardonyxEdition = 0;
        COM_StandardEdition = 1;
    }
    static void Screen(int w, int h)
    {
        VID_ConsoleWidth = w;
        VID_ConsoleHeight = h;
    }
    // Keeps exactly one edition set when at most one argument is non-zero, then loads the pictures
    // again, since the set to load depends on the edition.
    void Edition(int mesal, int sardonyx)
    {
        COM_MesalEdition = mesal;
        COM_SardonyxEdition = sardonyx;
        COM_StandardEdition = !mesal && !sardonyx;
        StatusBar_ResetForTests();
        StatusBar_Init();
        recorder->clear();
    }
    // The name is copied whole, so it has to fit the record together with its end mark.
    void Player(int index, const char* name, int frags, int colors = 0)
    {
        std::strcpy(scores[index].name, name);
        scores[index].frags = frags;
        scores[index].colors = colors;
    }
    // Pictures drawn whose names start with `prefix`, as "name@x,y" with bar-relative y.
    std::vector<std::string> Drawn(const std::string& prefix = "") const
    {
        // The bar's top is 24 above the screen's foot, so the inventory gets negative values: on
        // 200 lines the top is 176 and a picture at y 160 reads as -16.
        std::vector<std::string> out;
        for (const auto& c : recorder->calls)
            if (c.kind == "pic" && c.name.compare(0, prefix.size(), prefix) == 0)
                out.push_back(c.name + "@" + std::to_string(c.x) + "," + std::to_string(c.y - (VID_ConsoleHeight - 24)));
        return out;
    }

    std::unique_ptr<DrawRecorder> recorder;
    PlayerScore scores[CL_MAX_SCOREBOARD];
};

using Strings = std::vector<std::string>;

TEST_F(StatusBar, InitLoadsEveryPictureOnceAndRegistersShowScores)
{
    // The fixture has already loaded the pictures; the reset makes the first call below load them
    // again, and the second must add nothing.
    StatusBar_ResetForTests();
    recorder->lookups.clear();
    StatusBar_Init();
    StatusBar_Init();
    // There is one entry for each name, so this counts different pictures, and the loop checks
    // that none was asked for twice.
    EXPECT_EQ(recorder->lookups.size(), 107u);
    for (const auto& [name, count] : recorder->lookups) EXPECT_EQ(count, 1) << name;
    for (const char* name : {"sbar", "ibar", "scorebar", "num_minus", "anum_9", "inva5_lightng", "face_p1", "face_inv2",
                             "sb_sigil4", "num_colon", "num_slash"})
        EXPECT_EQ(recorder->loads(name), 1) << name;
    // These two belong to the other editions and are not loaded in the standard one.
    EXPECT_EQ(recorder->loads("inv_laser"), 0);
    EXPECT_EQ(recorder->loads("r_invbar1"), 0);
    EXPECT_TRUE(Cmd_IsCommand("+showscores"));
    EXPECT_TRUE(Cmd_IsCommand("-showscores"));
}

TEST_F(StatusBar, NumbersKeepTheirLastDigitsOrStandRight)
{
    // Digits are 24 wide. 100 in two places keeps its last two, 100 in four starts one place in at
    // x 24, and the minus of -5 takes a place of its own. Fewer than one place counts as one, so
    // 123 leaves just the 3; twelve count as ten, so the ten-digit number starts at 0 and not at
    // 48.
    struct Case {
        int value, digits, red;
        Strings expected;
    } cases[] = {
        {100, 2, 0, {"num_0@0,0", "num_0@24,0"}},
        {100, 4, 0, {"num_1@24,0", "num_0@48,0", "num_0@72,0"}},
        {-5, 3, 0, {"num_minus@24,0", "num_5@48,0"}},
        {5, 3, 1, {"anum_5@48,0"}},
        {123, 0, 0, {"num_3@0,0"}},
        {-123, -1, 0, {"num_3@0,0"}},
        {1234567890, 12, 0, {"num_1@0,0", "num_2@24,0", "num_3@48,0", "num_4@72,0", "num_5@96,0", "num_6@120,0",
                             "num_7@144,0", "num_8@168,0", "num_9@192,0", "num_0@216,0"}},
    };
    for (const auto& c : cases) {
        recorder->clear();
        StatusBar_DrawNumber(0, 0, c.value, c.digits, c.red);
        EXPECT_EQ(Drawn(), c.expected) << c.value << " in " << c.digits;
    }
    // The health's digits come from mod_hdigits, kept within 1 to 10.
    for (float digits : {0.0f, -1.0f, -1e30f}) {
        // Each of these is taken as one place, so a health of 100 shows only its last 0, at x 136.
        // The ammunition keeps its three places from x 248, which puts the 50 at 272 and 296. The
        // last value is far outside int and has to be limited before it is converted.
        mod_hdigits.value = digits;
        recorder->clear();
        StatusBar_Draw();
        EXPECT_EQ(Drawn("num_"), (Strings{"num_0@136,0", "num_5@272,0", "num_0@296,0"})) << digits;
    }
}

TEST_F(StatusBar, LowHealthAndAmmunitionTurnRed)
{
    // The rows stand on either side of both limits: 25 health and 10 ammunition are still red, 26
    // and 11 are not.
    struct Case {
        int health, ammo;
        Strings health_digits, ammo_digits;
    } cases[] = {
        {25, 10, {"anum_2@160,0", "anum_5@184,0"}, {"anum_1@272,0", "anum_0@296,0"}},
        {26, 11, {"num_2@160,0", "num_6@184,0"}, {"num_1@272,0", "num_1@296,0"}},
    };
    for (const auto& c : cases) {
        client_level.stats[STAT_HEALTH] = c.health;
        client_level.stats[STAT_AMMO] = c.ammo;
        recorder->clear();
        StatusBar_Draw();
        Strings all = Drawn();
        Strings health, ammo;
        for (const auto& s : all) {
            int x = std::stoi(s.substr(s.find('@') + 1));
            // Searching inside the name finds the red "anum_" digits as well as the plain ones, so
            // x alone tells health from ammunition and leaves out the armour digits to the left.
            if (s.find("num_") != std::string::npos && x >= 136 && x < 224) health.push_back(s);
            if (s.find("num_") != std::string::npos && x >= 248) ammo.push_back(s);
        }
        EXPECT_EQ(health, c.health_digits) << c.health;
        EXPECT_EQ(ammo, c.ammo_digits) << c.ammo;
    }
}

TEST_F(StatusBar, PowerUpsChangeArmourAndFace)
{
    // Bit 13 is an armour and 50 its points; invulnerability has to hide both behind a red 666 and
    // the disc.
    client_level.items = kInvulnerability | (1 << 13);
    client_level.stats[STAT_ARMOR] = 50;
    StatusBar_Draw();
    Strings drawn = Drawn();
    // The order matters as well as the places: the background comes first, since anything drawn
    // before it would be covered.
    EXPECT_EQ(Strings(drawn.begin(), drawn.begin() + 5),
              (Strings{"sbar@0,0", "anum_6@24,0", "anum_6@48,0", "anum_6@72,0", "disc@0,0"}));
    EXPECT_EQ(Drawn("sb_armor"), Strings{});
    EXPECT_EQ(Drawn("face"), Strings{"face_invul2@112,0"});

    // Power-ups go before health: both together have a face of their own, and bit 22 wins over
    // invisibility. Without them the face worsens as health falls, from face1 at 100 through face3
    // at 45 to face5 at 1. An animation time of 11 is still ahead of the clock at 10, so the face
    // in pain is shown.
    struct Case {
        int items;
        int health;
        float anim;
        const char* face;
    } faces[] = {
        {kInvulnerability | kInvisibility, 100, 0, "face_inv2"},
        {kInvisibility | (1 << 22), 100, 0, "face_quad"},
        {kInvisibility, 100, 0, "face_invis"},
        {0, 100, 0, "face1"},
        {0, 45, 0, "face3"},
        {0, 45, 11, "face_p3"},
        {0, 1, 0, "face5"},
    };
    for (const auto& c : faces) {
        client_level.items = c.items;
        client_level.stats[STAT_HEALTH] = c.health;
        client_level.face_anim_time = c.anim;
        recorder->clear();
        StatusBar_Draw();
        EXPECT_EQ(Drawn("face"), Strings{std::string(c.face) + "@112,0"}) << c.face;
    }
}

TEST_F(StatusBar, WeaponsFlashAfterAPickUp)
{
    SCR_StatusBarLines = 48;
    // Bits 0 and 1 are the two shotguns, and the same numbers index item_gettime.
    client_level.items = 1 | 2;
    client_level.stats[STAT_ACTIVEWEAPON] = 2;
    client_level.item_gettime[0] = 9.65f;  // 0.35 s ago
    client_level.item_gettime[1] = 8.0f;   // long ago, active
    StatusBar_Draw();
    // At 0.35 s the first weapon is in the fourth tenth of a second and shows the fourth flash
    // picture, well away from a change that rounding could tip over. The second is past flashing
    // and shows the active weapon's picture.
    EXPECT_EQ(Drawn("inv"), (Strings{"inva4_shotgun@0,-16", "inv2_sshotgun@24,-16"}));
    // A pick-up time ahead of the clock shows the plain picture.
    client_level.item_gettime[0] = 10.3f;
    recorder->clear();
    StatusBar_DrawInventory();
    EXPECT_EQ(Drawn("inv"), (Strings{"inv_shotgun@0,-16", "inv2_sshotgun@24,-16"}));
    // Ammunition counts as small glyphs.
    client_level.stats[STAT_SHELLS] = 25;
    recorder->clear();
    StatusBar_DrawInventory();
    std::string row = recorder->glyphs_at(VID_ConsoleHeight - 48);
    // The small digits lie 30 below their character codes: '2' is 50 and becomes glyph 20. The row
    // starts with the 2, so the empty hundreds place draws no glyph.
    EXPECT_EQ(row.substr(0, 2), std::string({'2' - 30, '5' - 30}));
    EXPECT_EQ(recorder->of("glyph")[0].x, 48 * 0 + 14 + 4);
}

TEST_F(StatusBar, MinimalBarShowsArmourIconAndHealthOnly)
{
    mod_minimalsbar.value = 1;
    // An armour is held with no points and the ammunition is 50, yet neither number appears, nor
    // does a face, and bit 8 adds no picture.
    client_level.items = (1 << 13) | (1 << 8);
    StatusBar_Draw();
    EXPECT_EQ(Drawn(), (Strings{"sbar@0,0", "sb_armor1@0,0", "num_1@136,0", "num_0@160,0", "num_0@184,0"}));
}

TEST_F(StatusBar, DeathmatchRankingsLeaveOutNamelessRecords)
{
    client_level.gametype = 1;
    client_level.maxclients = 8;
    Player(0, "alpha", 3);
    Player(1, "", 50);
    // The nameless record has the most frags, so it would lead the list if it were let in. Slot 7
    // stays zeroed and is nameless too.
    Player(2, "bravo", 7);
    Player(3, "carol", 3);
    Player(4, "dave", 9);
    Player(5, "echo", 1);
    Player(6, "fox", 0);
    StatusBar_SortFrags();
    std::vector<int> order;
    for (int i = 0; i < StatusBar_FragOrderCount(); ++i) order.push_back(StatusBar_FragOrder(i));
    // Equal frags keep the order of the slots: alpha in 0 stands before carol in 3.
    EXPECT_EQ(order, (std::vector<int>{4, 2, 0, 3, 5, 6}));

    // 320 wide: no mini ranking.
    client_level.viewentity = 4;  // carol
    StatusBar_Draw();
    EXPECT_TRUE(recorder->of("text").empty());
    EXPECT_EQ(recorder->of("pic", "sbar")[0].x, 0);

    // 640 wide: the bar starts at the left, the mini ranking at 324 from the row above carol's
    // (three rows fit, the last stops 8 short of the foot).
    Screen(640, 480);
    recorder->clear();
    StatusBar_Draw();
    EXPECT_EQ(recorder->of("pic", "sbar")[0].x, 0);
    auto names = recorder->of("text");
    // Carol is fourth in the order, so the rows start with alpha, the third: alpha at y 456 and
    // carol at 464. A third row would start at 472, too close to the foot.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].name, "alpha");
    EXPECT_EQ(names[1].name, "carol");
    EXPECT_EQ(names[0].x, 324 + 48);
    EXPECT_EQ(names[0].y, 480 - 24);
    // The view entity's brackets.
    bool left = false, right = false;
    for (const auto& g : recorder->of("glyph")) {
        // Glyphs 16 and 17 enclose the frags on carol's row, y 464.
        if (g.code == 16 && g.x == 324 && g.y == 480 - 16) left = true;
        if (g.code == 17 && g.x == 356 && g.y == 480 - 16) right = true;
    }
    EXPECT_TRUE(left && right);

    // The scoreboard's ranking: every named player, 10 apart, from y 40.
    StatusBar_ShowScores = true;
    recorder->clear();
    // The heading is centred by its width, so the recorder is told one: (320 - 100) / 2 = 110,
    // moved right by the 160 that centres the layout.
    recorder->size("gfx/ranking.lmp", 100, 20);
    StatusBar_Draw();
    EXPECT_TRUE(recorder->has_picture("gfx/ranking.lmp", 160 + 110, 8));
    auto ranking = recorder->of("text");
    std::vector<std::string> ranked;
    // The x of the names, 304, picks out the scoreboard and leaves out any text of the mini
    // ranking, whose names stand at 372.
    for (const auto& t : ranking)
        if (t.x == 160 + 80 + 64) ranked.push_back(t.name + "@" + std::to_string(t.y));
    EXPECT_EQ(ranked, (Strings{"dave@40", "bravo@50", "alpha@60", "carol@70", "echo@80", "fox@90"}));
}

TEST_F(StatusBar, FragsOnTheInventoryBar)
{
    SCR_StatusBarLines = 48;
    client_level.maxclients = 4;
    client_level.viewentity = 2;
    // A colour byte holds two colours: for 0x34 the upper half gives 0x38 for the first fill and
    // the lower half 0x48 for the second.
    Player(0, "a", 5, 0x12);
    Player(1, "b", 12, 0x34);
    StatusBar_Draw();
    auto fills = recorder->of("fill");
    // Two fills for each of the two named players; the other two slots have no name and draw none.
    ASSERT_EQ(fills.size(), 4u);
    // The player with 12 frags comes first although in slot 1, at 23 * 8 + 10 = 194; the next
    // starts four characters, or 32, further right.
    EXPECT_EQ(fills[0].x, 23 * 8 + 10);
    EXPECT_EQ(fills[0].y, 200 - 47);
    EXPECT_EQ(fills[0].code, 0x30 + 8);
    EXPECT_EQ(fills[1].code, (4 << 4) + 8);
    EXPECT_EQ(fills[2].x, 27 * 8 + 10);
    std::string row = recorder->glyphs_at(200 - 48);
    // Frags use the ordinary characters, not the small digits of the ammunition counts, so the
    // number can be searched for as text.
    EXPECT_NE(row.find(" 12"), std::string::npos);
    // Glyph 16 opens the bracket around the player who is the view entity.
    EXPECT_NE(row.find(std::string("\x10", 1)), std::string::npos);
}

TEST_F(StatusBar, EditionsUseTheirOwnPictures)
{
    SCR_StatusBarLines = 48;
    Edition(0, 1);
    client_level.items = (1 << 23) | (1 << 17) | (1 << 24) | (1 << 16);
    // With the clock at 10 a pick-up at 0 is long over, so the plain pictures are expected and not
    // the flashing ones.
    client_level.item_gettime[23] = 0;
    client_level.item_gettime[16] = 0;
    StatusBar_Draw();
    EXPECT_EQ(Drawn("inv"), (Strings{"inv_laser@176,-16", "inv_prox@96,-16"}));
    EXPECT_EQ(Drawn("sb_"), (Strings{"sb_wsuit@288,-16", "sb_key1@209,3"}));

    Edition(1, 0);
    client_level.items = (1 << 25) | (1 << 26) | (1 << 29);
    client_level.stats[STAT_ACTIVEWEAPON] = 4096 << 2;
    client_level.stats[STAT_ARMOR] = 20;
    StatusBar_Draw();
    // In this edition the inventory background is r_invbar1, and the place at x 96 that held
    // inv_prox before now holds r_gren.
    EXPECT_EQ(Drawn("r_"), (Strings{"r_invbar1@0,-24", "r_gren@96,-16", "r_shield1@288,-16", "r_ammolava@224,0"}));
    EXPECT_EQ(Drawn("sb_armor"), Strings{"sb_armor3@0,0"});
    // The armour's three places start at x 24, so the first digit of 20 stands at 48. It is red,
    // as 20 is low.
    EXPECT_EQ(Drawn("anum_2"), Strings{"anum_2@48,0"});
}

TEST_F(StatusBar, ShowScoresDrawsTheSoloScoreboard)
{
    client_level.stats[STAT_MONSTERS] = 4;
    client_level.stats[STAT_TOTALMONSTERS] = 12;
    client_level.stats[STAT_SECRETS] = 1;
    client_level.stats[STAT_TOTALSECRETS] = 3;
    // 125.5 s reads 2:05: the half second is dropped and the seconds are filled to two digits.
    client_level.time = 125.5;
    std::strcpy(client_level.levelname, "The Hall");
    Cmd_ExecuteLine("+showscores", CMD_SOURCE_LOCAL);
    StatusBar_Draw();
    // The scoreboard takes the place of the whole bar: no number, face or icon is drawn with it.
    EXPECT_EQ(Drawn(), Strings{"scorebar@0,0"});
    Strings texts;
    for (const auto& t : recorder->of("text")) texts.push_back(t.name + "@" + std::to_string(t.x) + "," + std::to_string(t.y - 176));
    EXPECT_EQ(texts, (Strings{"Monsters:  4 / 12@8,4", "Secrets :  1 /  3@8,12", "Time :  2:05@184,4", "The Hall@200,12"}));
    // The server's clock far past any count of minutes, or no number: the board still draws.
    for (double time : {1e30, -1e30, static_cast<double>(NAN)}) {
        client_level.time = time;
        recorder->clear();
        StatusBar_Draw();
        // Only the number of texts is checked, since a clock like these has no right reading in
        // minutes and seconds.
        EXPECT_EQ(recorder->of("text").size(), 4u) << time;
    }
    client_level.time = 125.5;

    Cmd_ExecuteLine("-showscores", CMD_SOURCE_LOCAL);
    recorder->clear();
    StatusBar_Draw();
    // Both backgrounds start with "s", so the first match tells which of the two was drawn.
    EXPECT_EQ(Drawn("s")[0], "sbar@0,0");

    // A dead player gets the scoreboard without the command.
    client_level.stats[STAT_HEALTH] = 0;
    recorder->clear();
    StatusBar_Draw();
    EXPECT_EQ(Drawn("s")[0], "scorebar@0,0");
}

TEST_F(StatusBar, IntermissionAndFinaleLayout)
{
    Screen(640, 480);
    client_level.completed_time = 125;
    client_level.stats[STAT_SECRETS] = 3;
    client_level.stats[STAT_TOTALSECRETS] = 7;
    client_level.stats[STAT_MONSTERS] = 12;
    client_level.stats[STAT_TOTALMONSTERS] = 30;
    StatusBar_DrawIntermission();
    // The minutes have three places from x 320, so a single 2 stands in the last, at 368. The rows
    // below show secrets as 3 / 7 and monsters as 12 / 30, each number set to the right in its
    // three places.
    EXPECT_EQ(recorder->pictures(),
              (Strings{"gfx/complete.lmp@226,144", "gfx/inter.lmp@160,176", "num_2@368,184", "num_colon@394,184",
                       "num_0@406,184", "num_5@426,184", "num_3@368,224", "num_slash@392,224", "num_7@448,224",
                       "num_1@344,264", "num_2@368,264", "num_slash@392,264", "num_3@424,264", "num_0@448,264"}));
    for (const auto& c : recorder->of("pic")) EXPECT_EQ(c.alpha, 1.0f);

    // A completed time below zero from a broken message shows 0:00.
    client_level.completed_time = -70;
    recorder->clear();
    StatusBar_DrawIntermission();
    auto pictures = recorder->pictures();
    // The first two pictures are the heading and the labels, so the time is the third to the
    // sixth.
    EXPECT_EQ(Strings(pictures.begin() + 2, pictures.begin() + 6),
              (Strings{"num_0@368,184", "num_colon@394,184", "num_0@406,184", "num_0@426,184"}));

    recorder->clear();
    // With a width of 200 on a 640-wide screen the centred picture starts at (640 - 200) / 2 =
    // 220.
    recorder->size("gfx/finale.lmp", 200, 40);
    StatusBar_DrawFinale();
    EXPECT_EQ(recorder->pictures(), Strings{"gfx/finale.lmp@220,16"});
}

}  // namespace
