/*
 * Gives builtin tests a small running server: two client slots with empty message buffers, empty
 * datagrams and a loaded program. SetUp saves the engine settings it is about to change and points
 * the server session at the slots, LoadBody then assembles a program and ties each slot to its
 * edict, and TearDown puts the settings back. The slots and saved values live in file-level
 * variables, so one test runs at a time. LoadBody has to follow SetUp, which clears the edict
 * pointers.
 */
#include "tests/server/builtins_harness.h"

#include "client/client.h"
#include "host/host.h"
#include "core/sys.h"
#include "tests/support/support.h"

#include <cstring>

// The numbers are given explicitly because they have gaps, for example from 32 to 34 and from 60
// to 67. The text ends with a line feed, so the body LoadBody appends starts on its own line.
const char* const kBuiltinDeclarations = R"(
.builtin anglevectors 1
.builtin setorigin 2
.builtin setmodel 3
.builtin setsize 4
.builtin unimplemented5 5
.builtin breakstatement 6
.builtin random 7
.builtin sound 8
.builtin normalize 9
.builtin error 10
.builtin objerror 11
.builtin vlen 12
.builtin vectoryaw 13
.builtin spawn 14
.builtin remove 15
.builtin traceline 16
.builtin findvisibleplayer 17
.builtin find 18
.builtin precache_sound 19
.builtin precache_model 20
.builtin sendcommand 21
.builtin findinradius 22
.builtin printall 23
.builtin printplayer 24
.builtin printdeveloper 25
.builtin floattext 26
.builtin vectortext 27
.builtin printedicts 28
.builtin tracestart 29
.builtin tracestop 30
.builtin printedict 31
.builtin walkmove 32
.builtin droptofloor 34
.builtin lightstyle 35
.builtin nearestint 36
.builtin floor 37
.builtin ceil 38
.builtin checkbottom 40
.builtin pointcontents 41
.builtin abs 43
.builtin aim 44
.builtin cvar 45
.builtin localcommand 46
.builtin nextentity 47
.builtin particle 48
.builtin changeyaw 49
.builtin vectorangles 51
.builtin WriteByte 52
.builtin WriteChar 53
.builtin WriteShort 54
.builtin WriteLong 55
.builtin WriteCoord 56
.builtin WriteAngle 57
.builtin WriteString 58
.builtin WriteEntity 59
.builtin unimplemented60 60
.builtin movetogoal 67
.builtin precache_file 68
.builtin makestatic 69
.builtin changelevel 70
.builtin cvar_set 72
.builtin centerprint 73
.builtin ambientsound 74
.builtin precache_model2 75
.builtin precache_sound2 76
.builtin precache_file2 77
.builtin getspawnparms 78
.builtin strzone 79
.builtin strunzone 80
.builtin strlen 81
.builtin strcat 82
.builtin substring 83
.builtin stof 84
.builtin stov 85
.builtin fopen 86
.builtin fclose 87
.builtin fgets 88
.builtin fputs 89
.builtin randomvec 90
.builtin entitycount 91
.builtin strprefix 92
.builtin sscanf 93
.builtin verticaltext 94
.builtin setindexedglobal 95
.builtin sendrexec 96
.builtin cvar_string 97
.builtin unimplemented98 98
.builtin checkextension 99
.builtin cansee 100
.builtin selfcansee 101
.builtin anglemod 102
.builtin radiusdamage 103
.builtin showpicture 104
.builtin hidepicture 105
.builtin movepicture 106
.builtin changepicture 107
.builtin showpictureto 108
.builtin hidepictureto 109
.builtin movepictureto 110
.builtin changepictureto 111
.builtin sectionvalue 112
.builtin effectmessage 113
.builtin loadtextfile 114
.builtin findinfile 115
.builtin tempentity 116
.builtin drawline 117
.builtin setmenuslot 118
.builtin unimplemented119 119
)";

namespace {
ClientSlot test_clients[2];
bool saved_dedicated;
float saved_deathmatch, saved_coop;
int saved_client_state;
}  // namespace

// Takes the edict number, 1 or 2; edict 0 is the world and has no slot.
ClientSlot* BuiltinsTest::Client(int n) { return &test_clients[n - 1]; }

void BuiltinsTest::SetUp()
{
    ProgsTest::SetUp();
    // Saved before UseMessagePath at the end of SetUp overwrites them.
    saved_dedicated = System_Dedicated;
    saved_deathmatch = deathmatch.value;
    saved_coop = coop.value;
    saved_client_state = client_session.state;
    // Rebuilding both buffers drops bytes and overflow marks left by an earlier test.
    server_level.datagram = SizeBuf{0, 0, server_level.datagram_buf, MAX_DATAGRAM, 0};
    server_level.reliable_datagram = SizeBuf{0, 0, server_level.reliable_datagram_buf, MAX_DATAGRAM, 0};
    for (ClientSlot& c : test_clients) {
        // Clears the whole slot, its message bytes and spawn parameters included, so it must come
        // before the fields set below it.
        memset(static_cast<void*>(&c), 0, sizeof(c));
        c.active = 1;
        c.spawned = 1;
        c.message = SizeBuf{1, 0, c.msgbuf, MAX_CLIENT_MESSAGE, 0};
    }
    server_session.clients = test_clients;
    server_session.maxclients = 2;
    server_session.maxclientslimit = 2;
    server_session.changelevel_issued = 0;
    // No client's command is being run, whatever an earlier test left it pointing at.
    server_current_client = nullptr;
    UseMessagePath(false);
}

void BuiltinsTest::TearDown()
{
    System_Dedicated = saved_dedicated;
    deathmatch.value = saved_deathmatch;
    coop.value = saved_coop;
    client_session.state = saved_client_state;
    // The session must not keep pointing at the test slots once the test is over.
    server_session.clients = nullptr;
    server_session.maxclients = 1;
    ProgsTest::TearDown();
}

// Just deathmatch differs between the two paths; the rest is set alike so that nothing else
// selects one. A test that wants a dedicated server sets System_Dedicated after this call, which
// clears it.
void BuiltinsTest::UseMessagePath(bool on)
{
    System_Dedicated = false;
    client_session.state = CL_STATE_DISCONNECTED;
    client_session.demorecording = 0;
    deathmatch.value = on ? 1.0f : 0.0f;
    coop.value = 0;
}

void BuiltinsTest::LoadBody(const std::string& body)
{
    try {
        Load(std::string(kBuiltinDeclarations) + body);
    } catch (const progbuild::Error& e) {
        // FAIL leaves LoadBody but not its caller, so after an assembly error the test goes on
        // with no edicts tied to the slots.
        FAIL() << e.text;
    }
    server_level.num_edicts = 3;  // the world and both client slots
    // Repeated on every load, so the slots point at the edicts of the program just loaded: edict 1
    // goes to test_clients[0] and edict 2 to test_clients[1].
    for (int n = 1; n <= 2; n++) test_clients[n - 1].edict = EDICT_NUM(n);
}

std::string BuiltinsTest::Str(const char* global) const { return PR_GetString(I(global)); }

std::array<float, 3> BuiltinsTest::Vec(const char* global) const
{
    // A vector global is three floats in a row, starting at its own offset.
    const float* v = &pr_globals[GlobalOfs(global)].f;
    return {v[0], v[1], v[2]};
}

int BuiltinsTest::EntNum(const char* global) const { return PR_EdictNumber(I(global)); }
