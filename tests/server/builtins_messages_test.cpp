// Builtins that write messages: precaching, sounds, raw writes to each destination, statics,
// light styles, level changes, client commands, HUD pictures, effects and temporary entities.
#include "tests/server/builtins_harness.h"

#include "client/client.h"
#include "core/protocol.h"
#include "core/cmd.h"
#include "core/sys.h"
#include "tests/support/support.h"

#include <deque>

namespace {

const char* kMessageProgram = R"(
.global string a
.global string b
.global float n1
.global float n2
.global float n3
.global float n4
.global vector v1
.global vector v2
.global vector v3
.global entity who
.global string rs
.func precache_sound_of
    CALL precache_sound, a
    STORE_S RET, rs
.end
.func precache_sound2_of
    CALL precache_sound2, a
.end
.func precache_model_of
    CALL precache_model, a
.end
.func precache_file_of
    CALL precache_file, a
    STORE_S RET, rs
.end
.func sound_of
    CALL sound, who, n1, a, n2, n3
.end
.func writes
    CALL WriteByte, n1, #200
    CALL WriteChar, n1, #-5
    CALL WriteShort, n1, #-300
    CALL WriteLong, n1, #70000
    CALL WriteCoord, n1, #1.5
    CALL WriteAngle, n1, #90
    CALL WriteString, n1, "hi"
    CALL WriteEntity, n1, who
.end
.func write_long
    CALL WriteLong, n1, #1
.end
.func makestatic_of
    CALL makestatic, who
.end
.func ambientsound_of
    CALL ambientsound, v1, a, n2, n3
.end
.func lightstyle_of
    CALL lightstyle, n1, a
.end
.func changelevel_of
    CALL changelevel, a
.end
.func sendcommand_of
    CALL sendcommand, who, a
.end
.func sendrexec_of
    CALL sendrexec, who, a
.end
.func getspawnparms_of
    CALL getspawnparms, who
.end
.func prints_to
    CALL printplayer, who, a
    CALL centerprint, who, a
.end
.func write_string_of
    CALL WriteString, n1, a
.end
.func pictures
    CALL showpicture, a, b, n1, n2, n3
    CALL movepicture, a, n1, n2, n4
    CALL changepicture, a, b
    CALL hidepicture, a
.end
.func pictures_to
    CALL showpictureto, a, b, n1, n2, n3, who
    CALL movepictureto, a, n1, n2, n4, who
    CALL changepictureto, a, b, who
    CALL hidepictureto, a, who
.end
.func hidepictureto_of
    CALL hidepictureto, a, who
.end
.func effectmessage_of
    CALL effectmessage, v1, v2, #0, #1, #2, #3, #4, #250
.end
.func tempentity_of
    CALL tempentity, n1, v1, v2, v3, a, n4
.end
.func tempentity_bytes
    CALL tempentity, n1, v1, n2, n3, n4, n4
.end
.func particle_of
    CALL particle, v1, v2, n1, n2
.end
.func drawline_of
    CALL drawline, v1, v2, v3
.end
)";

std::string changelevel_args;
int changelevel_runs = 0;
void RecordChangelevel()
{
    changelevel_runs++;
    changelevel_args = Cmd_Argument(1);
}

class BuiltinsMessages : public BuiltinsTest {
protected:
    void SetUp() override
    {
        BuiltinsTest::SetUp();
        LoadBody(kMessageProgram);
        server_level.sound_precache[0] = "";
        server_level.model_precache[0] = "";
    }
    void SetS(const char* global, const std::string& text)
    {
        texts_.push_back(text);
        SetI(global, PR_NewZoneString(texts_.back().c_str()));
    }
    void SetV(const char* global, float x, float y, float z)
    {
        float* v = &pr_globals[GlobalOfs(global)].f;
        v[0] = x;
        v[1] = y;
        v[2] = z;
    }
    void Who(int n) { SetI("who", EDICT_TO_PROG(EDICT_NUM(n))); }
    // The console text of a program error the function raises.
    std::string ProgramError(const char* function)
    {
        ConsoleCapture console;
        EXPECT_EQ(ErrorOf([&] { Run(function); }), "Host_Error: Program error") << function;
        return console.text();
    }
    void FillDatagram(int bytes)
    {
        SZ_Reset(&Datagram());
        SZ_GetSpace(&Datagram(), bytes);
    }
    std::deque<std::string> texts_;
};

TEST_F(BuiltinsMessages, PrecacheOnlyWhileLoadingAndOncePerName)
{
    // Names no client takes (one past every message buffer ended the engine at the next join).
    for (int length : {MAX_PRECACHE_NAME + 1, MAX_CLIENT_MESSAGE + 10}) {
        SetS("a", std::string(static_cast<size_t>(length), 's'));
        EXPECT_TRUE(Contains(ProgramError("precache_sound_of"),
                             "PF_Precache_*: name of " + std::to_string(length) + " characters is too long"));
    }
    for (const char* bad : {"../x.wav", "/x.wav", "c:x.wav", "misc/../../x.wav"}) {
        SetS("a", bad);
        EXPECT_TRUE(Contains(ProgramError("precache_sound_of"), std::string("PF_Precache_*: bad name ") + bad)) << bad;
    }
    EXPECT_EQ(server_level.sound_precache[1], nullptr);
    SetS("a", "misc/a.wav");
    Run("precache_sound_of");
    Run("precache_sound2_of");
    EXPECT_EQ(Str("rs"), "misc/a.wav");
    EXPECT_STREQ(server_level.sound_precache[1], "misc/a.wav");
    EXPECT_EQ(server_level.sound_precache[2], nullptr);
    for (int i = 2; i < MAX_SOUNDS; i++) {
        SetS("a", "s" + std::to_string(i));
        Run("precache_sound_of");
    }
    SetS("a", "one too many");
    EXPECT_TRUE(Contains(ProgramError("precache_sound_of"), "PF_precache_sound: overflow"));
    for (const char* bad : {"", " lead", "\tx"}) {
        SetS("a", bad);
        EXPECT_TRUE(Contains(ProgramError("precache_sound_of"), "Bad string")) << bad;
    }
    Activate();
    SetS("a", "misc/a.wav");
    EXPECT_TRUE(Contains(ProgramError("precache_sound_of"), "PF_Precache_*: Precache can only be done in spawn functions"));
    SetS("a", "anything");
    Run("precache_file_of");
    EXPECT_EQ(Str("rs"), "anything");
}

// A joining player gets both lists in one message: names that together would leave no room for
// the rest of it fill a list as surely as its last entry does. 219 of the longest names (255
// bytes each in the message) fit, the 220th does not, nor then a model of that length; a listed name is
// still found.
TEST_F(BuiltinsMessages, PrecacheNamesTogetherFitAJoiningPlayersMessage)
{
    auto name = [](int i) {
        std::string n = std::to_string(i) + "/";
        return n + std::string(static_cast<size_t>(MAX_PRECACHE_NAME) - n.size(), 's');
    };
    for (int i = 1; i <= 219; i++) {
        SetS("a", name(i));
        ASSERT_EQ(ErrorOf([&] { Run("precache_sound_of"); }), "") << i;
    }
    SetS("a", name(220));
    EXPECT_TRUE(Contains(ProgramError("precache_sound_of"), "PF_precache_sound: overflow"));
    EXPECT_EQ(server_level.sound_precache[220], nullptr);
    SetS("a", name(221));
    EXPECT_TRUE(Contains(ProgramError("precache_model_of"), "PF_precache_model: overflow"));
    SetS("a", name(7));
    EXPECT_EQ(ErrorOf([&] { Run("precache_sound_of"); }), "");
}

// The lists outlive the call: a name in a formed text, or in a zone string the program frees,
// stays what it was when the engine's buffer is used again.
TEST_F(BuiltinsMessages, PrecacheListsKeepNamesTheEngineBuffersReuse)
{
    SetI("a", PF_SetTempString("misc/temp.wav"));
    Run("precache_sound_of");
    PF_SetTempString("misc/next.wav");
    SetS("a", "misc/zone.wav");
    Run("precache_sound_of");
    ASSERT_TRUE(PR_FreeZoneString(I("a")));
    for (int i = 0; i < 4; i++) SetS("b", "misc/over.wav");  // into the freed block
    EXPECT_STREQ(server_level.sound_precache[1], "misc/temp.wav");
    EXPECT_STREQ(server_level.sound_precache[2], "misc/zone.wav");
    SetI("a", PF_SetTempString("misc/temp.wav"));
    Run("precache_sound_of");  // already listed
    EXPECT_EQ(server_level.sound_precache[3], nullptr);
}

TEST_F(BuiltinsMessages, SoundWrapsChannelAndVolumeOnTheMessagePath)
{
    UseMessagePath(true);
    server_level.sound_precache[1] = "misc/a.wav";
    SetS("a", "misc/a.wav");
    Who(2);
    SetF("n1", 9);
    SetF("n2", 2.0f);
    SetF("n3", 1);
    Run("sound_of");
    MessageReader m(Datagram());
    EXPECT_EQ(m.Byte(), svc_sound);
    EXPECT_EQ(m.Byte(), 1);  // volume only
    EXPECT_EQ(m.Byte(), 254);
    EXPECT_EQ(m.Short(), 2 * 8 + 1);
    EXPECT_EQ(m.Byte(), 1);

    for (float attenuation : {5.0f, -1.0f}) {
        SetF("n3", attenuation);
        EXPECT_TRUE(Contains(ProgramError("sound_of"), "SV_StartSound: attenuation = ")) << attenuation;
    }
    SetF("n3", 1);
    SetF("n1", -3);
    EXPECT_TRUE(Contains(ProgramError("sound_of"), "SV_StartSound: channel = -3"));
    SetF("n1", 1);
    SetF("n2", -0.5f);
    EXPECT_TRUE(Contains(ProgramError("sound_of"), "SV_StartSound: volume = -127"));

    // A dedicated server with neither deathmatch nor coop still sends.
    UseMessagePath(false);
    System_Dedicated = true;
    client_session.state = CL_STATE_DEDICATED;
    SZ_Reset(&Datagram());
    SetF("n2", 1);
    Run("sound_of");
    EXPECT_EQ(MessageReader(Datagram()).Byte(), svc_sound);
}

TEST_F(BuiltinsMessages, SoundOnTheLocalPath)
{
    server_level.sound_precache[1] = "misc/a.wav";
    Who(1);
    SetF("n1", 1);
    SetF("n2", 1);
    SetF("n3", 5);
    SetS("a", "misc/a.wav");
    EXPECT_TRUE(Contains(ProgramError("sound_of"), "S_StartSound: attenuation = "));
    SetF("n3", 1);
    ConsoleCapture console;
    SetS("a", "misc/none.wav");
    Run("sound_of");
    EXPECT_TRUE(console.contains("S_StartSound: misc/none.wav not precacheed\n"));
    SetS("a", "misc/a.wav");
    Run("sound_of");
    EXPECT_EQ(Datagram().cursize, 0);
    // What only the message refuses plays here: a negative channel (-1 takes any of the
    // entity's channels) and a negative volume (silence) go on to the sound code.
    for (auto [channel, volume] : {std::pair{-1.0f, 1.0f}, {-3.0f, 1.0f}, {1.0f, -0.5f}}) {
        SetF("n1", channel);
        SetF("n2", volume);
        Run("sound_of");
        EXPECT_EQ(Datagram().cursize, 0) << channel << " " << volume;
    }
}

// An edict past the edict count has no number a sound can carry: the program is stopped, on
// either path, and the engine goes on.
TEST_F(BuiltinsMessages, SoundOnAnEdictPastTheCountStopsTheProgram)
{
    server_level.sound_precache[1] = "misc/a.wav";
    SetS("a", "misc/a.wav");
    SetF("n1", 1);
    SetF("n2", 1);
    SetF("n3", 1);
    SetI("who", EDICT_TO_PROG(EDICT_NUM(100)));
    for (bool message_path : {false, true}) {
        UseMessagePath(message_path);
        EXPECT_TRUE(Contains(ProgramError("sound_of"), "bad entity reference")) << message_path;
    }
    EXPECT_EQ(Datagram().cursize, 0);
}

TEST_F(BuiltinsMessages, RawWritesToEachDestination)
{
    Who(2);
    pr_global_struct->msg_entity = EDICT_TO_PROG(EDICT_NUM(1));
    SizeBuf* buffers[4] = {&Datagram(), &Client(1)->message, &server_level.reliable_datagram, &server_level.signon};
    for (int dest = 0; dest < 4; dest++) {
        SetF("n1", static_cast<float>(dest));
        Run("writes");
        MessageReader m(*buffers[dest]);
        EXPECT_EQ(m.Byte(), 200) << dest;
        EXPECT_EQ(m.Char(), -5);
        EXPECT_EQ(m.Short(), -300);
        EXPECT_EQ(m.Long(), 70000);
        EXPECT_EQ(m.Short(), 12);
        EXPECT_EQ(m.Byte(), 64);
        EXPECT_EQ(m.String(), "hi");
        EXPECT_EQ(m.Short(), 2);
        EXPECT_TRUE(m.AtEnd());
    }
    pr_global_struct->msg_entity = 0;
    SetF("n1", 1);
    EXPECT_TRUE(Contains(ProgramError("writes"), "WriteDest: not a client"));
    for (float dest : {4.0f, 7.0f, -1.0f}) {
        SetF("n1", dest);
        EXPECT_TRUE(Contains(ProgramError("writes"), "WriteDest: bad destination")) << dest;
    }
}

TEST_F(BuiltinsMessages, FullBuffersAreNeverFatal)
{
    SetF("n1", 0);
    for (int i = 0; i < 2100; i++) Run("write_long");  // 8,400 bytes into an 8,000-byte datagram
    EXPECT_TRUE(Datagram().overflowed);
    EXPECT_LE(Datagram().cursize, MAX_DATAGRAM);
    // The rest of that frame's writes go too, but the next frame's datagram takes them again.
    SV_ResetDatagram();
    Run("write_long");
    EXPECT_FALSE(Datagram().overflowed);
    EXPECT_EQ(Datagram().cursize, 4);
    SetF("n1", 2);
    for (int i = 0; i < 2000; i++) Run("write_long");
    EXPECT_TRUE(Contains(ProgramError("write_long"), "WriteDest: buffer full"));
    EXPECT_EQ(server_level.reliable_datagram.cursize, MAX_DATAGRAM);
}

TEST_F(BuiltinsMessages, StaticsGoToTheSignOnAndFreeTheEdict)
{
    server_level.model_precache[1] = "progs/s.mdl";
    server_level.sound_precache[1] = "ambience/wind.wav";
    Edict* e = ED_Alloc();
    e->v->model = PR_SetEngineString("progs/s.mdl");
    e->v->frame = 2;
    e->v->skin = 1;
    e->v->origin[0] = 8;
    e->v->origin[1] = 16;
    e->v->origin[2] = -8;
    e->v->angles[1] = 90;
    SetI("who", EDICT_TO_PROG(e));
    Run("makestatic_of");
    EXPECT_TRUE(e->free);
    MessageReader m(server_level.signon);
    EXPECT_EQ(m.Byte(), svc_spawnstatic);
    EXPECT_EQ(m.Byte(), 1);
    EXPECT_EQ(m.Byte(), 2);
    EXPECT_EQ(m.Byte(), 0);
    EXPECT_EQ(m.Byte(), 1);
    int expected[6] = {64, 0, 128, 64, -64, 0};  // coordinate, angle for x, y, z
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(m.Short(), expected[2 * i]);
        EXPECT_EQ(m.Byte(), expected[2 * i + 1]);
    }
    EXPECT_TRUE(m.AtEnd());

    SZ_Reset(&server_level.signon);
    SetV("v1", 1, 2, 3);
    SetF("n2", 0.5f);
    SetF("n3", 2);
    ConsoleCapture console;
    SetS("a", "ambience/none.wav");
    Run("ambientsound_of");
    EXPECT_TRUE(console.contains("no precache: ambience/none.wav\n"));
    EXPECT_EQ(server_level.signon.cursize, 0);
    SetS("a", "ambience/wind.wav");
    Run("ambientsound_of");
    MessageReader s(server_level.signon);
    EXPECT_EQ(s.Byte(), svc_spawnstaticsound);
    EXPECT_EQ(s.Coords(), (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(s.Byte(), 1);
    EXPECT_EQ(s.Byte(), 127);
    EXPECT_EQ(s.Byte(), 128);
    EXPECT_TRUE(s.AtEnd());
    // The strongest falloff a sound takes stays the strongest, not none at all.
    SZ_Reset(&server_level.signon);
    SetF("n3", 4);
    Run("ambientsound_of");
    EXPECT_EQ(server_level.signon.data[server_level.signon.cursize - 1], 255);
}

TEST_F(BuiltinsMessages, LightStylesAreCheckedAndSentWhileActive)
{
    SetS("a", "az");
    SetF("n1", 3);
    Run("lightstyle_of");  // still loading: stored only
    EXPECT_EQ(PR_GetString(server_level.lightstyles[3]), std::string("az"));
    EXPECT_EQ(Client(1)->message.cursize, 0);
    Activate();
    Client(2)->active = 0;  // spawned but leaving: still told
    Run("lightstyle_of");
    for (int n = 1; n <= 2; n++) {
        MessageReader m(Client(n)->message);
        EXPECT_EQ(m.Byte(), svc_lightstyle);
        EXPECT_EQ(m.Byte(), 3);
        EXPECT_EQ(m.String(), "az");
    }
    DeveloperScope dev;
    for (float style : {64.0f, -1.0f, 1e9f}) {
        SZ_Reset(&Client(1)->message);
        ConsoleCapture console;
        SetF("n1", style);
        Run("lightstyle_of");
        EXPECT_TRUE(console.contains("PF_lightstyle: bad style")) << style;
        EXPECT_EQ(Client(1)->message.cursize, 0);
    }
    // A client reads no longer string whole, and a player joining is sent every style.
    SetF("n1", 3);
    for (int length : {MESSAGE_STRING_CHARACTERS + 1, MAX_CLIENT_MESSAGE + 10}) {
        SZ_Reset(&Client(1)->message);
        ConsoleCapture console;
        SetS("a", std::string(static_cast<size_t>(length), 'a'));
        Run("lightstyle_of");
        EXPECT_TRUE(console.contains("PF_lightstyle: style text of " + std::to_string(length) + " characters is too long"));
        EXPECT_EQ(PR_GetString(server_level.lightstyles[3]), std::string("az"));
        EXPECT_EQ(Client(1)->message.cursize, 0);
    }
    SetS("a", std::string(MESSAGE_STRING_CHARACTERS, 'a'));
    Run("lightstyle_of");
    EXPECT_EQ(MessageReader(Client(1)->message).data.size(), 2u + MESSAGE_STRING_CHARACTERS + 1);

    // Every style goes to a joining player in one message: the styles together stay within
    // what leaves room there for the rest of the join. 27 styles of 2,000 characters (each 3
    // bytes more in the message) do; a 28th does not, and the style keeps its text.
    SetS("a", std::string(2000, 'k'));
    for (int style = 0; style < 28; style++) {
        ConsoleCapture console;
        SetF("n1", static_cast<float>(style));
        Run("lightstyle_of");
        EXPECT_EQ(console.contains("in all are too long for a joining player"), style == 27) << style;
    }
    EXPECT_EQ(strlen(PR_GetString(server_level.lightstyles[26])), 2000u);
    EXPECT_EQ(server_level.lightstyles[27], 0);
}

// A style outlives the call (clients joining later and saves read it): a formed text used
// again, or a zone string the program frees, leaves the style as it was set.
TEST_F(BuiltinsMessages, LightStylesKeepTextsTheEngineBuffersReuse)
{
    SetF("n1", 3);
    SetI("a", PF_SetTempString("abc"));
    Run("lightstyle_of");
    PF_SetTempString("zzz");
    EXPECT_EQ(PR_PeekString(server_level.lightstyles[3]), std::string("abc"));
    SetS("a", "mmm");
    Run("lightstyle_of");
    ASSERT_TRUE(PR_FreeZoneString(I("a")));
    std::string text;
    EXPECT_EQ(ErrorOf([&] { text = PR_GetString(server_level.lightstyles[3]); }), "");
    EXPECT_EQ(text, "mmm");
    // Set from a formed text every frame of a long game, the style holds one copy at a time.
    for (int i = 0; i < 30000; i++) {
        SetI("a", PF_SetTempString("abcdefghijklmnop"));
        Run("lightstyle_of");
    }
    EXPECT_EQ(PR_PeekString(server_level.lightstyles[3]), std::string("abcdefghijklmnop"));
}

TEST_F(BuiltinsMessages, ChangeLevelQueuesOneQuotedCommand)
{
    if (!Cmd_IsCommand("changelevel")) Cmd_AddCommand("changelevel", RecordChangelevel);
    Cbuf_ExecutePending();
    changelevel_runs = 0;
    DeveloperScope dev;
    ConsoleCapture console;
    for (const char* bad : {"e1m2;quit", "e1m2\nquit", "e1\"m2", "e1m2\rquit"}) {
        SetS("a", bad);
        Run("changelevel_of");
    }
    Cbuf_ExecutePending();
    EXPECT_EQ(changelevel_runs, 0);
    EXPECT_EQ(server_session.changelevel_issued, 0);
    EXPECT_TRUE(console.contains("PF_changelevel: refused map name"));
    SetS("a", "e1m2");
    Run("changelevel_of");
    SetS("a", "e1m3");
    Run("changelevel_of");
    Cbuf_ExecutePending();
    EXPECT_EQ(changelevel_runs, 1);
    EXPECT_EQ(changelevel_args, "e1m2");
    EXPECT_EQ(server_session.changelevel_issued, 1);
}

TEST_F(BuiltinsMessages, CommandsAndParametersOfOneClient)
{
    SetS("a", "bf\n");
    Who(2);
    Run("sendcommand_of");
    Run("sendrexec_of");
    MessageReader m(Client(2)->message);
    EXPECT_EQ(m.Byte(), svc_stufftext);
    EXPECT_EQ(m.String(), "bf\n");
    EXPECT_EQ(m.Byte(), svc_rexec);
    EXPECT_EQ(m.String(), "bf\n");
    EXPECT_EQ(Client(1)->message.cursize, 0);
    EXPECT_EQ(server_current_client, nullptr);

    for (int i = 0; i < NUM_SPAWN_PARMS; i++) Client(2)->spawn_parms[i] = static_cast<float>(i * 10);
    Run("getspawnparms_of");
    EXPECT_EQ(pr_global_struct->parm1, 0);
    EXPECT_EQ(pr_global_struct->parm16, 150);

    SetI("who", EDICT_TO_PROG(ED_Alloc()));
    EXPECT_TRUE(Contains(ProgramError("sendcommand_of"), "Parm 0 not a client"));
    EXPECT_TRUE(Contains(ProgramError("sendrexec_of"), "Parm 0 not a client"));
    EXPECT_TRUE(Contains(ProgramError("getspawnparms_of"), "Entity is not a client"));
}

// A slot no player has taken since the server started has no message buffer, and no single
// message may be longer than a player's whole buffer: neither ends the engine.
TEST_F(BuiltinsMessages, MessagesToOnePlayerNeverOutgrowTheSlot)
{
    UseMessagePath(true);
    Activate();
    memset(static_cast<void*>(Client(2)), 0, sizeof(ClientSlot));  // as a server start leaves it
    Client(2)->spawned = 1;  // a light style goes to spawned slots too
    SetS("a", "text");
    SetS("b", "gfx/pic");
    SetF("n1", 1);
    Who(2);
    pr_global_struct->msg_entity = EDICT_TO_PROG(EDICT_NUM(2));
    for (const char* f : {"prints_to", "sendcommand_of", "sendrexec_of", "writes", "pictures_to", "lightstyle_of"})
        EXPECT_EQ(ErrorOf([&] { Run(f); }), "") << f;
    EXPECT_EQ(Client(2)->message.cursize, 0);

    // A text longer than the buffer (a whole text file can be one string) overflows the player
    // when written raw; a picture name that long is one no client reads, and is not sent.
    SetS("a", std::string(MAX_CLIENT_MESSAGE + 10, 'x'));
    Who(1);
    pr_global_struct->msg_entity = EDICT_TO_PROG(EDICT_NUM(1));
    for (const char* f : {"write_string_of", "pictures_to"}) {
        SZ_Reset(&Client(1)->message);
        Client(1)->message.overflowed = 0;
        EXPECT_EQ(ErrorOf([&] { Run(f); }), "") << f;
        EXPECT_EQ(Client(1)->message.overflowed, !strcmp(f, "write_string_of")) << f;
        EXPECT_EQ(Client(1)->message.cursize, 0) << f;
    }
}

TEST_F(BuiltinsMessages, PictureMessagesWithAnchors)
{
    SetS("a", "name");
    SetS("b", "gfx/pic");
    SetF("n1", 10);
    SetF("n2", 20);
    SetF("n3", 4);
    SetF("n4", 7);
    Who(1);
    Run("pictures");
    Run("pictures_to");
    for (SizeBuf* b : {&Datagram(), &Client(1)->message}) {
        MessageReader m(*b);
        EXPECT_EQ(m.Byte(), svc_anchoredlmp);
        EXPECT_EQ(m.Byte(), 4);
        EXPECT_EQ(m.String(), "name");
        EXPECT_EQ(m.String(), "gfx/pic");
        EXPECT_EQ(m.Short(), 8010);
        EXPECT_EQ(m.Short(), 8020);
        EXPECT_EQ(m.Byte(), svc_movelmp);
        EXPECT_EQ(m.String(), "name");
        EXPECT_EQ(m.Byte(), 7);
        EXPECT_EQ(m.Short(), 10);
        EXPECT_EQ(m.Short(), 8020);
        EXPECT_EQ(m.Byte(), svc_updatelmp);
        EXPECT_EQ(m.String(), "name");
        EXPECT_EQ(m.String(), "gfx/pic");
        EXPECT_EQ(m.Byte(), svc_hidelmp);
        EXPECT_EQ(m.String(), "name");
        EXPECT_TRUE(m.AtEnd());
    }
    // A position past the int range saturates; its shift goes round in the 16 bits sent.
    struct Anchor {
        float anchor, x_given;
        int x, y;
    } anchors[] = {{5, 10, 8010, 20}, {6, 10, 8010, 20}, {8, 10, 10, 8020}, {1, 10, 10, 20},
                   {4, 1e30f, static_cast<int16_t>((INT32_MAX + 8000LL) & 0xFFFF), 8020}};
    for (const Anchor& a : anchors) {
        SZ_Reset(&Datagram());
        SetF("n3", a.anchor);
        SetF("n1", a.x_given);
        Run("pictures");
        MessageReader m(Datagram());
        m.Byte();
        m.Byte();
        m.String();
        m.String();
        EXPECT_EQ(m.Short(), a.x) << a.anchor;
        EXPECT_EQ(m.Short(), a.y) << a.anchor;
    }
    SetI("who", 0);
    EXPECT_TRUE(Contains(ProgramError("hidepictureto_of"), "WriteDest: not a client"));
}

// A client reads a text up to its reader's length whole; a longer one would leave its rest to
// be read as the next messages, and the client would drop the game: it is not sent at all.
TEST_F(BuiltinsMessages, TextsLongerThanAClientReadsAreNotSent)
{
    Who(1);
    SetF("n1", 48);
    const std::string longer(MESSAGE_STRING_CHARACTERS + 1, 'n');
    struct Case {
        const char* function;
        std::string a, b;
        int first;  // the first message sent, -1 for none
    } cases[] = {
        {"pictures", longer, "gfx/pic", -1},
        {"pictures_to", longer, "gfx/pic", -1},
        {"tempentity_of", longer, "", -1},
        {"pictures", "name", longer, svc_movelmp},  // hide and move send no picture
        {"pictures_to", "name", longer, svc_movelmp},
    };
    DeveloperScope dev;
    for (const Case& c : cases) {
        SetS("a", c.a);
        SetS("b", c.b);
        SZ_Reset(&Datagram());
        SZ_Reset(&Client(1)->message);
        ConsoleCapture console;
        Run(c.function);
        MessageReader m(Datagram().cursize ? Datagram() : Client(1)->message);
        EXPECT_EQ(m.Byte(), c.first) << c.function << " " << c.a.size();
        EXPECT_TRUE(console.contains(" of 2048 characters is too long")) << c.function;
    }
    // The longest text a client takes goes out, and the engine's own reader takes it with the
    // message after it.
    SetS("a", std::string(MESSAGE_STRING_CHARACTERS, 'n'));
    SetS("b", "gfx/pic");
    SZ_Reset(&Client(1)->message);
    Run("pictures_to");
    SizeBuf saved = net_message;
    net_message = Client(1)->message;
    Message_StartReading();
    EXPECT_EQ(Message_ReadByte(), svc_anchoredlmp);
    Message_ReadByte();
    EXPECT_EQ(strlen(Message_ReadString()), static_cast<size_t>(MESSAGE_STRING_CHARACTERS));
    EXPECT_STREQ(Message_ReadString(), "gfx/pic");
    net_message = saved;
}

TEST_F(BuiltinsMessages, PictureAndEffectMessagesDoNotFitAFullDatagram)
{
    SetS("a", std::string(40, 'n'));
    SetS("b", std::string(40, 'p'));
    Who(1);
    FillDatagram(7980);  // below the effect limit, but the message is longer than what is left
    Run("pictures");
    EXPECT_EQ(Datagram().cursize, 7980);
    FillDatagram(7990);
    SZ_Reset(&Client(1)->message);
    Run("pictures_to");
    EXPECT_EQ(Client(1)->message.cursize, 0);
    Run("effectmessage_of");
    SetF("n1", 52);
    Run("tempentity_of");
    EXPECT_EQ(Datagram().cursize, 7990);
    FillDatagram(7980);  // 20 bytes left: the 22-byte cloud does not fit
    Run("tempentity_of");
    EXPECT_EQ(Datagram().cursize, 7980);
    FillDatagram(7970);
    Run("tempentity_of");
    EXPECT_EQ(Datagram().cursize, 7970 + 22);
}

TEST_F(BuiltinsMessages, EffectMessage)
{
    SetV("v1", 1, 2, 3);
    SetV("v2", -4, 5, 6);
    Run("effectmessage_of");
    MessageReader m(Datagram());
    EXPECT_EQ(m.Byte(), svc_temp_entity);
    EXPECT_EQ(m.Byte(), 49);
    EXPECT_EQ(m.Byte(), 1);
    EXPECT_EQ(m.Coords(), (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(m.Coords(), (std::array<float, 3>{-4, 5, 6}));
    for (int b : {1, 2, 3, 4, 250}) EXPECT_EQ(m.Byte(), b);
    EXPECT_TRUE(m.AtEnd());
}

TEST_F(BuiltinsMessages, TemporaryEntityPayloads)
{
    SetV("v1", 1, 2, 3);
    SetV("v2", 4, 5, 6);
    SetV("v3", 7, 8, 9);
    SetS("a", "progs/beam.mdl");
    SetF("n4", 33);
    pr_global_struct->self = EDICT_TO_PROG(EDICT_NUM(2));
    const std::array<float, 3> a{1, 2, 3}, b{4, 5, 6}, c{7, 8, 9};
    for (int kind : {0, 1, 2, 3, 4, 7, 8, 10, 11, 16, 19, 20, 21, 22, 50, 51}) {
        SZ_Reset(&Datagram());
        SetF("n1", static_cast<float>(kind));
        Run("tempentity_of");
        MessageReader m(Datagram());
        EXPECT_EQ(m.Byte(), svc_temp_entity);
        EXPECT_EQ(m.Byte(), kind);
        EXPECT_EQ(m.Coords(), a);
        EXPECT_TRUE(m.AtEnd()) << kind;
    }
    for (int kind : {5, 6, 9, 13, 47}) {
        SZ_Reset(&Datagram());
        SetF("n1", static_cast<float>(kind));
        Run("tempentity_of");
        MessageReader m(Datagram());
        m.Byte();
        EXPECT_EQ(m.Byte(), kind);
        EXPECT_EQ(m.Short(), 2);  // the owner the client reads
        EXPECT_EQ(m.Coords(), a);
        EXPECT_EQ(m.Coords(), b);
        EXPECT_TRUE(m.AtEnd()) << kind;
    }
    for (int kind : {17, 46}) {
        SZ_Reset(&Datagram());
        SetF("n1", static_cast<float>(kind));
        Run("tempentity_of");
        MessageReader m(Datagram());
        m.Byte();
        m.Byte();
        EXPECT_EQ(m.Coords(), a);
        EXPECT_EQ(m.Coords(), b);
        EXPECT_EQ(m.Coords(), c);
        EXPECT_TRUE(m.AtEnd()) << kind;
    }
    {
        SZ_Reset(&Datagram());
        SetF("n1", 48);
        SetI("v3", 0);
        pr_globals[GlobalOfs("v3")].f = 3;
        Run("tempentity_of");
        MessageReader m(Datagram());
        m.Byte();
        EXPECT_EQ(m.Byte(), 48);
        EXPECT_EQ(m.Short(), 2);
        EXPECT_EQ(m.Coords(), a);
        EXPECT_EQ(m.Coords(), b);
        EXPECT_EQ(m.Byte(), 3);
        EXPECT_EQ(m.String(), "progs/beam.mdl");
        EXPECT_TRUE(m.AtEnd());
    }
    {
        SZ_Reset(&Datagram());
        SetF("n1", 52);
        SetV("v3", 7, 8, 9);
        SetI("a", 0);
        // Arguments 4 and 5 are the bytes; argument 4 is the string slot here, so use floats.
        pr_globals[OFS_PARM(4)].f = 0;
        Run("tempentity_of");
        MessageReader m(Datagram());
        m.Byte();
        EXPECT_EQ(m.Byte(), 52);
        EXPECT_EQ(m.Coords(), a);
        EXPECT_EQ(m.Coords(), b);
        EXPECT_EQ(m.Coords(), c);
        EXPECT_EQ(m.Byte(), 0);
        EXPECT_EQ(m.Byte(), 33);
        EXPECT_TRUE(m.AtEnd());
    }
    for (int kind : {12, 14}) {
        SZ_Reset(&Datagram());
        SetF("n1", static_cast<float>(kind));
        SetF("n2", 7);
        SetF("n3", 300);
        Run("tempentity_bytes");
        MessageReader m(Datagram());
        m.Byte();
        m.Byte();
        EXPECT_EQ(m.Coords(), a);
        if (kind == 12) {
            EXPECT_EQ(m.Byte(), 7);
            EXPECT_EQ(m.Byte(), 300 & 255);
        }
        EXPECT_EQ(m.AtEnd(), kind == 12) << kind;
    }
    SZ_Reset(&Datagram());
    ConsoleCapture console;
    SetF("n1", 99);
    Run("tempentity_of");
    EXPECT_TRUE(console.contains("Unimplemented Builtin handling\n"));
    EXPECT_EQ(Datagram().cursize, 0);
}

TEST_F(BuiltinsMessages, ParticlesAndLinesFollowTheGameKind)
{
    SetV("v1", 1, 2, 3);
    SetF("n1", 73);
    SetF("n2", 20);
    Run("particle_of");
    Run("drawline_of");
    EXPECT_EQ(Datagram().cursize, 0);  // local client
    UseMessagePath(true);
    Run("particle_of");
    Run("drawline_of");
    MessageReader m(Datagram());
    EXPECT_EQ(m.Byte(), svc_particle);
    EXPECT_EQ(m.Coords(), (std::array<float, 3>{1, 2, 3}));
}

}  // namespace
