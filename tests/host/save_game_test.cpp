// Save games: the file a save writes, what a load restores, and the files a load refuses.
#include "tests/host/host_harness.h"

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/message.h"
#include "core/zone.h"
#include "host/host.h"
#include "host/host_cmd.h"
#include "platform/fileio.h"
#include "server/server.h"
#include "server/sv_main.h"
#include "server/world.h"
#include "tools/lib/progs_asm.h"

#include <gmock/gmock.h>

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sstream>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Runs saves and loads through the console on a small test level and checks the text a save
// writes, the state a load puts back, and what is left when either is refused. SaveGame starts a
// one-player game for each test; many tests split a good file into lines, change one and load the
// result. SaveRoundTrip swaps in a program with more kinds of fields and compares snapshots taken
// before and after a trip. A load leaves loadgame set until the saved player has spawned again, so
// tests that play on after a load call RejoinAfterLoad.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The reverse of Lines. The last line gets its line feed too, so a file that ends in one comes
// back byte for byte.
std::string Join(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

class SaveGame : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        StartGame();
    }
    // A single-player game on the room with its player spawned.
    void StartGame()
    {
        ASSERT_TRUE(SpawnRoom());
        JoinPlayers(1);
        // The save's comment line is built from the client's title and kill counts, so they are
        // set by hand here. 1 of 2 gives "kills:__1/__2".
        COM_CopyString(client_level.levelname, "Box Room");
        client_level.stats[STAT_MONSTERS] = 1;
        client_level.stats[STAT_TOTALMONSTERS] = 2;
    }
    Edict* Player() { return EDICT_NUM(1); }
    ProgsWord& GlobalWord(const char* name) { return pr_globals[PR_FindGlobalDef(name)->ofs]; }
    // Gives the door with this number, counted from 0 in edict order, or null if there are too
    // few. The counter moves only on a live door, because the tests before it in the condition
    // stop the evaluation early. Freed edicts do not count: once the first door is freed, Door(0)
    // is the one that was Door(1).
    Edict* Door(int which)
    {
        for (int i = 1, seen = 0; i < server_level.num_edicts; i++)
            if (!EDICT_NUM(i)->free && strcmp(PR_GetString(EDICT_NUM(i)->v->classname), "door") == 0 && seen++ == which)
                return EDICT_NUM(i);
        return nullptr;
    }
    // The local client's join after a load: attached, then its spawn and begin.
    void RejoinAfterLoad()
    {
        // The slot has to be filled before FromClient can send commands for it.
        AttachPlayers(1);
        FromClient(0, "spawn");
        FromClient(0, "begin");
    }
    // A running level that a refused load must leave alone.
    void ExpectGameUntouched(const std::string& what)
    {
        EXPECT_TRUE(server_level.active) << what;
        EXPECT_STREQ(server_level.name, "hostbox") << what;
        // The good save holds the same map name and the same health, so this flag is what tells a
        // refused load from one that went through.
        EXPECT_FALSE(server_level.loadgame) << what;
        EXPECT_TRUE(Slot(0).active) << what;
        EXPECT_EQ(Player()->v->health, 100.0f) << what;
    }
};

TEST_F(SaveGame, SaveWritesTheHeaderTheStylesAndTheBlocks)
{
    server_level.time = 12.5;
    const std::string out = Local("save quick");
    EXPECT_EQ(out, "Saving game to " + GamePath("quick.sav") + "...\ndone.\n");
    const std::vector<std::string> lines = Lines(ReadGameFile("quick.sav"));
    // The header has 1 version line, 1 comment, 16 parameters, the skill, the map name, the time
    // and 64 light styles. That is 85 lines, index 0 to 84, so index 85 opens the first block.
    ASSERT_GT(lines.size(), 90u);
    EXPECT_EQ(lines[0], "5");
    EXPECT_EQ(lines[1], "Box_Room______________kills:__1/__2____");
    // Of the 16 parameters at index 2 to 17 just the first and the last are not zero, so a line
    // too many or too few among them would show.
    EXPECT_EQ(lines[2], "7.000000");
    for (int i = 3; i < 17; i++) EXPECT_EQ(lines[i], "0.000000") << i;
    EXPECT_EQ(lines[17], "16.000000");
    EXPECT_EQ(lines[18], "0");
    EXPECT_EQ(lines[19], "hostbox");
    EXPECT_EQ(lines[20], "12.500000");
    for (int i = 21; i < 85; i++) EXPECT_EQ(lines[i], "m") << i;
    EXPECT_EQ(lines[85], "{");
    // The globals block, then one block per edict; the world first.
    const std::string text = ReadGameFile("quick.sav");
    size_t blocks = 0;
    // A block opens with a brace alone on its line. Searching with the line feeds around it leaves
    // out braces that stand within a line of quoted text.
    for (size_t at = text.find("\n{\n"); at != std::string::npos; at = text.find("\n{\n", at + 1)) blocks++;
    EXPECT_EQ(blocks, static_cast<size_t>(server_level.num_edicts) + 1);
    EXPECT_THAT(text, HasSubstr("\"classname\" \"worldspawn\""));

    // A name with an extension is kept as it is.
    Local("save quick.dat");
    EXPECT_TRUE(GameFileExists("quick.dat"));
    EXPECT_FALSE(GameFileExists("quick.dat.sav"));
}

TEST_F(SaveGame, CommentHoldsTheTitleAndTheKills)
{
    struct Case {
        const char* title;
        int killed, total;
        const char* comment;
    };
    // The comment is 39 columns wide. The title starts at column 0 and the kills text is laid over
    // it from column 22: "kills:", two counts padded to three columns and a slash, 13 characters
    // in all, so it ends at column 34. Blanks, tabs and line feeds become underscores. In the long
    // title, columns 35 to 38 still show its "nine". Counts of four digits widen the kills text to
    // 15 characters and leave two columns after it.
    const Case cases[] = {
        {"Old Mill", 12, 40, "Old_Mill______________kills:_12/_40____"},
        {"Two\nLines\tand tab", 0, 3, "Two_Lines_and_tab_____kills:__0/__3____"},
        // The title fills all 39 columns; the kills text covers only its own.
        {"A title far longer than the thirty-nine columns", 1, 1, "A_title_far_longer_thakills:__1/__1nine"},
        {"", 1234, 5678, "______________________kills:1234/5678__"},
    };
    for (const Case& c : cases) {
        COM_CopyString(client_level.levelname, c.title);
        client_level.stats[STAT_MONSTERS] = c.killed;
        client_level.stats[STAT_TOTALMONSTERS] = c.total;
        // 39 columns and the terminating zero.
        char comment[40];
        Host_BuildSaveComment(comment);
        EXPECT_STREQ(comment, c.comment) << c.title;
    }
}

TEST_F(SaveGame, RefusalsWriteNoFile)
{
    struct Case {
        const char* line;
        const char* text;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"save one", "Can't save in intermission.\n", [] { client_level.intermission = 1; }},
        {"save one", "Can't save multiplayer games.\n", [] { server_session.maxclients = 4; }},
        {"save", "save <savename> : save a game\n", [] {}},
        {"save one two", "save <savename> : save a game\n", [] {}},
        {"save ../one", "Relative pathnames are not allowed.\n", [] {}},
        {"save a/../one", "Relative pathnames are not allowed.\n", [] {}},
        {"save /tmp/one", "Relative pathnames are not allowed.\n", [] {}},
        {"save one", "Can't savegame with a dead player\n", [this] { Player()->v->health = 0; }},
    };
    for (const Case& c : cases) {
        // An arrange step breaks at most one condition. The lines after the check put all three
        // back, so that the next case is refused for its own reason.
        c.arrange();
        EXPECT_EQ(Local(c.line), c.text) << c.line;
        client_level.intermission = 0;
        server_session.maxclients = 1;
        Player()->v->health = 100;
    }
    // A client may not save on the server. Nothing is printed to compare here, so the listing
    // below has to show that no file was made.
    FromClient(0, "save one");
    EXPECT_TRUE(Platform_ListDirectory(COM_GameDirectory, "*.sav").empty());
    // A name that climbs out of the game directory would not be found by the listing above, so the
    // places outside it are looked at directly.
    EXPECT_FALSE(tree_.exists("one.sav"));
    EXPECT_FALSE(tree_.exists("tmp/one.sav"));
    // This comes last because it ends the level that the cases above need.
    Local("disconnect");
    Host_ShutdownServer(false);
    EXPECT_EQ(Local("save one"), "Not playing a local game.\n");
}

// A fresh install holds only the data folder: the first save makes the game directory.
TEST_F(SaveGame, TheFirstSaveMakesTheGameDirectory)
{
    // Guards the remove_all below: nothing is deleted unless the game directory lies inside the
    // test's own tree.
    ASSERT_NE(std::string(COM_GameDirectory).find(tree_.path()), std::string::npos);
    std::filesystem::remove_all(COM_GameDirectory);
    EXPECT_THAT(Local("save first"), HasSubstr("done.\n"));
    EXPECT_THAT(ReadGameFile("first.sav"), StartsWith("5\n"));
    Local("load first");
    EXPECT_TRUE(server_level.loadgame);
}

TEST_F(SaveGame, LoadRestoresTheGameAndSavesItBackByteForByte)
{
    Edict* player = Player();
    // The values set from here on differ from those of a fresh spawn, health 42 instead of 100 for
    // one, so after the load they can only have come from the file.
    player->v->health = 42;
    player->v->origin[0] = 100;
    player->v->origin[1] = -50;
    GlobalWord("score").f = 9;
    Edict* first = Door(0);
    // After the first door is freed below, this door is the one that Door(0) finds, which is why
    // the checks after the load ask Door(0) for the 3.
    Door(1)->v->health = 3;
    // The number is kept because Door skips free edicts and could not find this one again.
    const int freed = NUM_FOR_EDICT(first);
    // The spawn links the doors; a load spawns the level afresh before it reads the blocks.
    ASSERT_NE(first->area.prev, nullptr);
    ED_Free(first);
    server_level.lightstyles[5] = PR_SetEngineString("azaz");
    server_level.time = 30;
    // As the physics would have: every edict in use sits in the world.
    for (int i = 1; i < server_level.num_edicts; i++)
        if (!EDICT_NUM(i)->free) SV_LinkEdict(EDICT_NUM(i), false);
    const int edicts = server_level.num_edicts;
    ASSERT_THAT(Local("save quick"), HasSubstr("done.\n"));
    const std::string saved = ReadGameFile("quick.sav");

    const std::string out = Local("load quick");
    EXPECT_THAT(out, StartsWith("Loading game from " + GamePath("quick.sav") + "...\n"));
    ASSERT_TRUE(server_level.active);
    EXPECT_TRUE(server_level.loadgame);
    // The loaded level stands still until the saved player is back; the join below ends the pause.
    EXPECT_TRUE(server_level.paused);
    EXPECT_EQ(server_level.time, 30.0);
    EXPECT_EQ(server_level.num_edicts, edicts);
    EXPECT_STREQ(PR_GetString(server_level.lightstyles[5]), "azaz");
    EXPECT_STREQ(PR_GetString(server_level.lightstyles[6]), "m");
    EXPECT_EQ(GlobalWord("score").f, 9.0f);
    EXPECT_EQ(Player()->v->health, 42.0f);
    EXPECT_EQ(Player()->v->origin[0], 100.0f);
    EXPECT_TRUE(EDICT_NUM(freed)->free);
    // The fresh spawn had linked this door into the world, so the load must also unlink an edict
    // that the file has as free. Otherwise an unused edict would stay in the area lists.
    EXPECT_EQ(EDICT_NUM(freed)->area.prev, nullptr);
    EXPECT_NE(Door(0)->area.prev, nullptr);
    EXPECT_EQ(Door(0)->v->health, 3.0f);
    EXPECT_EQ(Slot(0).spawn_parms[0], 7.0f);
    EXPECT_THAT(connects_, ElementsAre("local"));

    // The joining player keeps the saved edict: the game's connect and put are not run.
    RejoinAfterLoad();
    EXPECT_FALSE(server_level.paused);
    EXPECT_EQ(Global("connects"), 0.0f);
    EXPECT_EQ(Global("puts"), 0.0f);
    EXPECT_EQ(Player()->v->health, 42.0f);
    EXPECT_EQ(Slot(0).spawn_parms[0], 7.0f);

    // These go into the comment line, which is part of the comparison of the whole file, so they
    // must be the same as StartGame set for the first save.
    COM_CopyString(client_level.levelname, "Box Room");
    client_level.stats[STAT_MONSTERS] = 1;
    client_level.stats[STAT_TOTALMONSTERS] = 2;
    ASSERT_THAT(Local("save again"), HasSubstr("done.\n"));
    EXPECT_EQ(ReadGameFile("again.sav"), saved);
}

TEST_F(SaveGame, TextsWithBracesAndLineFeedsSurvive)
{
    // A brace inside a quoted value must not end the block, and a line feed inside one must not
    // break up its pair.
    Player()->v->netname = ED_NewString("a}b");
    Door(0)->v->message = PR_SetEngineString("first line\nsecond } line");
    ASSERT_THAT(Local("save quick"), HasSubstr("done.\n"));
    ASSERT_THAT(Local("load quick"), Not(HasSubstr("damaged")));
    ASSERT_TRUE(server_level.active);
    EXPECT_STREQ(PR_GetString(Player()->v->netname), "a}b");
    EXPECT_STREQ(PR_GetString(Door(0)->v->message), "first line\nsecond } line");
}

TEST_F(SaveGame, ATitleWithLineBreaksStillLoads)
{
    COM_CopyString(client_level.levelname, "Upper\nHall");
    ASSERT_THAT(Local("save quick"), HasSubstr("done.\n"));
    // A line feed left in the comment would push every later header line down by one, and "Hall"
    // would be read as the first parameter.
    EXPECT_EQ(Lines(ReadGameFile("quick.sav"))[1], "Upper_Hall____________kills:__1/__2____");
    // Line 2 is read whole: blanks and high bytes in an old comment do not shift the fields.
    std::vector<std::string> lines = Lines(ReadGameFile("quick.sav"));
    lines[1] = "Upper Hall \xe9\xe8 kills: 1/ 2";
    WriteGameFile("odd.sav", Join(lines));
    Local("load odd");
    EXPECT_TRUE(server_level.loadgame);
    EXPECT_STREQ(server_level.name, "hostbox");
}

TEST_F(SaveGame, DamagedFilesAreRefusedBeforeTheGameIsTouched)
{
    ASSERT_THAT(Local("save good"), HasSubstr("done.\n"));
    const std::vector<std::string> good = Lines(ReadGameFile("good.sav"));
    // Both helpers start from the good save: "with" replaces one line by its index, "first" keeps
    // the leading lines. That way the reason for a refusal is the one change the case makes.
    auto with = [&](size_t line, const std::string& text) {
        std::vector<std::string> lines = good;
        lines[line] = text;
        return Join(lines);
    };
    auto first = [&](size_t count) { return Join(std::vector<std::string>(good.begin(), good.begin() + count)); };
    const std::string whole = Join(good);
    const std::string header = first(85);
    struct Case {
        const char* what;
        // A std::string and not a pointer, since one case holds a zero byte. Its length is given
        // as 8, for "host", the zero and "box"; without the length the text would end after
        // "host".
        std::string text;
    };
    // The block cases are cut at "}\n". The first one after the header ends the globals and the
    // second ends the world, and the added 2 keeps the brace and its line feed. A file cut after
    // the second therefore has a whole globals block and a whole world block but nothing for edict
    // 1, the player.
    const Case cases[] = {
        {"empty file", ""},
        {"no version number", with(0, "five")},
        {"cut after line 10", first(10)},
        {"a parameter that is no number", with(7, "7.0x")},
        {"no skill", with(18, "")},
        {"map name of 100 characters", with(19, std::string(100, 'm'))},
        {"map name of 64 characters", with(19, std::string(64, 'm'))},
        {"empty map name", with(19, "")},
        {"map name outside the game", with(19, "../hostbox")},
        {"time that is no number", with(20, "soon")},
        {"cut in the light styles", first(50)},
        {"a light style longer than a client reads", with(30, std::string(MESSAGE_STRING_CHARACTERS + 1, 'a'))},
        {"light styles too long together for a joining player", [&] {
             std::vector<std::string> lines = good;
             // Index 21 to 84 are the 64 light styles. At 2,000 characters each they come to
             // 128,000.
             for (size_t line = 21; line < 85; ++line) lines[line] = std::string(2000, 'a');
             return Join(lines);
         }()},
        {"no blocks", header},
        {"only the globals", first(85) + whole.substr(header.size(), whole.find("}\n", header.size()) + 2 - header.size())},
        {"no block for the player's edict", whole.substr(0, whole.find("}\n", whole.find("}\n", header.size()) + 2) + 2)},
        {"a block without its brace", header + "\"a\" \"b\"\n}\n"},
        {"a block cut in the middle", whole.substr(0, whole.size() - 20)},
        {"a key without a value", header + "{\n\"time\"\n}\n"},
        {"a block of 40000 characters", header + "{\n\"a\" \"" + std::string(40000, 'x') + "\"\n}\n"},
        {"a zero byte in the header", with(19, std::string("host\0box", 8))},
    };
    for (const Case& c : cases) {
        WriteGameFile("bad.sav", c.text);
        EXPECT_THAT(Local("load bad"), HasSubstr("Savegame is damaged.\n")) << c.what;
        // The level is not restarted between cases, so damage done by any one load would show here
        // or in the cases that follow.
        ExpectGameUntouched(c.what);
    }

    // Another version gets a message of its own that names both numbers, and it too leaves the
    // level alone.
    WriteGameFile("bad.sav", with(0, "4"));
    EXPECT_THAT(Local("load bad"), HasSubstr("Savegame is version 4, not 5\n"));
    ExpectGameUntouched("version 4");
    EXPECT_THAT(Local("load nosuch"), HasSubstr("ERROR: couldn't open.\n"));
    EXPECT_EQ(Local("load ../good"), "Relative pathnames are not allowed.\n");
    EXPECT_EQ(Local("load"), "load <savename> : load a game\n");
    // The file is good and the name is right; the load is refused because it comes from a client
    // and not from the server's own console.
    FromClient(0, "load good");
    ExpectGameUntouched("load from a client");
    // Good as it stands.
    WriteGameFile("bad.sav", whole);
    // The same file name on the same level now loads, so the refusals above came from the contents
    // and not from the set-up.
    Local("load bad");
    EXPECT_TRUE(server_level.loadgame);
}

TEST_F(SaveGame, OutOfRangeNumbersLoadAndTooManyEdictsAreRefused)
{
    ASSERT_THAT(Local("save good"), HasSubstr("done.\n"));
    std::vector<std::string> lines = Lines(ReadGameFile("good.sav"));
    // Index 18 is the skill. The largest int is a well-formed number, so the file is taken and the
    // value is brought down to 3.
    lines[18] = "2147483647";
    std::string text = Join(lines);
    // Blocks: the globals, the world, then the player's edict.
    size_t player = 0;
    // Each round finds the next opening brace and steps 2 past it, over the brace and its line
    // feed. After three rounds the position is just inside the block of edict 1, so the inserted
    // pair becomes its first.
    for (int block = 0; block < 3; ++block) player = text.find("{\n", player) + 2;
    // A float ends at about 3.4e38, so -1e39 is beyond its range, though it is still written as a
    // number.
    text.insert(player, "\"flags\" \"-1e39\"\n");
    WriteGameFile("huge.sav", text);
    Local("load huge");
    ASSERT_TRUE(server_level.loadgame);
    EXPECT_EQ(Cvar_GetValue("skill"), 3);  // the largest skill there is
    RejoinAfterLoad();
    // Frames are run as well, since a bad number might do its harm only when the physics uses the
    // edicts.
    for (int i = 0; i < 3; ++i) SV_Physics();
    EXPECT_TRUE(server_level.active);

    const size_t header = text.find("{\n");
    // Keeps the header and the whole globals block, then adds 100,000 small blocks. Each of them
    // is well formed, so their number is the reason for the refusal.
    std::string crowd = text.substr(0, text.find("}\n", header) + 2);
    for (int i = 0; i < 100000; ++i) crowd += "{\n\"classname\" \"thing\"\n}\n";
    WriteGameFile("crowd.sav", crowd);
    EXPECT_THAT(Local("load crowd"), HasSubstr("Savegame is damaged.\n"));
}

TEST_F(SaveGame, ABadValueInAWellFormedBlockEndsTheHalfLoadedGameCleanly)
{
    ASSERT_THAT(Local("save good"), HasSubstr("done.\n"));
    std::string text = ReadGameFile("good.sav");
    const size_t door = text.find("\"touch\" \"door_touch\"");
    ASSERT_NE(door, std::string::npos);
    // The pair still has a key and a value, so the check of the file's form lets it pass. The
    // function name is looked up only when the edict is parsed, and by then the old level is gone.
    // This is why the load ends in an error here, where a damaged file is refused with the level
    // still running.
    text.replace(door, strlen("\"touch\" \"door_touch\""), "\"touch\" \"nosuchfunc\"");
    WriteGameFile("bad.sav", text);
    std::string error;
    {
        ConsoleCapture quiet;
        error = ErrorOf([] { Cmd_ExecuteLine("load bad", CMD_SOURCE_LOCAL); });
    }
    EXPECT_EQ(error, "Host_Error: ED_ParseEdict: parse error");
    EXPECT_FALSE(server_level.active);
}

TEST_F(SaveGame, AMissingMapLeavesNoLevel)
{
    ASSERT_THAT(Local("save good"), HasSubstr("done.\n"));
    std::vector<std::string> lines = Lines(ReadGameFile("good.sav"));
    // "gone" is a proper map name, so the file passes its checks and the old level is given up
    // before the map turns out to be missing. No level is left, and no client is told to connect.
    lines[19] = "gone";
    WriteGameFile("gone.sav", Join(lines));
    EXPECT_THAT(Local("load gone"), HasSubstr("Couldn't load map\n"));
    EXPECT_FALSE(server_level.active);
    EXPECT_TRUE(connects_.empty());
}

TEST_F(SaveGame, AFailedWriteKeepsTheOldSave)
{
    WriteGameFile("quick.sav", "the old save\n");
    // Writes beyond 1,000 bytes fail as on a full disk.
    struct rlimit saved_limit;
    getrlimit(RLIMIT_FSIZE, &saved_limit);
    struct rlimit small = saved_limit;
    // Just the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards.
    small.rlim_cur = 1000;
    // By default this signal ends the process when a write goes over the limit. Ignored, it lets
    // the write return an error that the save can report.
    auto saved_signal = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    const std::string out = Local("save quick");
    // The limit goes back before the signal's handler does, so there is no moment at which a long
    // write could end the test. Both are back before the checks, whose own output could be long.
    setrlimit(RLIMIT_FSIZE, &saved_limit);
    signal(SIGXFSZ, saved_signal);

    EXPECT_THAT(out, HasSubstr("ERROR: couldn't write " + GamePath("quick.sav") + ".\n"));
    EXPECT_THAT(out, Not(HasSubstr("done.")));
    EXPECT_EQ(ReadGameFile("quick.sav"), "the old save\n");
    // The wide pattern would also find a partly written file left under a similar name.
    EXPECT_THAT(Platform_ListDirectory(COM_GameDirectory, "*quick*"), ElementsAre("quick.sav"));

    // A folder that does not exist cannot take the file.
    EXPECT_THAT(Local("save nofolder/quick"), HasSubstr("ERROR: couldn't open.\n"));
}

TEST_F(SaveGame, ADedicatedServerSavesAndLoadsWithoutAClient)
{
    client_session.state = CL_STATE_DEDICATED;
    client_level.levelname[0] = 0;
    ASSERT_THAT(Local("save quick"), HasSubstr("done.\n"));
    // With no title, the 22 columns before the kills text are all underscores.
    EXPECT_EQ(Lines(ReadGameFile("quick.sav"))[1], "______________________kills:__1/__2____");
    Local("load quick");
    EXPECT_TRUE(server_level.loadgame);
    // There is no local client on a dedicated server, so the load must not start a connection for
    // one.
    EXPECT_TRUE(connects_.empty());
}

// The save holds one player, the one of slot 0; whoever else joins (another slot, before or
// after it, or slot 0 once its player has left) is a new player, put in by the game program.
TEST_F(SaveGame, OnlyTheSavedPlayersSlotTakesTheSavedPlayer)
{
    Player()->v->health = 42;
    // A new player gets 16 in this parameter, so 5 marks the saved one.
    Slot(0).spawn_parms[15] = 5;
    ASSERT_THAT(Local("save quick"), HasSubstr("done.\n"));
    client_session.state = CL_STATE_DEDICATED;
    // Set after the save, because a game with more than one slot refuses to save.
    SetMaxClients(2);
    Local("load quick");
    ASSERT_TRUE(server_level.loadgame);

    // A second player arrives and spawns before the restored one: it is a new player, and the
    // restore still waits for slot 0.
    AttachPlayers(1);
    // The first call filled slot 0, so this one takes slot 1, whose player is edict 2.
    AttachPlayers(1);
    ASSERT_TRUE(Slot(1).active);
    EXPECT_EQ(Slot(1).spawn_parms[15], 16.0f);
    FromClient(1, "spawn");
    EXPECT_EQ(Global("connects"), 1.0f);
    // Counted for slot 1 alone. When slot 0 spawns below, the count stays at 1, because its body
    // comes from the file.
    EXPECT_EQ(Global("puts"), 1.0f);
    EXPECT_EQ(EDICT_NUM(2)->v->health, 100.0f);
    EXPECT_TRUE(server_level.loadgame);

    FromClient(0, "spawn");
    FromClient(0, "begin");
    EXPECT_EQ(Global("puts"), 1.0f);
    EXPECT_EQ(Player()->v->health, 42.0f);
    EXPECT_EQ(Slot(0).spawn_parms[15], 5.0f);
    // The spawn of slot 0 uses up the restore. From here on a player who joins is put in by the
    // game program, in this slot too.
    EXPECT_FALSE(server_level.loadgame);

    // The restored player leaves; the one taking its slot does not inherit its body.
    server_current_client = &Slot(0);
    Host_RemoveClient(false);
    AttachPlayers(1);
    EXPECT_EQ(Slot(0).spawn_parms[15], 16.0f);
    FromClient(0, "spawn");
    EXPECT_EQ(Global("connects"), 2.0f);
    EXPECT_EQ(Global("puts"), 2.0f);
    EXPECT_EQ(Player()->v->health, 100.0f);
    EXPECT_STREQ(PR_GetString(Player()->v->netname), "P1");
}

// A long game changes level many times: each change returns the hunk to the level mark, so no
// run of loads, restarts or level changes may take more hunk or zone than the first one did.
TEST_F(SaveGame, LevelChangesAndLoadsKeepTheArenasSteady)
{
    ASSERT_THAT(Local("save quick"), HasSubstr("done.\n"));
    const int saved_level = Host_HunkLevel;
    // A level change frees the hunk down to this mark. Moving it up to the present low mark keeps
    // what the test has set up below it. The mark is a global, so the old value is put back at the
    // end.
    Host_HunkLevel = Hunk_GetLowMark();
    // Adds up the sizes of the zone's free blocks, those with tag 0. The blocks form a ring linked
    // by offsets, with blocklist as its head, so the walk is over when it comes back to the head's
    // offset.
    auto zone_free = [] {
        int total = 0;
        for (uint32_t at = Z_MainZone->blocklist.next; at != offsetof(MemoryZone, blocklist);) {
            const ZoneBlock* block = Z_BlockAt(Z_MainZone, at);
            if (!block->tag) total += block->size;
            at = block->next;
        }
        return total;
    };
    for (const char* line : {"load quick", "restart", "map hostbox", "changelevel hostbox"}) {
        Local(line);
        // Measured after one run of the command, since the first run may settle at another level
        // than the one before it. The 100 runs that follow must end at exactly these numbers.
        const int low = Hunk_GetLowMark(), high = Hunk_GetHighMark(), zone = zone_free();
        for (int i = 0; i < 100; ++i) Local(line);
        EXPECT_TRUE(server_level.active) << line;
        EXPECT_EQ(Hunk_GetLowMark(), low) << line;
        EXPECT_EQ(Hunk_GetHighMark(), high) << line;
        EXPECT_EQ(zone_free(), zone) << line;
    }
    Host_HunkLevel = saved_level;
}

}  // namespace

namespace {

// A program with a field and a saved global of every kind the blocks hold.
const std::string kRichProgram = std::string(kHostProgram) + R"(
.field string s_text
.field vector s_place
.field entity s_link
.field function s_act
.field field s_which
.field float s_amount
.global float g_amount save
.global string g_text save
.global entity g_link save
; Names that map keys rewrite or skip, and one longer than any map key.
.field float angle
.field float light
.field float light_lev
.field float _hidden
; Names whose next-to-last character is '_' that are no part of a vector.
.field float ammo_1
.field vector pos_a
.global float g_a_name_longer_than_sixty_three_characters_that_a_program_may_give save
)";

// Works like SaveGame but with kRichProgram in place of the plain program, so that a save has to
// carry many kinds of fields and globals.
class SaveRoundTrip : public SaveGame {
protected:
    void SetUp() override
    {
        // Calls the set-up of HostTest and not of SaveGame, which would start the game at once.
        // The new program has to be written and mounted before StartGame spawns the level.
        HostTest::SetUp();
        // With the parts of one vector field listed after it, as compilers list them.
        progbuild::Image image = progbuild::Parse(progbuild::Assemble(kRichProgram));
        // Stays at -1 if the field is not found, and the assert below then stops before the parts
        // are given wrong offsets.
        int place = -1;
        for (const ProgsDefinition& d : image.fielddefs)
            if (std::string(image.strings.data() + d.s_name) == "s_place") place = d.ofs;
        ASSERT_GE(place, 0);
        for (int k = 0; k < 3; k++) {
            const std::string part = std::string("s_place_") + "xyz"[k];
            // Taken before the insert: the old end of the string table is where the new name will
            // start. The insert copies one byte more than the name's length, for the terminating
            // zero.
            const int32_t name = static_cast<int32_t>(image.strings.size());
            image.strings.insert(image.strings.end(), part.c_str(), part.c_str() + part.size() + 1);
            // The parts share the vector's storage: with s_place at offset n, s_place_x is at n,
            // s_place_y at n + 1 and s_place_z at n + 2.
            image.fielddefs.push_back({ev_float, static_cast<uint16_t>(place + k), name});
        }
        WriteFile("progs.dat", progbuild::Serialize(image));
        Remount();
        StartGame();
    }
    // Every field of every edict and every saved global, strings by their text.
    std::vector<std::string> Snapshot()
    {
        std::vector<std::string> out;
        auto value = [](int type, const ProgsWord* w) {
            // The type also carries the save flag in one bit. It is masked off so that the
            // comparison and PR_TypeSize see the bare type.
            type &= ~DEF_SAVEGLOBAL;
            // A string's number may differ after a load although its text is the same, so the text
            // is compared.
            if (type == ev_string) return std::string("\"") + PR_PeekString(w->i) + "\"";
            std::string words;
            // The words are taken as integers, bit for bit. As floats, -0 and 0 would compare
            // equal and a lost sign would go unseen.
            for (int i = 0; i < PR_TypeSize(type); i++) words += std::to_string(w[i].i) + " ";
            return words;
        };
        for (int i = 0; i < progs->numglobaldefs; i++) {
            const ProgsDefinition& d = pr_globaldefs[i];
            const int type = d.type & ~DEF_SAVEGLOBAL;
            if ((d.type & DEF_SAVEGLOBAL) && (type == ev_string || type == ev_float || type == ev_entity))
                out.push_back(std::string("global ") + PR_PeekString(d.s_name) + " " + value(d.type, &pr_globals[d.ofs]));
        }
        out.push_back("edicts " + std::to_string(server_level.num_edicts));
        for (int n = 0; n < server_level.num_edicts; n++) {
            Edict* e = EDICT_NUM(n);
            if (e->free) {
                // A free edict is noted by its number alone. Its place must come back, but what
                // its fields still hold does not matter.
                out.push_back(std::to_string(n) + " free");
                continue;
            }
            for (int i = 1; i < progs->numfielddefs; i++) {
                const ProgsDefinition& d = pr_fielddefs[i];
                out.push_back(std::to_string(n) + "." + PR_PeekString(d.s_name) + " " +
                              value(d.type, reinterpret_cast<ProgsWord*>(e->v) + d.ofs));
            }
        }
        return out;
    }
    void ExpectRoundTrip(const std::string& what)
    {
        // As the physics would have: every edict in use sits in the world.
        for (int i = 1; i < server_level.num_edicts; i++)
            if (!EDICT_NUM(i)->free) SV_LinkEdict(EDICT_NUM(i), false);
        const std::vector<std::string> before = Snapshot();
        ASSERT_THAT(Local("save trip"), HasSubstr("done.\n")) << what;
        ASSERT_THAT(Local("load trip"), Not(HasSubstr("damaged"))) << what;
        ASSERT_TRUE(server_level.active) << what;
        const std::vector<std::string> after = Snapshot();
        // An assert, because the loop below reads both lists by the same index and must not run
        // past the shorter one.
        ASSERT_EQ(after.size(), before.size()) << what;
        for (size_t i = 0; i < after.size(); i++) EXPECT_EQ(after[i], before[i]) << what;
    }
};

// Every value below is one the file's digits and quoted texts hold exactly.
TEST_F(SaveRoundTrip, EveryGlobalAndFieldComesBack)
{
    // 0.015625 is 1/64 and needs exactly six decimals, 16777216 is 2 to the 24th, and 3.4028235e38
    // is the largest float. The -0 shows that the sign of a zero is kept.
    const float floats[] = {16777216.0f, -0.0f, 1e30f, 3.4028235e38f, -3.4028235e38f, 0.015625f, 8388607.5f,
                            2147483648.0f, 123456.5f};
    for (float v : floats) {
        Field(Player(), "s_amount")->f = v;
        GlobalWord("g_amount").f = v;
        ProgsWord* place = Field(Player(), "s_place");
        place[0].f = v;
        place[1].f = -v;
        place[2].f = 1;
        ExpectRoundTrip(std::to_string(v));
    }
    // These are texts a reader of quoted tokens could trip over: a backslash right before the
    // closing quote, a backslash and an n that are not a line feed, comment marks, braces, high
    // bytes and an empty text.
    const std::string texts[] = {"back\\slash", "lit\\n", "end\\", "line\nfeed\r\n", "a;b // c", "{x}", "a}",
                                 "\xe9\xff\x80", "", " lead", std::string(1023, 'q')};
    for (const std::string& t : texts) {
        Field(Player(), "s_text")->i = ED_NewString(t.c_str());
        GlobalWord("g_text").i = ED_NewString(t.c_str());
        ExpectRoundTrip(t.substr(0, 20));
    }

    // References to a freed edict and to the last one, functions, fields; free edicts at the end.
    Edict* thing = ED_Alloc();
    Edict* gone = ED_Alloc();
    Edict* last = ED_Alloc();
    Field(thing, "classname")->i = ED_NewString("thing");
    Field(last, "classname")->i = ED_NewString("last");
    // Frees the middle one of the three, so a free edict lies between two used ones and s_link of
    // "thing" points at it. The reference must come back with the same number.
    ED_Free(gone);
    Field(Player(), "s_link")->i = EDICT_TO_PROG(last);
    Field(thing, "s_link")->i = EDICT_TO_PROG(gone);
    GlobalWord("g_link").i = EDICT_TO_PROG(last);
    // A function value is the function's index in pr_functions, hence the pointer difference. A
    // field value, set below, is the field's offset.
    Field(Player(), "s_act")->i = static_cast<int>(ED_LookupFunction("myfunc") - pr_functions);
    Field(thing, "s_act")->i = static_cast<int>(ED_LookupFunction("door_touch") - pr_functions);
    Field(Player(), "s_which")->i = PR_FindFieldDef("health")->ofs;
    Field(thing, "s_which")->i = PR_FindFieldDef("s_place")->ofs;
    // One past the start of s_place is its y part, which has a definition of its own from SetUp.
    Field(last, "s_which")->i = PR_FindFieldDef("s_place")->ofs + 1;
    server_level.time = 3600.123456;
    // In a map, an "angle" key is turned into the angles vector and keys starting with '_' are
    // skipped. In a save they are plain fields. The angles are set to 10, 20 and 30 below, so an
    // "angle" of 90 that was treated as a map key would overwrite them and show.
    Field(thing, "angle")->f = 90;
    Field(thing, "light")->f = 200;
    Field(thing, "light_lev")->f = 5;
    Field(thing, "_hidden")->f = 7;
    Field(thing, "ammo_1")->f = 8;
    for (int i = 0; i < 3; i++) Field(thing, "pos_a")[i].f = 4.0f + i;
    for (int i = 0; i < 3; i++) thing->v->angles[i] = 10.0f * (i + 1);
    GlobalWord("g_a_name_longer_than_sixty_three_characters_that_a_program_may_give").f = 11;
    ExpectRoundTrip("references");
    // Six decimals hold this time completely, and reading them gives the same double as the
    // literal, so an exact comparison is right.
    EXPECT_EQ(server_level.time, 3600.123456);
    Edict* tail = ED_Alloc();
    ED_Free(tail);
    ExpectRoundTrip("a free edict last");
    // A vector's parts are held by its own pair.
    EXPECT_THAT(ReadGameFile("trip.sav"), HasSubstr("\"s_place\" "));
    EXPECT_THAT(ReadGameFile("trip.sav"), Not(HasSubstr("\"s_place_x\"")));
}

// No value can be written that the block readers take for the end of its block: the file loads
// and the pairs after it are read.
TEST_F(SaveRoundTrip, ATextStartingWithAClosingBraceKeepsTheFileReadable)
{
    for (const char* text : {"}", "}x"}) {
        Field(Player(), "s_text")->i = ED_NewString(text);
        Field(Player(), "s_amount")->f = 5;
        GlobalWord("g_text").i = ED_NewString(text);
        GlobalWord("g_amount").f = 6;
        ASSERT_THAT(Local("save trip"), HasSubstr("done.\n"));
        ASSERT_THAT(Local("load trip"), Not(HasSubstr("damaged"))) << text;
        ASSERT_TRUE(server_level.loadgame) << text;
        // The leading brace comes back as a square bracket and the rest is kept: "}" becomes "]"
        // and "}x" becomes "]x". Braces further in, as in "a}", are not changed.
        const std::string kept = std::string("]") + (text + 1);
        EXPECT_EQ(PR_GetString(Field(Player(), "s_text")->i), kept);
        EXPECT_EQ(PR_GetString(GlobalWord("g_text").i), kept);
        // The program declares s_amount after s_text, so this pair is lost if the text is taken
        // for the end of the block.
        EXPECT_EQ(Field(Player(), "s_amount")->f, 5.0f);
        EXPECT_EQ(GlobalWord("g_amount").f, 6.0f);
        RejoinAfterLoad();
    }
}

TEST_F(SaveRoundTrip, LightStylesParametersAndServerFlagsComeBack)
{
    // The level was reached with two flags set; a new game then cleared them.
    server_session.serverflags = 3;
    Host_ShutdownServer(false);
    StartGame();
    const float parms[] = {3.4028235e38f, -0.0f, 16777216.0f, 0.015625f};
    for (int i = 0; i < 4; i++) Slot(0).spawn_parms[i] = parms[i];
    // Values the file writes as "nan" and "-inf" come back as the blocks read them: 0.
    Slot(0).spawn_parms[4] = std::nanf("");
    Slot(0).spawn_parms[5] = -INFINITY;
    const std::string full(MESSAGE_STRING_CHARACTERS, 'z');  // the longest a client reads
    server_level.lightstyles[0] = ED_NewString(full.c_str());
    server_level.lightstyles[1] = ED_NewString("a b");
    server_level.lightstyles[63] = ED_NewString("mmnmmommommnonmmonqnmmo");
    ASSERT_THAT(Local("save trip"), HasSubstr("done.\n"));
    // Cleared together with a fresh game, so that the 3 checked below can only come from the file.
    server_session.serverflags = 0;
    Host_ShutdownServer(false);
    StartGame();

    ASSERT_THAT(Local("load trip"), Not(HasSubstr("damaged")));
    ASSERT_TRUE(server_level.loadgame);
    EXPECT_EQ(PR_GetString(server_level.lightstyles[0]), full);
    EXPECT_STREQ(PR_GetString(server_level.lightstyles[1]), "a b");
    EXPECT_STREQ(PR_GetString(server_level.lightstyles[63]), "mmnmmommommnonmmonqnmmo");
    EXPECT_STREQ(PR_GetString(server_level.lightstyles[2]), "m");
    // Compared by bytes, since -0 and 0 are equal as floats.
    for (int i = 0; i < 4; i++) EXPECT_EQ(memcmp(&Slot(0).spawn_parms[i], &parms[i], 4), 0) << i;
    EXPECT_EQ(Slot(0).spawn_parms[4], 0.0f);
    EXPECT_EQ(Slot(0).spawn_parms[5], 0.0f);
    EXPECT_EQ(GlobalWord("serverflags").f, 3.0f);
    // Restarting the loaded level keeps the flags it was saved with.
    RejoinAfterLoad();
    // A restart spawns the level anew, so a 3 put back in the program's global alone would be
    // lost. The load has to restore the flags that the next spawn starts from as well.
    Local("restart");
    EXPECT_EQ(GlobalWord("serverflags").f, 3.0f);
}

// A program without the save's own fields and globals skips them and keeps every other value.
TEST_F(SaveRoundTrip, AnotherProgramSkipsWhatItDoesNotHave)
{
    Field(Player(), "s_text")->i = ED_NewString("x");
    Field(Player(), "s_amount")->f = 5;
    Player()->v->health = 77;
    Player()->v->armorvalue = 12;
    GlobalWord("g_amount").f = 4;
    GlobalWord("score").f = 9;
    ASSERT_THAT(Local("save trip"), HasSubstr("done.\n"));
    // The save was made with the rich program; from here the plain one runs, which has none of the
    // s_ fields and g_ globals.
    WriteProgram(kHostProgram);
    Remount();
    const std::string out = Local("load trip");
    EXPECT_THAT(out, HasSubstr("'g_amount' is not a global\n"));
    ASSERT_TRUE(server_level.loadgame);
    // Pairs are matched by name, so what both programs have finds its place although the skipped
    // names stand between them in the file.
    EXPECT_EQ(Player()->v->health, 77.0f);
    EXPECT_EQ(Player()->v->armorvalue, 12.0f);
    EXPECT_EQ(GlobalWord("score").f, 9.0f);
}

}  // namespace
