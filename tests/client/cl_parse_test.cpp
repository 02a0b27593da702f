/*
 * Builds server messages byte by byte, hands them to the client's parser and checks the outcome in
 * three places: the error text Parse returns (an empty string when the message was accepted), the
 * captured console output, and the global client state in client_session, client_level and
 * client_entities. The fixture has already connected and parsed server information for four
 * players, so tests start from a live level. A refused message leaves the session disconnected, so
 * tests that go on after one call Connect again. The tests cover single commands, server
 * information with model and sound lists, entity updates and temporary effects, and end with
 * seeded random damage to whole messages.
 */
#include "tests/client/client_fixture.h"

#include "client/cl_parse.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "host/host_cmd.h"
#include "core/message.h"
#include "core/zone.h"
#include "models/model.h"
#include "platform/audio.h"
#include "sound/snd_local.h"
#include "sound/sound.h"
#include "models/alias.h"
#include "models/texman.h"
#include "renderer/gl_rmain.h"
#include "renderer/gl_sky.h"
#include "tools/lib/alias.h"
#include "tools/lib/bsp.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

// Leaves a connected client with four player slots, so slots 0 to 3 are valid and 4 is the first
// bad one; several tests below lean on exactly that limit. The two aliases after it share this
// set-up and only group tests under other names.
class ClientParse : public ClientTest {
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        Connect();
        // A fatal failure here also keeps the test body from running, so no test works on a level
        // that was never set up.
        ASSERT_EQ(Parse(ServerInfo(4)), "");
        // Server information prints a banner. Several tests compare the captured text as a whole,
        // so it has to start out empty.
        capture_.clear();
    }
};
using ClientLevelInfo = ClientParse;
using ClientFuzz = ClientParse;

// The error is compared whole, so a trailing newline in it counts: some of the parser's messages
// carry one and others don't.
struct BadCase {
    const char* what;
    Bytes message;
    const char* error;
};

// Each row holds the smallest message that reaches one particular check, and the row passes only
// if that check's text comes back and the session has dropped.
TEST_F(ClientParse, MalformedMessagesEndTheConnectionWithTheirText)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Many values sit one past a limit: stat 32, style 64, player slot 4, entity 2048. Entity
    // updates have the top bit of the first byte set, and U_MOREBITS announces a second flag byte
    // holding bits 8 to 15, hence shifts such as U_LONGENTITY >> 8. A sound packs its entity above
    // three channel bits, so 2048 * 8 = 16384 is entity 2048 on channel 0.
    const BadCase cases[] = {
        {"code 0", Bytes().byte(0), "CL_ParseServerMessage: Illegible server message\n"},
        {"code 21", Bytes().byte(21), "CL_ParseServerMessage: Illegible server message\n"},
        {"code 40", Bytes().byte(40), "CL_ParseServerMessage: Illegible server message\n"},
        {"code 46", Bytes().byte(46), "CL_ParseServerMessage: Illegible server message\n"},
        {"code 127", Bytes().byte(127), "CL_ParseServerMessage: Illegible server message\n"},
        {"stat 32", Bytes().byte(svc_updatestat).byte(32).lng(1), "svc_updatestat: 32 is invalid"},
        {"style 64", Bytes().byte(svc_lightstyle).byte(64).str("m"), "svc_lightstyle > MAX_LIGHTSTYLES"},
        {"name slot", Bytes().byte(svc_updatename).byte(4).str("x"),
         "CL_ParseServerMessage: svc_updatename > MAX_SCOREBOARD"},
        {"frags slot", Bytes().byte(svc_updatefrags).byte(4).shrt(1),
         "CL_ParseServerMessage: svc_updatefrags > MAX_SCOREBOARD"},
        {"colors slot", Bytes().byte(svc_updatecolors).byte(200).byte(1),
         "CL_ParseServerMessage: svc_updatecolors > MAX_SCOREBOARD"},
        {"baseline 2048", Bytes().byte(svc_spawnbaseline).shrt(2048), "CL_EntityNum: 2048 is an invalid number"},
        {"baseline -1", Bytes().byte(svc_spawnbaseline).shrt(-1), "CL_EntityNum: -1 is an invalid number"},
        {"update 2048", Bytes().byte(0x80 | U_MOREBITS).byte(U_LONGENTITY >> 8).shrt(2048),
         "CL_EntityNum: 2048 is an invalid number"},
        {"setview 3000", Bytes().byte(svc_setview).shrt(3000), "svc_setview: 3000 is an invalid number"},
        {"setview -5", Bytes().byte(svc_setview).shrt(-5), "svc_setview: -5 is an invalid number"},
        {"sound 2048", Bytes().byte(svc_sound).byte(0).shrt(2048 * 8).byte(1).point(0, 0, 0),
         "CL_ParseStartSoundPacket: ent = 2048"},
        {"time NaN", Bytes().byte(svc_time).flt(nan), "svc_time: bad value"},
        {"time inf", Bytes().byte(svc_time).flt(std::numeric_limits<float>::infinity()), "svc_time: bad value"},
        {"version", Bytes().byte(svc_version).lng(14),
         "CL_ParseServerMessage: Server is protocol 14 instead of 15\n"},
        {"signon 0", Bytes().byte(svc_signonnum).byte(0), "Received signon 0 when at 0"},
        {"colormap 5", Bytes().byte(0x80 | U_MOREBITS).byte(U_COLORMAP >> 8).byte(1).byte(5), "i >= cl.maxclients"},
        {"tent type", Bytes().byte(svc_temp_entity).byte(99), "CL_ParseTEnt: bad type"},
        {"staticfx version", Bytes().byte(svc_temp_entity).byte(49).byte(2),
         "StaticFX proto unsuported version 2 \n"},
        {"disconnect", Bytes().byte(svc_disconnect), "Server disconnected\n"},
    };
    for (const BadCase& c : cases) {
        // The row before this one ended the connection, so every row needs a new one.
        Connect();
        EXPECT_EQ(Parse(c.message), c.error) << c.what;
        EXPECT_EQ(client_session.state, CL_STATE_DISCONNECTED) << c.what;
    }
}

// Every command of the set, whole; cutting any of them short must read as a bad message.
static std::vector<Bytes> WholeCommands()
{
    // The common tail of the three commands that show a picture: its name, its file and two
    // shorts. The anchored and extended forms put one byte in front of it.
    Bytes lmp = Bytes().str("name").str("pics/a.lmp").shrt(1).shrt(2);
    // Optional fields are switched on where a command has them, so that cutting reaches them too.
    // The client data flags 0x7fff add 11 bytes: 26 in all, against 15 for the flagless message in
    // the StatsCountersAndClientData test. The last entry is an entity update that needs three
    // flag bytes and ends in a float.
    std::vector<Bytes> all = {
        Bytes().byte(svc_updatestat).byte(3).lng(7),
        Bytes().byte(svc_version).lng(15),
        Bytes().byte(svc_setview).shrt(1),
        Bytes().byte(svc_sound).byte(3).byte(100).byte(64).shrt(9).byte(1).point(1, 2, 3),
        Bytes().byte(svc_time).flt(1.5f),
        Bytes().byte(svc_print).str("hi"),
        Bytes().byte(svc_stufftext).str("echo x\n"),
        Bytes().byte(svc_setangle).angle(10).angle(20).angle(30),
        Bytes().byte(svc_lightstyle).byte(1).str("abc"),
        Bytes().byte(svc_updatename).byte(1).str("bob"),
        Bytes().byte(svc_updatefrags).byte(1).shrt(3),
        Bytes().byte(svc_clientdata).shrt(0x7fff).byte(1).byte(2).byte(3).byte(4).byte(5).byte(6).byte(7).byte(8)
            .lng(9).byte(1).byte(2).byte(3).shrt(100).byte(4).byte(5).byte(6).byte(7).byte(8).byte(9),
        Bytes().byte(svc_stopsound).shrt(17),
        Bytes().byte(svc_updatecolors).byte(1).byte(0x12),
        Bytes().byte(svc_particle).point(1, 2, 3).byte(1).byte(2).byte(3).byte(10).byte(20),
        Bytes().byte(svc_damage).byte(1).byte(2).point(1, 2, 3),
        Bytes().byte(svc_spawnstatic).byte(0).byte(0).byte(0).byte(0).coord(1).angle(0).coord(2).angle(0).coord(3).angle(0),
        Bytes().byte(svc_spawnbaseline).shrt(5).byte(0).byte(0).byte(0).byte(0).coord(1).angle(0).coord(2).angle(0).coord(3).angle(0),
        Bytes().byte(svc_temp_entity).byte(3).point(1, 2, 3),
        Bytes().byte(svc_temp_entity).byte(48).shrt(1).point(1, 2, 3).point(4, 5, 6).byte(0).str("progs/x.mdl"),
        Bytes().byte(svc_setpause).byte(1),
        Bytes().byte(svc_signonnum).byte(1),
        Bytes().byte(svc_centerprint).str("c"),
        Bytes().byte(svc_spawnstaticsound).point(1, 2, 3).byte(1).byte(255).byte(64),
        Bytes().byte(svc_finale).str("f"),
        Bytes().byte(svc_cdtrack).byte(2).byte(3),
        Bytes().byte(svc_cutscene).str("c"),
        Bytes().byte(svc_showlmp).append(lmp),
        Bytes().byte(svc_hidelmp).str("name"),
        Bytes().byte(svc_skybox).str("sky"),
        Bytes().byte(svc_changefov).byte(90),
        Bytes().byte(svc_rexec).str("echo r"),
        Bytes().byte(svc_anchoredlmp).byte(1).append(lmp),
        Bytes().byte(svc_extendedlmp).byte(1).append(lmp).byte(1).shrt(2).shrt(3).shrt(4),
        Bytes().byte(svc_movelmp).str("name").byte(1).shrt(1).shrt(2),
        Bytes().byte(svc_updatelmp).str("name").str("pics/b.lmp"),
        Bytes().byte(svc_spawnstaticalpha).byte(0).byte(0).byte(0).byte(0).coord(1).angle(0).coord(2).angle(0).coord(3).angle(0).byte(128),
        Bytes().byte(0x80 | U_MOREBITS | U_ORIGIN1 | U_FRAME).byte((U_LONGENTITY | U_MODEL | U_EXTEND1) >> 8)
            .byte((U_ALPHA | U_EXTEND2) >> 16).byte(0).shrt(3).byte(1).byte(2).coord(5).flt(0.5f),
    };
    return all;
}

// Tries every length from one byte up to one short of the whole. A string cut just before its
// closing zero must fail too, and a missing value must be reported as a bad message and not
// surface as another error, such as the signon check's.
TEST_F(ClientParse, EveryCommandCutShortIsABadMessage)
{
    for (const Bytes& whole : WholeCommands()) {
        Connect();
        // The uncut command has to pass first; otherwise a failing cut would prove nothing about
        // the cut.
        ASSERT_EQ(Parse(whole), "") << "command " << int(whole.data[0]);
        for (size_t cut = 1; cut < whole.data.size(); ++cut) {
            Connect();
            // A signon number that does not advance the stage is an error of its own, so the stage
            // is put at 0 to keep that text out of the comparison.
            client_session.signon = 0;
            std::vector<uint8_t> part(whole.data.begin(), whole.data.begin() + static_cast<long>(cut));
            EXPECT_EQ(Parse(part), "CL_ParseServerMessage: Bad server message")
                << "command " << int(whole.data[0]) << " cut at " << cut;
        }
    }
}

// Three nops make a three-byte message, so level 1 prints "3 ". Level 2 prints the separator line
// in place of the length. Both comparisons are exact, so any other output would fail them.
TEST_F(ClientParse, ShownetPrintsTheLengthOrTheSeparator)
{
    Bytes nop = Bytes().byte(svc_nop).byte(svc_nop).byte(svc_nop);
    Cvar_Set("cl_shownet", "1");
    Parse(nop);
    EXPECT_EQ(capture_.text(), "3 ");
    capture_.clear();
    Cvar_Set("cl_shownet", "2");
    Parse(nop);
    EXPECT_EQ(capture_.text(), "------------------\n");
}

TEST_F(ClientParse, StuffTextWaitsForTheBufferAndRexecRunsAtOnce)
{
    // The stuffed line comes first in the message, yet only the second command's output exists
    // after the parse. The first line appears once Run executes the buffer. Echo puts a space
    // after each word, which explains the blank before each newline.
    ASSERT_EQ(Parse(Bytes().byte(svc_stufftext).str("echo hi\n").byte(svc_rexec).str("echo now")), "");
    EXPECT_EQ(capture_.text(), "now \n");
    EXPECT_EQ(Run(""), "hi \n");
}

// A stuffed line that leaves a quote open ends at its own line end: the server's next line (here
// in the same message) is not taken into it as words of the first.
TEST_F(ClientParse, StuffedLineEndsWhereItsTextEnds)
{
    ASSERT_EQ(Parse(Bytes().byte(svc_stufftext).str("echo Bob's server\n").byte(svc_stufftext).str("echo next\n")), "");
    // The tokenizer makes the apostrophe a word of its own. The second apostrophe is not in the
    // stuffed text: it stands where the open quote is closed at the end of the line, and "next"
    // then runs as a separate command.
    EXPECT_EQ(Run(""), "Bob ' s server ' \nnext \n");
    // Stuffed in parts, a line still runs as one.
    ASSERT_EQ(Parse(Bytes().byte(svc_stufftext).str("echo \"a").byte(svc_stufftext).str(" b\"\n")), "");
    // The first piece has no newline, so it stays in the buffer until the second one completes it.
    // The words come out as "a b" because the quotes pair up across the two pieces.
    EXPECT_EQ(Run(""), "a b \n");
}

TEST_F(ClientParse, RexecThatDisconnectsEndsTheParse)
{
    // The disconnect runs in the middle of the message, so the parser has to notice that the
    // session has gone and stop reading. This is a normal end and not an error, hence the empty
    // result although the print after it is never reached.
    ASSERT_EQ(Parse(Bytes().byte(svc_rexec).str("disconnect").byte(svc_print).str("after\n")), "");
    EXPECT_EQ(client_session.state, CL_STATE_DISCONNECTED);
    EXPECT_FALSE(capture_.contains("after"));
    // A harmless command leaves the rest of the message to be read.
    Connect();
    ASSERT_EQ(Parse(Bytes().byte(svc_rexec).str("echo x").byte(svc_print).str("after\n")), "");
    EXPECT_TRUE(capture_.contains("after\n"));
}

TEST_F(ClientParse, StatsCountersAndClientData)
{
    // The two counter commands carry no value; each one adds 1 to its stat. Two kills and one
    // secret therefore read 2 and 1.
    ASSERT_EQ(Parse(Bytes().byte(svc_updatestat).byte(0).lng(55).byte(svc_killedmonster).byte(svc_killedmonster)
                        .byte(svc_foundsecret)),
              "");
    EXPECT_EQ(client_level.stats[0], 55);
    EXPECT_EQ(client_level.stats[STAT_MONSTERS], 2);
    EXPECT_EQ(client_level.stats[STAT_SECRETS], 1);
    // Counts a server set to the top go round.
    ASSERT_EQ(Parse(Bytes().byte(svc_updatestat).byte(STAT_MONSTERS).lng(INT_MAX).byte(svc_killedmonster)
                        .byte(svc_updatestat).byte(STAT_SECRETS).lng(INT_MAX).byte(svc_foundsecret)),
              "");
    // INT_MAX + 1 has to come out as INT_MIN. Signed overflow is undefined in C++, so the counter
    // must not be raised by a plain signed addition.
    EXPECT_EQ(client_level.stats[STAT_MONSTERS], INT_MIN);
    EXPECT_EQ(client_level.stats[STAT_SECRETS], INT_MIN);

    // These leftovers make the defaults visible: a field whose flag is missing must be reset, not
    // left at its old value.
    client_level.punchangle[0] = 5;
    client_level.message_velocity[0][1] = 7;
    client_level.time = 3;
    // With no flag set, the message holds only its fixed part: flags, items, health, ammo, four
    // ammo counts and the active weapon.
    Bytes minimal = Bytes().byte(svc_clientdata).shrt(0).lng(0x5).shrt(90).byte(20).byte(1).byte(2).byte(3).byte(4).byte(8);
    ASSERT_EQ(Parse(minimal), "");
    // The view height falls back to 22 when it isn't sent, while the pitch, punch and velocity
    // fields checked next fall back to 0.
    EXPECT_EQ(client_level.viewheight, 22);
    EXPECT_EQ(client_level.idealpitch, 0);
    EXPECT_EQ(client_level.punchangle[0], 0);
    EXPECT_EQ(client_level.message_velocity[0][1], 0);
    // The old velocity moves to index 1 before the new one is stored at index 0, so the pair holds
    // the last two messages. Here 7 moves back and the unsent value becomes 0.
    EXPECT_EQ(client_level.message_velocity[1][1], 7);
    EXPECT_EQ(client_level.stats[STAT_HEALTH], 90);
    EXPECT_EQ(client_level.stats[STAT_AMMO], 20);
    EXPECT_EQ(client_level.stats[STAT_CELLS], 4);
    EXPECT_EQ(client_level.stats[STAT_ACTIVEWEAPON], 8);
    EXPECT_EQ(client_level.items, 5);
    // Items 0x5 has bits 0 and 2 set, so those two items are stamped with the current time, 3. Bit
    // 1 is clear and its time stays 0.
    EXPECT_EQ(client_level.item_gettime[0], 3);
    EXPECT_EQ(client_level.item_gettime[2], 3);
    EXPECT_EQ(client_level.item_gettime[1], 0);
}

TEST_F(ClientParse, MissionPackWeaponBitNeverShiftsPastTheWord)
{
    // Outside the standard edition the last byte is a bit number, not the stat's value. Weapon 3
    // becomes 8 and weapon 31 sets the sign bit.
    COM_StandardEdition = 0;
    for (int weapon : {0, 3, 31, 32, 40, 255}) {
        Bytes data = Bytes().byte(svc_clientdata).shrt(0).lng(0).shrt(1).byte(0).byte(0).byte(0).byte(0).byte(0).byte(weapon);
        ASSERT_EQ(Parse(data), "");
        // Shifting a 32-bit value by 32 or more is undefined; x86, for one, uses only the low five
        // bits and would turn 40 into bit 8. Such numbers must give 0.
        int expected = weapon < 32 ? static_cast<int>(1u << weapon) : 0;
        EXPECT_EQ(client_level.stats[STAT_ACTIVEWEAPON], expected) << weapon;
    }
}

// A colour byte holds the top colour in its high half and the bottom colour in its low half, each
// naming a run of 16 palette entries. In every colormap row the player's top run (16 to 31) and
// bottom run (96 to 111) are replaced, and other entries stay as they were.
TEST_F(ClientParse, ColourTranslationReversesTheHighRanges)
{
    // Static because client_colormap keeps pointing at it after the test returns. Since 7 is odd,
    // i * 7 modulo 256 takes each value once per row, so a wrong column always shows; adding the
    // row number does the same for a wrong row.
    static unsigned char colormap[CL_COLORMAP_ROWS * 256];
    for (int row = 0; row < CL_COLORMAP_ROWS; ++row)
        for (int i = 0; i < 256; ++i) colormap[row * 256 + i] = static_cast<unsigned char>((i * 7 + row) & 255);
    client_colormap = colormap;
    // 0x9A gives a top run at 0x90 = 144 and a bottom run at 0xA0 = 160. Runs starting at 128 or
    // above are copied backwards, so entry 16 takes source 159 and entry 31 takes source 144.
    ASSERT_EQ(Parse(Bytes().byte(svc_updatecolors).byte(1).byte(0x9A)), "");
    const unsigned char* t = client_level.scores[1].translations;
    for (int row : {0, 13, 63}) {
        const unsigned char* source = colormap + row * 256;
        const unsigned char* dest = t + row * 256;
        for (int j = 0; j < 16; ++j) {
            EXPECT_EQ(dest[16 + j], source[0x90 + 15 - j]) << row << " " << j;  // top 144: reversed
            EXPECT_EQ(dest[96 + j], source[0xA0 + 15 - j]) << row << " " << j;  // bottom 160: reversed
        }
        // Entries 15 and 200 lie outside both runs, the first of them directly next to the top
        // run, so they show that the copy does not spill over.
        EXPECT_EQ(dest[15], source[15]);
        EXPECT_EQ(dest[200], source[200]);
    }
    // 0x35 names the runs at 48 and 80. Both are below 128, so they are copied in their own order.
    ASSERT_EQ(Parse(Bytes().byte(svc_updatecolors).byte(2).byte(0x35)), "");
    t = client_level.scores[2].translations;
    for (int j = 0; j < 16; ++j) {
        EXPECT_EQ(t[16 + j], colormap[0x30 + j]);
        EXPECT_EQ(t[96 + j], colormap[0x50 + j]);
    }
    EXPECT_EQ(client_level.scores[2].colors, 0x35);
    // With four players, slot 4 is the first that does not exist. The function checks this itself,
    // apart from the check made when a colour message is read.
    EXPECT_EQ(Catch([] { CL_NewTranslation(4); }), "CL_NewTranslation: slot > cl.maxclients");
}

// Strings that are too long are cut, not refused: 40 letters of a name become 31 and 80 of a light
// style become 63. Style 63 and view entity 2047 are the highest values accepted, one below those
// the malformed cases use.
TEST_F(ClientParse, NamesStylesAndSmallMessages)
{
    std::string long_name(40, 'n');
    std::string long_style(80, 'z');
    ASSERT_EQ(Parse(Bytes().byte(svc_updatename).byte(3).str(long_name).byte(svc_lightstyle).byte(63).str(long_style)
                        .byte(svc_setview).shrt(2047).byte(svc_setpause).byte(1).byte(svc_changefov).byte(90)
                        .byte(svc_time).flt(2.5f).byte(svc_time).flt(3.0f).byte(svc_intermission)),
              "");
    EXPECT_EQ(std::string(client_level.scores[3].name), std::string(31, 'n'));
    EXPECT_EQ(client_lightstyles[63].length, 63);
    EXPECT_EQ(client_level.viewentity, 2047);
    EXPECT_EQ(client_level.paused, 1);
    // Two time commands in one message shift the history twice: index 0 holds the newest time,
    // 3.0, and index 1 the one before it, 2.5.
    EXPECT_EQ(client_level.message_time[0], 3.0);
    EXPECT_EQ(client_level.message_time[1], 2.5);
    EXPECT_EQ(client_level.intermission, 1);
}

TEST_F(ClientParse, SoundFromAnEmptySlotParsesAndPlaysNothing)
{
    // 2047 * 8 + 7 is the highest entity on the highest channel, and sound 200 is a number the
    // level gave no name. The flag byte is 0, so no volume or attenuation bytes follow. The print
    // after it shows that the sound took exactly its own bytes.
    ASSERT_EQ(Parse(Bytes().byte(svc_sound).byte(0).shrt(2047 * 8 + 7).byte(200).point(0, 0, 0).byte(svc_print).str("ok")), "");
    EXPECT_EQ(capture_.text(), "ok");
}

// ---------------------------------------------------------------------------------------------
// Server information, entities and statics

TEST_F(ClientLevelInfo, RefusedServerInformationDisconnectsAndLeavesNoHalfLevel)
{
    // Covers each ground for refusing server information: protocol, player count on both sides of
    // its range, a world that cannot be found, a name that climbs out of the game folder, and a
    // name that is too long. The text is the console line; Parse reports the same line without its
    // newline.
    struct Case {
        Bytes message;
        const char* line;
    } cases[] = {
        {ServerInfo(4, {}, {}, 14), "Server returned version 14, not 15\n"},
        {ServerInfo(0), "Bad maxclients (0) from server\n"},
        {ServerInfo(17), "Bad maxclients (17) from server\n"},
        {ServerInfo(4, {"maps/absent.bsp"}), "Model maps/absent.bsp not found\n"},
        {ServerInfo(4, {"../outside.bsp"}), "Server sent a bad precache name \"../outside.bsp\"\n"},
        {ServerInfo(4, {std::string(255, 'm')}), "Server sent a precache name that is too long\n"},
    };
    for (Case& c : cases) {
        Connect();
        Bytes message = c.message;
        // A complete static entity follows the refused information. If the parser read on, it
        // would add the entity, so num_statics staying 0 shows that the rest of the message was
        // dropped.
        message.byte(svc_spawnstatic).byte(1).byte(0).byte(0).byte(0).point(0, 0, 0).byte(0).byte(0).byte(0);
        capture_.clear();
        std::string line = c.line;
        EXPECT_EQ(Parse(message), line.substr(0, line.size() - 1));
        EXPECT_TRUE(capture_.contains(line)) << line;
        EXPECT_EQ(client_level.num_statics, 0);
        EXPECT_EQ(client_session.state, CL_STATE_DISCONNECTED);
        // A refused player count must not stay in the level state, where later code would take it
        // as the size of the score array. Both the count and the array have to be empty.
        if (line.find("maxclients") != std::string::npos) {
            EXPECT_EQ(client_level.maxclients, 0);
            EXPECT_EQ(client_level.scores, nullptr);
        }
    }
}

TEST_F(ClientLevelInfo, ModelPrecacheCountLimit)
{
    std::vector<std::string> models;
    for (int i = 0; i < 256; ++i) models.push_back("progs/m" + std::to_string(i) + ".mdl");
    Bytes message = ServerInfo(1, models);
    // This command has no payload. If parsing went on past the refusal, it would run out of data
    // and return a different error.
    message.byte(svc_spawnstatic);
    EXPECT_EQ(Parse(message), "Server sent too many model precaches");
    EXPECT_TRUE(capture_.contains("Server sent too many model precaches\n"));
    EXPECT_EQ(client_level.num_statics, 0);

    // 255 names are within the table: they get as far as loading.
    Connect();
    // Names are stored from index 1, since index 0 means no model. 255 names therefore fill
    // indices 1 to 255, and the 256th would need an index beyond them.
    models.pop_back();
    EXPECT_EQ(Parse(ServerInfo(1, models)), "Model progs/m0.mdl not found");
}

TEST_F(ClientLevelInfo, ServerInformationPrintsTheLevelAndAllocatesScores)
{
    Connect();
    capture_.clear();
    // Set by hand so that the check after the parse proves a new level clears it.
    Host_NoclipAngleHack = 1;
    ASSERT_EQ(Parse(ServerInfo(8)), "");
    EXPECT_EQ(Host_NoclipAngleHack, 0);
    // The level clear puts the sky-box script back at its start, which it reports.
    std::string banner = "Reset rskybox\n\n\n\x1d" + std::string(35, '\x1e') + "\x1f\n\n\x02Test Level\n";
    // The whole text is compared, which also fixes the order: the reset notice, the bar of 1 + 35
    // + 1 = 37 characters, then the level name behind its \x02 prefix.
    EXPECT_EQ(capture_.text(), banner);
    EXPECT_EQ(client_level.maxclients, 8);
    ASSERT_NE(client_level.scores, nullptr);
    EXPECT_STREQ(client_level.levelname, "Test Level");
}

TEST_F(ClientLevelInfo, GeneratedMapLoadsWithItsWorldspawnKeys)
{
    // Static because registration takes the variable's address, and the object must outlive this
    // test. The same holds for the other registered variables in these tests.
    static Cvar red = {"gl_fogred", const_cast<char*>("0"), 0, 0, 0, nullptr, 0, 0, nullptr};
    static Cvar theme = {"gl_themefolder", const_cast<char*>("themes"), 0, 0, 0, nullptr, 0, 0, nullptr};
    Cvar_RegisterVariable(&red);
    Cvar_RegisterVariable(&theme);
    gen::MapDesc desc = gen::Map_BoxRoom(256, 256, 128, 29);
    // The first fog number is the density, so red is the second one, 0.1, which the variable shows
    // as "0.100000".
    desc.worldspawn = {{"fog", "0.5 0.1 0.2 0.3"}, {"wad", "a.wad;dir\\b.wad"}};
    ClientGameTree().write("kv1/maps/t1.bsp", gen::Bsp_Write(gen::Bsp_Build(desc)));

    Connect();
    ASSERT_EQ(Parse(ServerInfo(1, {"maps/t1.bsp", "progs/bolt.mdl"})), "");
    ASSERT_NE(client_level.worldmodel, nullptr);
    EXPECT_EQ(client_entities[0].model, client_level.worldmodel);
    EXPECT_EQ(Run("mapname\n"), "\"mapname\" is \"t1\"\n");
    EXPECT_STREQ(Cvar_GetString("gl_fogred"), "0.100000");

    // The world loads this time and the second name is the missing one. One absent model anywhere
    // in the list is enough to refuse the level.
    Connect();
    EXPECT_EQ(Parse(ServerInfo(1, {"maps/t1.bsp", "progs/none.mdl"})), "Model progs/none.mdl not found");
    EXPECT_EQ(client_session.state, CL_STATE_DISCONNECTED);
}

// Item models made as small brush maps (a health box) are loaded after the level's world: their
// world keys and inline models are theirs, not the level's.
TEST_F(ClientLevelInfo, BrushMapsPrecachedAfterTheWorldKeepTheLevelsSkyFogAndInlineModels)
{
    static Cvar red = {"gl_fogred", const_cast<char*>("0"), 0, 0, 0, nullptr, 0, 0, nullptr};
    Cvar_RegisterVariable(&red);
    gen::MapDesc world = gen::Map_BoxRoom(256, 256, 128, 29);
    world.worldspawn = {{"sky", "stormy"}, {"fog", "0.5 0.1 0.2 0.3"}};
    // The door becomes the level's first inline model, "*1". The item map with two boxes has a
    // "*1" of its own, so loading it later would replace the door if inline names were not kept to
    // the level's world.
    gen::Map_AddDoor(world, {-32, -8, 0}, {32, 8, 96});
    ClientGameTree().write("kv1/maps/t2.bsp", gen::Bsp_Write(gen::Bsp_Build(world)));
    // One item with only its own world keys, one with keys of its own and two inline models.
    gen::MapDesc plain = gen::Map_BoxRoom(32, 32, 32, 29);
    plain.worldspawn = {{"classname", "worldspawn"}};
    ClientGameTree().write("kv1/maps/b_plain.bsp", gen::Bsp_Write(gen::Bsp_Build(plain)));
    gen::MapDesc parts = gen::Map_BoxRoom(64, 64, 64, 29);
    parts.worldspawn = {{"sky", "sunny"}, {"fog", "0.5 0.9 0.9 0.9"}};
    gen::Map_AddBrushModel(parts, {-4, -4, 0}, {4, 4, 4}, "box");
    gen::Map_AddBrushModel(parts, {-2, -2, 0}, {2, 2, 2}, "box");
    ClientGameTree().write("kv1/maps/b_parts.bsp", gen::Bsp_Write(gen::Bsp_Build(parts)));

    for (const char* item : {"maps/b_plain.bsp", "maps/b_parts.bsp"}) {
        SCOPED_TRACE(item);
        Connect();
        ASSERT_EQ(Parse(ServerInfo(1, {"maps/t2.bsp", "*1", item})), "");
        EXPECT_STREQ(Sky_CurrentBoxName(), "stormy");
        EXPECT_STREQ(Cvar_GetString("gl_fogred"), "0.100000");
        // Index 1 is the world, so the door, second in the list, is at 2 and the item is at 3.
        Model* door = client_level.model_precache[2];
        ASSERT_NE(door, nullptr);
        EXPECT_EQ(door, Mod_FindOrAddName("*1"));
        // Model bounds are spread by one unit on each side: the door's -32 reads as -33 and its
        // top of 96 as 97. The box has six faces, so a surface count of 6 shows that the model is
        // still the door.
        EXPECT_FLOAT_EQ(door->mins[0], -33);
        EXPECT_FLOAT_EQ(door->maxs[2], 97);
        EXPECT_EQ(door->nummodelsurfaces, 6);
        // The item draws and collides as its own whole map.
        Model* box = client_level.model_precache[3];
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->firstmodelsurface, box->submodels[0].firstface);
        EXPECT_EQ(box->nummodelsurfaces, box->submodels[0].numfaces);
    }
    // The item played as a level of its own is that level's world again.
    Connect();
    // Now the two-box map is itself the world, so "*1" has to name its first box, whose top of 4
    // reads as 5 after the spread. An inline model remembered from the earlier level would give
    // 97.
    ASSERT_EQ(Parse(ServerInfo(1, {"maps/b_parts.bsp", "*1"})), "");
    EXPECT_STREQ(Sky_CurrentBoxName(), "sunny");
    EXPECT_STREQ(Cvar_GetString("gl_fogred"), "0.900000");
    ASSERT_NE(client_level.model_precache[2], nullptr);
    EXPECT_FLOAT_EQ(client_level.model_precache[2]->maxs[2], 5);
    Sky_SetBox("");
}

// Index 0 stays unused, because model number 0 in a message means no model.
static Model fake_models[4];

// Puts bare model records into precache slots 1 to 3 so that entity tests can name models without
// loading files. Call it after the server information has been parsed, since that builds the
// precache list anew. Model 2 asks for a random animation start.
static void GiveModels()
{
    for (int i = 1; i < 4; ++i) {
        snprintf(fake_models[i].name, sizeof(fake_models[i].name), "progs/m%i.mdl", i);
        client_level.model_precache[i] = &fake_models[i];
    }
    fake_models[2].synctype = MOD_SYNC_RANDOM;
    fake_models[3].effect_kind = 24;
}

TEST_F(ClientLevelInfo, StaticEntitiesAlphaAndLimit)
{
    GiveModels();
    // Model 1, frame 2, colormap 0 and skin 1, then position and angle in turn for each axis. An
    // angle travels as one byte in 256ths of a turn: 90 degrees is 64 and reads back as exactly
    // 90.
    Bytes body = Bytes().byte(1).byte(2).byte(0).byte(1).coord(8).angle(0).coord(16).angle(90).coord(24).angle(0);
    ASSERT_EQ(Parse(Bytes().byte(svc_spawnstaticalpha).append(body).byte(128)
                        .byte(svc_spawnstaticalpha).append(body).byte(0)
                        .byte(svc_spawnstatic).append(body)),
              "");
    ASSERT_EQ(client_level.num_statics, 3);
    // The alpha byte is divided by 255, so 128 gives about 0.502. A byte of 0 means that no alpha
    // was given and the entity is opaque, not invisible.
    EXPECT_FLOAT_EQ(client_static_entities[0].alpha, 128 / 255.0f);
    EXPECT_FLOAT_EQ(client_static_entities[1].alpha, 1.0f);
    EXPECT_EQ(client_static_entities[0].model, &fake_models[1]);
    EXPECT_EQ(client_static_entities[0].frame, 2);
    EXPECT_EQ(client_static_entities[0].origin[1], 16);
    EXPECT_EQ(client_static_entities[0].angles[1], 90);
    EXPECT_EQ(client_static_entities[0].previous_origin[2], 24);

    // Setting the count to the limit saves sending that many entities. The next one must be
    // refused before anything is written past the array.
    client_level.num_statics = CL_MAX_STATIC_ENTITIES;
    EXPECT_EQ(Parse(Bytes().byte(svc_spawnstatic).append(body)), "Too many static entities");
}

TEST_F(ClientLevelInfo, EntityUpdatesSnapWhenAbsentAndFallBackToTheBaseline)
{
    GiveModels();
    // Index 0 is the time of the current message and index 1 that of the one before. An entity
    // counts as present in the previous message when its last update carries that earlier time, so
    // the test moves these two values by hand.
    client_level.message_time[0] = 1.0;
    client_level.message_time[1] = 0.9;
    ASSERT_EQ(Parse(Bytes().byte(svc_spawnbaseline).shrt(7).byte(1).byte(4).byte(0).byte(0)
                        .coord(1).angle(0).coord(2).angle(0).coord(3).angle(0)),
              "");
    // Entity 7 was not in the previous message: both positions and the origin snap.
    ASSERT_EQ(Parse(Bytes().byte(0x80 | U_MOREBITS | U_ORIGIN1).byte(U_MODEL >> 8).byte(7).byte(2).coord(100)), "");
    ClientEntity& e = client_entities[7];
    // The count is one more than the highest entity number seen, here 7 + 1.
    EXPECT_EQ(client_level.num_entities, 8);
    EXPECT_EQ(e.model, &fake_models[2]);
    // Both stored positions and the drawn origin take the new x at once, so the entity does not
    // slide in from wherever it was before. Y was not sent and comes from the baseline, 2; so does
    // frame 4.
    EXPECT_EQ(e.origin[0], 100);
    EXPECT_EQ(e.msg_origins[1][0], 100);
    EXPECT_EQ(e.origin[1], 2);
    EXPECT_EQ(e.trail_strength, 9);
    EXPECT_EQ(e.forcelink, 1);
    EXPECT_EQ(e.frame, 4);
    // Model 2 starts its animation at a random offset, so only the lower bound can be checked.
    EXPECT_GE(e.syncbase, 0.0f);

    // The next message carries it again: it interpolates, and without 0x400 the baseline model is back.
    e.forcelink = 0;
    e.trail_strength = 3;
    // The previous-message time is now 1.0, the time of entity 7's last update, so this time it
    // counts as present.
    client_level.message_time[1] = 1.0;
    client_level.message_time[0] = 1.1;
    ASSERT_EQ(Parse(Bytes().byte(0x80 | U_ORIGIN1).byte(7).coord(110)), "");
    EXPECT_EQ(e.model, &fake_models[1]);
    EXPECT_EQ(e.msg_origins[0][0], 110);
    EXPECT_EQ(e.msg_origins[1][0], 100);
    // The parser only files the new position: 110 goes to index 0 and 100 moves to index 1. The
    // drawn origin stays at 100, because moving it between the two is not done while parsing.
    EXPECT_EQ(e.origin[0], 100);
    EXPECT_EQ(e.trail_strength, 3);
    EXPECT_EQ(e.forcelink, 0);

    // Without a model it snaps in every message, not only the one that took the model away.
    for (int step = 0; step < 2; ++step) {
        // The times advance so that the entity does count as present in the previous message, and
        // forcelink is cleared each time round. The missing model alone must then cause the snap,
        // at 120 and again at 121.
        e.forcelink = 0;
        client_level.message_time[1] = client_level.message_time[0];
        client_level.message_time[0] += 0.1;
        ASSERT_EQ(Parse(Bytes().byte(0x80 | U_MOREBITS | U_ORIGIN1).byte(U_MODEL >> 8).byte(7).byte(0).coord(120 + step)),
                  "");
        EXPECT_EQ(e.model, nullptr);
        EXPECT_EQ(e.origin[0], 120 + step) << step;
        EXPECT_EQ(e.msg_origins[1][0], 120 + step) << step;
        EXPECT_EQ(e.forcelink, 1) << step;
    }
}

TEST_F(ClientLevelInfo, FirstEntityUpdateAtStageThreeSignsOn)
{
    client_session.signon = 3;
    // An update with no fields at all, just the flag byte and entity number 1, is enough to move
    // the sign-on from stage 3 to 4.
    ASSERT_EQ(Parse(Bytes().byte(0x80).byte(1)), "");
    EXPECT_EQ(client_session.signon, 4);
}

// The entity update as the server writes it, for the round trip.
struct SentState {
    int number, model, frame, colormap, skin, effects;
    int origin[3];  // eighths
    int angle[3];   // 256ths of a turn
    float alpha, scale, glow, red, green, blue;
};

// Takes the wanted field flags and adds those that extend the flag word itself, so callers leave
// these out. Fields must be written in exactly the order the parser reads them, as nothing in the
// message marks where one ends.
static Bytes WriteUpdate(const SentState& s, unsigned mask)
{
    if (s.number >= 256) mask |= U_LONGENTITY;
    // Highest first, because each extension flag lies in the flag byte below the one it announces.
    // U_ALPHA is in the third byte, so it sets U_EXTEND1, which is in the second and so sets
    // U_MOREBITS: three flag bytes in all. Testing in the opposite order would miss the later
    // additions.
    if (mask & 0xff000000u) mask |= U_EXTEND2;
    if (mask & 0xffff0000u) mask |= U_EXTEND1;
    if (mask & 0xffffff00u) mask |= U_MOREBITS;
    Bytes b;
    b.byte(0x80 | (mask & 0x7f));
    if (mask & U_MOREBITS) b.byte((mask >> 8) & 0xff);
    if (mask & U_EXTEND1) b.byte((mask >> 16) & 0xff);
    if (mask & U_EXTEND2) b.byte((mask >> 24) & 0xff);
    if (mask & U_LONGENTITY) b.shrt(s.number); else b.byte(s.number);
    if (mask & U_MODEL) b.byte(s.model);
    if (mask & U_FRAME) b.byte(s.frame & 0xff);
    if (mask & U_COLORMAP) b.byte(s.colormap);
    if (mask & U_SKIN) b.byte(s.skin);
    if (mask & U_EFFECTS) b.byte(s.effects);
    const unsigned origin_bits[3] = {U_ORIGIN1, U_ORIGIN2, U_ORIGIN3};
    const unsigned angle_bits[3] = {U_ANGLE1, U_ANGLE2, U_ANGLE3};
    // Position and angle alternate axis by axis; they are not sent as two groups of three.
    for (int i = 0; i < 3; ++i) {
        if (mask & origin_bits[i]) b.shrt(s.origin[i]);
        if (mask & angle_bits[i]) b.byte(s.angle[i]);
    }
    if (mask & U_ALPHA) b.flt(s.alpha);
    if (mask & U_SCALE) b.flt(s.scale);
    if (mask & U_GLOWSIZE) b.flt(s.glow);
    if (mask & U_GLOWRED) b.flt(s.red);
    if (mask & U_GLOWGREEN) b.flt(s.green);
    if (mask & U_GLOWBLUE) b.flt(s.blue);
    // The high byte of the frame is sent last, after the floats and far from its low byte.
    if (mask & U_FRAME2) b.byte((s.frame >> 8) & 0xff);
    return b;
}

// Sends random fields with random values and compares the entity with what the flags say should
// have arrived: the sent value if flagged, otherwise the baseline or default. The fixed seed makes
// a failing round repeatable.
TEST_F(ClientLevelInfo, EntityUpdateRoundTripOverRandomStates)
{
    GiveModels();
    std::mt19937 random(1234);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const unsigned fields[] = {U_ORIGIN1, U_ORIGIN2, U_ORIGIN3, U_ANGLE1, U_ANGLE2, U_ANGLE3, U_FRAME, U_MODEL,
                               U_COLORMAP, U_SKIN, U_EFFECTS, U_ALPHA, U_SCALE, U_GLOWSIZE, U_GLOWRED,
                               U_GLOWGREEN, U_GLOWBLUE, U_FRAME2, U_NOLERP};
    for (int round = 0; round < 10000; ++round) {
        SentState s{};
        // Numbers from 256 up need the two-byte form, so both forms occur.
        s.number = pick(2048);
        s.model = pick(4);
        s.frame = pick(65536);
        // 0 to 4, where 0 means no player colours and 4 is the last slot of this level; 5 would be
        // refused.
        s.colormap = pick(5);
        s.skin = pick(256);
        s.effects = pick(256);
        for (int i = 0; i < 3; ++i) {
            // Signed 16-bit eighths, so positions run from -4096 to 4095.875.
            s.origin[i] = pick(65536) - 32768;
            s.angle[i] = pick(256);
        }
        s.alpha = pick(101) / 100.0f;
        // Scale stays within 0.25 to 4 and glow within 0 to 1024. The parser limits larger values,
        // which would break a plain comparison.
        s.scale = 0.25f * (1 + pick(16));
        s.glow = static_cast<float>(pick(1025));
        s.red = pick(256) / 255.0f;
        s.green = pick(256) / 255.0f;
        s.blue = pick(256) / 255.0f;
        unsigned mask = 0;
        for (unsigned f : fields)
            if (random() & 1) mask |= f;

        ClientEntity& e = client_entities[s.number];
        // The baseline gets values other than zero where fallback matters. The entity's live
        // fields are not cleared, so a value left over from an earlier round would show up
        // wherever this round sends no flag.
        e.baseline = EntityBaseline{};
        e.baseline.modelindex = 3;
        e.baseline.frame = 0x0102;
        e.baseline.origin[0] = 4;
        ASSERT_EQ(Parse(WriteUpdate(s, mask)), "") << round;

        int model = (mask & U_MODEL) ? s.model : 3;
        ASSERT_EQ(e.model, model ? &fake_models[model] : nullptr) << round;
        int low = (mask & U_FRAME) ? (s.frame & 0xff) : 2;
        int high = (mask & U_FRAME2) ? (s.frame >> 8) : 1;
        // The two frame bytes fall back separately. With baseline 0x0102 and a sent frame of
        // 0x1234, the low flag alone gives 0x0134 and the high flag alone gives 0x1202.
        ASSERT_EQ(e.frame, low | (high << 8)) << round;
        ASSERT_EQ(e.skin, (mask & U_SKIN) ? s.skin : 0);
        ASSERT_EQ(e.effects, (mask & U_EFFECTS) ? s.effects : 0);
        int colormap = (mask & U_COLORMAP) ? s.colormap : 0;
        if (colormap) {
            ASSERT_EQ(e.colormap, client_level.scores[colormap - 1].translations);
        }
        const unsigned origin_bits[3] = {U_ORIGIN1, U_ORIGIN2, U_ORIGIN3};
        const unsigned angle_bits[3] = {U_ANGLE1, U_ANGLE2, U_ANGLE3};
        for (int i = 0; i < 3; ++i) {
            float origin = (mask & origin_bits[i]) ? s.origin[i] / 8.0f : (i == 0 ? 4.0f : 0.0f);
            // The angle byte is read as signed, so 192 becomes -64 and then -90 degrees, not 270.
            float angle = (mask & angle_bits[i]) ? static_cast<signed char>(s.angle[i]) * 360.0f / 256 : 0.0f;
            ASSERT_EQ(e.msg_origins[0][i], origin) << round;
            ASSERT_FLOAT_EQ(e.msg_angles[0][i], angle) << round;
        }
        ASSERT_FLOAT_EQ(e.alpha, (mask & U_ALPHA) ? s.alpha : 1.0f);
        ASSERT_FLOAT_EQ(e.scale, (mask & U_SCALE) ? s.scale : 1.0f);
        ASSERT_FLOAT_EQ(e.glow_size, (mask & U_GLOWSIZE) ? s.glow : 0.0f);
        ASSERT_FLOAT_EQ(e.glow_color[1], (mask & U_GLOWGREEN) ? s.green : 0.0f);
        // Checked in one direction only: without the flag, forcelink may still be 1 for another
        // reason, such as an update that takes the model away.
        if (mask & U_NOLERP) {
            ASSERT_EQ(e.forcelink, 1);
        }
    }
}

TEST_F(ClientLevelInfo, RenderValuesFromTheNetworkAreKeptUsable)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    unsigned mask = U_MOREBITS | U_EXTEND1 | U_ALPHA | U_SCALE | U_GLOWSIZE;
    // All three value flags lie in the third flag byte, so the update starts with three flag bytes
    // and the entity number. The floats appended later are alpha, scale and glow size, in that
    // order.
    Bytes update = Bytes().byte(0x80 | U_MOREBITS).byte(U_EXTEND1 >> 8).byte((mask >> 16) & 0xff).byte(1);
    // NaN alpha and negative scale fall back to 1, while an oversized glow is cut to 1024. NaN
    // fails every ordered comparison, so a simple range check could let it through.
    ASSERT_EQ(Parse(Bytes(update).flt(nan).flt(-2).flt(1e9f)), "");
    EXPECT_EQ(client_entities[1].alpha, 1.0f);
    EXPECT_EQ(client_entities[1].scale, 1.0f);
    EXPECT_EQ(client_entities[1].glow_size, 1024.0f);
    // The opposite cases: alpha 7 is limited to 1, scale 100 to 4, and a NaN glow becomes 0.
    ASSERT_EQ(Parse(Bytes(update).flt(7).flt(100).flt(nan)), "");
    EXPECT_EQ(client_entities[1].alpha, 1.0f);
    EXPECT_EQ(client_entities[1].scale, 4.0f);
    EXPECT_EQ(client_entities[1].glow_size, 0.0f);
}

TEST_F(ClientLevelInfo, WorldspawnKeysSetFogAndOpenWadsUnderTheThemeFolder)
{
    static Cvar red = {"gl_fogred", const_cast<char*>("0"), 0, 0, 0, nullptr, 0, 0, nullptr};
    static Cvar green = {"gl_foggreen", const_cast<char*>("0"), 0, 0, 0, nullptr, 0, 0, nullptr};
    static Cvar blue = {"gl_fogblue", const_cast<char*>("0"), 0, 0, 0, nullptr, 0, 0, nullptr};
    static Cvar theme = {"gl_themefolder", const_cast<char*>("themes"), 0, 0, 0, nullptr, 0, 0, nullptr};
    for (Cvar* v : {&red, &green, &blue, &theme}) Cvar_RegisterVariable(v);

    // Only the first block describes the world, so the fog of 1 in the second must not take
    // effect. The empty entry before the first semicolon in the wad list is skipped, and each name
    // loses its own folder before the theme folder is put in front.
    CL_ParseWorldspawnKeys("{\n\"classname\" \"worldspawn\"\n\"fog\" \"0.5 0.1 0.2 0.3\"\n"
                           "\"wad\" \";a.wad;dir\\b.wad\"\n}\n{\n\"fog\" \"1 1 1 1\"\n}");
    EXPECT_STREQ(Cvar_GetString("gl_fogred"), "0.100000");
    EXPECT_STREQ(Cvar_GetString("gl_foggreen"), "0.200000");
    EXPECT_STREQ(Cvar_GetString("gl_fogblue"), "0.300000");
    EXPECT_TRUE(capture_.contains("couldn't find themes/a.wad\n"));
    EXPECT_TRUE(capture_.contains("couldn't find themes/b.wad\n"));

    // The fog value stops after density and red, so green goes to 0 and does not keep the earlier
    // 0.2. The separate blue key then sets its own channel to 0.25.
    CL_ParseWorldspawnKeys("{ \"fog\" \"0.5 0.7\" \"fog_blue\" \"0.25\" }");
    EXPECT_STREQ(Cvar_GetString("gl_fogred"), "0.700000");
    EXPECT_STREQ(Cvar_GetString("gl_foggreen"), "0.000000");
    EXPECT_STREQ(Cvar_GetString("gl_fogblue"), "0.250000");

    // A dedicated server has no picture to tint, so the keys are ignored and red stays at 0.7. The
    // state has to be put back before the calls that follow.
    client_session.state = CL_STATE_DEDICATED;
    CL_ParseWorldspawnKeys("{ \"fog\" \"1 1 1 1\" }");
    EXPECT_STREQ(Cvar_GetString("gl_fogred"), "0.700000");
    client_session.state = CL_STATE_CONNECTED;
    CL_ParseWorldspawnKeys(nullptr);  // an empty entity lump
    CL_ParseWorldspawnKeys("no brace");
    capture_.clear();
    // 120 letters, a slash and the 12 letters of the wad name make 133 characters, too many for
    // the path. The wad is skipped with a console line and the program goes on.
    std::string long_theme = std::string(120, 't');
    Cvar_Set("gl_themefolder", long_theme.c_str());
    CL_ParseWorldspawnKeys("{ \"wad\" \"abcdefgh.wad\" }");
    EXPECT_TRUE(capture_.contains("wad path too long: abcdefgh.wad\n"));
}

// Each command is followed by a print of "ok". If the parser took one byte too few or too many
// from a payload, the print would be read from the wrong place and its text lost.
TEST_F(ClientLevelInfo, EveryPayloadKeepsTheStreamInStep)
{
    Bytes p = Bytes().point(1, 2, 3);
    Bytes beam = Bytes().shrt(1).point(1, 2, 3).point(4, 5, 6);
    std::vector<Bytes> payloads;
    for (int t : {0, 1, 2, 3, 4, 7, 8, 10, 11, 16, 19, 20, 21, 22, 50, 51}) payloads.push_back(Bytes().byte(t).append(p));
    payloads.push_back(Bytes().byte(12).append(p).byte(250).byte(0));
    for (int t : {5, 6, 9, 13, 47}) payloads.push_back(Bytes().byte(t).append(beam));
    for (int t : {14, 15}) payloads.push_back(Bytes().byte(t).append(p).append(p).shrt(-5));
    for (int t : {17, 46}) payloads.push_back(Bytes().byte(t).append(p).append(p).append(p));
    payloads.push_back(Bytes().byte(18).append(p).append(p).append(p).byte(1).byte(2).byte(3).byte(4).byte(5).byte(6));
    // A beam model that cannot be used must still have its whole name read. It costs a warning,
    // not the connection.
    payloads.push_back(Bytes().byte(48).append(beam).byte(2).str("../../etc/passwd"));
    payloads.push_back(Bytes().byte(48).append(beam).byte(2).str("progs/nobeam.mdl"));
    payloads.push_back(Bytes().byte(49).byte(1).append(p).append(p).byte(1).byte(2).byte(3).byte(4).byte(5));
    payloads.push_back(Bytes().byte(52).append(p).append(p).append(p).byte(1).byte(2));

    Bytes lmp = Bytes().str("name").str("pics/a.lmp").shrt(1).shrt(2);
    std::vector<Bytes> messages;
    for (const Bytes& payload : payloads) messages.push_back(Bytes().byte(svc_temp_entity).append(payload));
    messages.push_back(Bytes().byte(svc_showlmp).append(lmp));
    messages.push_back(Bytes().byte(svc_anchoredlmp).byte(3).append(lmp));
    messages.push_back(Bytes().byte(svc_extendedlmp).byte(3).append(lmp).byte(2).shrt(-1).shrt(8).shrt(0));
    messages.push_back(Bytes().byte(svc_hidelmp).str("name"));
    messages.push_back(Bytes().byte(svc_movelmp).str("name").byte(4).shrt(8000).shrt(8000));
    messages.push_back(Bytes().byte(svc_updatelmp).str("unknown").str("pics/b.lmp"));
    for (const Bytes& message : messages) {
        capture_.clear();
        // The message is copied before the print is appended, because the builder calls change the
        // object they are called on.
        ASSERT_EQ(Parse(Bytes(message).byte(svc_print).str("ok")), "") << int(message.data[1]);
        // A search, not an exact match, since some of these payloads print warnings of their own.
        EXPECT_TRUE(capture_.contains("ok")) << int(message.data[0]) << " " << int(message.data[1]);
    }
    capture_.clear();
    Parse(Bytes().byte(svc_temp_entity).byte(48).append(beam).byte(2).str("../../etc/passwd"));
    EXPECT_TRUE(capture_.contains("CL_ParseTEnt: beam model ../../etc/passwd not found\n"));
}

// Names from a server cost the model table nothing unless they name a file: the table is never
// given back, and a full one would end the program.
TEST_F(ClientLevelInfo, ServerNamesNeverFillTheModelTable)
{
    Bytes beam = Bytes().shrt(1).point(1, 2, 3).point(4, 5, 6);
    int before = Mod_KnownCount();
    // Ten more names than the table can hold, none of them a file. If each took a record, the
    // table would run out before the loop ended.
    for (int i = 0; i < MAX_MOD_KNOWN + 10; ++i) {
        std::string name = "progs/beam" + std::to_string(i) + ".mdl";
        ASSERT_EQ(Parse(Bytes().byte(svc_temp_entity).byte(48).append(beam).byte(0).str(name)), "") << i;
    }
    EXPECT_EQ(Mod_KnownCount(), before);
    capture_.clear();
    ASSERT_EQ(Parse(Bytes().byte(svc_temp_entity).byte(48).append(beam).byte(0).str("progs/bolt2.mdl")), "");
    EXPECT_FALSE(capture_.contains("not found")) << capture_.text();

    // Each level's precache names are touched before they load; what only past levels named
    // is given to the next one's names, so levels of new names never fill the table.
    for (int level = 0; level < 12; ++level) {
        std::vector<std::string> models;
        for (int i = 0; i < 255; ++i) models.push_back("progs/l" + std::to_string(level) + "_" + std::to_string(i) + ".mdl");
        Connect();
        ASSERT_EQ(Parse(ServerInfo(1, models)), "Model " + models[0] + " not found") << "level " << level;
    }
    EXPECT_FALSE(capture_.contains("Server sent more models than the model table holds\n"));
    // The count has reached the full table and stays there, so later levels must have been using
    // records taken back from earlier ones. The last name of the last level has a record although
    // loading stopped at the first.
    EXPECT_EQ(Mod_KnownCount(), MAX_MOD_KNOWN);
    EXPECT_NE(CL_KnownModel("progs/l11_254.mdl"), nullptr);
    EXPECT_NE(CL_KnownModel("progs/bolt2.mdl"), nullptr) << "start-up models keep their records";
}

// A long run of levels, each with a full list of sound names of its own, never fills the sound
// table: what only past levels used is given back to the next level's names.
TEST_F(ClientLevelInfo, ServerSoundNamesOfPastLevelsAreGivenBack)
{
    // The set-up and clean-up sit in a constructor and destructor because a failing ASSERT returns
    // from the test early, and the capture device must still be taken away then. The device is
    // chosen before the sound system starts on it.
    struct SoundOn {
        SoundOn()
        {
            Platform_CaptureConfigure(PlatformCaptureConfig{});
            SNDDMA_UseDevice(Platform_CaptureAudioDevice());
            S_InitSystem();
        }
        ~SoundOn()
        {
            S_ForgetEffectsForTests();
            S_StopDevice();
            SNDDMA_UseDevice(nullptr);
        }
    } sound;
    ASSERT_TRUE(snd_started);
    // Kept to compare later: a sound registered outside the level lists must still be at the same
    // address after all the levels have passed.
    const sfx_t* water = S_FindName("ambience/water1.wav");
    auto level_sounds = [](int level) {
        std::vector<std::string> sounds;
        for (int i = 0; i < 255; ++i) sounds.push_back("l" + std::to_string(level) + "/" + std::to_string(i) + ".wav");
        return sounds;
    };
    // 24 levels of 255 names are 6120 names. The world is missing each time, but the sound names
    // have been registered by then, as the checks after the loop show.
    for (int level = 0; level < 24; ++level) {
        Connect();
        ASSERT_EQ(Parse(ServerInfo(1, {"maps/none.bsp"}, level_sounds(level))), "Model maps/none.bsp not found")
            << "level " << level;
    }
    EXPECT_FALSE(capture_.contains("Server sent more sounds than the sound table holds\n"));
    EXPECT_TRUE(S_EffectKnown("l23/254.wav"));
    EXPECT_FALSE(S_EffectKnown("l0/0.wav"));
    EXPECT_EQ(S_FindName("ambience/water1.wav"), water);

    // A level sharing names with the last one finds them where they were.
    const sfx_t* shared = S_FindName("l23/7.wav");
    std::vector<std::string> mixed = level_sounds(24);
    // The shared sound was number 7 in the last level's list and is number 3 in this one, so it
    // has to be found by its name, not by its place. The unchanged address shows that its record
    // was not given away and made again.
    mixed[3] = "l23/7.wav";
    Connect();
    ASSERT_EQ(Parse(ServerInfo(1, {"maps/none.bsp"}, mixed)), "Model maps/none.bsp not found");
    EXPECT_EQ(S_FindName("l23/7.wav"), shared);
    EXPECT_TRUE(S_EffectKnown("l24/254.wav"));
}

// ---------------------------------------------------------------------------------------------

TEST_F(ClientFuzz, MutatedServerMessagesNeverCrashTheParser)
{
    // The test has no expected text for a single round: a message may be accepted or refused, and
    // what counts is that the process survives. The fixed seed lets a crash be repeated.
    Host_HunkLevel = Hunk_GetLowMark();
    std::vector<Bytes> commands = WholeCommands();
    std::mt19937 random(77);
    int parsed = 0, refused = 0;
    for (int round = 0; round < 20000; ++round) {
        // 1 to 16 players, the whole accepted range. With a single player, the commands that name
        // slot 1 are refused even before any damage.
        Bytes message = ServerInfo(1 + static_cast<int>(random() % 16));
        for (int n = 0; n < 6; ++n) message.append(commands[random() % commands.size()]);
        std::vector<uint8_t>& data = message.data;
        int mutations = 1 + static_cast<int>(random() % 8);
        for (int m = 0; m < mutations; ++m) {
            size_t at = random() % data.size();
            // Four kinds of damage: replace a byte, flip one bit, remove a byte so that everything
            // after it shifts, or cut the message off after the chosen byte.
            switch (random() % 4) {
            case 0: data[at] = static_cast<uint8_t>(random()); break;
            case 1: data[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
            case 2: data.erase(data.begin() + static_cast<long>(at)); break;
            default: data.resize(at + 1); break;
            }
            // Removing the last remaining byte leaves nothing, and the next round of damage would
            // then take a remainder by zero. A nop keeps the message at one byte.
            if (data.empty()) data.push_back(svc_nop);
        }
        Connect();
        client_session.signon = 0;
        std::string error = Parse(data);
        (error.empty() ? parsed : refused) += 1;
        // Runs whatever the damaged message stuffed into the command buffer, so that garbled
        // console text is tried as well and does not pile up from round to round.
        Cbuf_ExecutePending();
    }
    // Both outcomes must occur. If every message were refused, or none were, the damage would not
    // be exercising the parser as intended.
    EXPECT_GT(parsed, 0);
    EXPECT_GT(refused, 0);
}

// A colour update of slot 2 rebuilds the skin of entity 3, the slot's player, into the slot's
// own texture number.
TEST_F(ClientParse, ColourUpdateRebuildsThatPlayersSkin)
{
    static Model model;
    // Static objects keep their contents if the test is repeated in one process, so the record is
    // cleared first.
    model = {};
    snprintf(model.name, sizeof(model.name), "progs/cube.mdl");
    const gen::Bytes file = gen::Alias_Build(gen::Alias_Cube());
    Mod_LoadAliasModel(&model, file.data(), static_cast<int>(file.size()));
    ASSERT_NE(Mod_Extradata(&model), nullptr);
    static std::vector<int> bound;
    // Stands in for the graphics calls: binds are recorded and uploads dropped, so no graphics
    // context is needed.
    static const TextureBackend recorder = {[](int texnum) { bound.push_back(texnum); },
                                            [](int, int, int, int, const unsigned char*) {}, [](int, int) {}};
    bound.clear();
    GL_SetTextureBackend(&recorder);
    client_entities[3].model = &model;
    ASSERT_EQ(Parse(Bytes().byte(svc_updatecolors).byte(2).byte(0x35)), "");
    // The backend and the entity's model pointer are taken back before the model data is freed, so
    // nothing still refers to it.
    GL_SetTextureBackend(nullptr);
    client_entities[3].model = nullptr;
    Cache_Free(&model.cache);
    // Exactly one bind, of base + 2, which proves that no other player's texture was touched.
    // Entity 0 is the world, so slot 2 belongs to entity 3, but the texture number follows the
    // slot.
    EXPECT_EQ(bound, std::vector<int>{R_SkinTextureBase + 2});
}
