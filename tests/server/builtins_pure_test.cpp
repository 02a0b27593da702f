// Builtins 0-78 without the world: math, text, printing, variables, commands and errors.
#include "tests/server/builtins_harness.h"

#include "core/protocol.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/sys.h"
#include "core/zone.h"
#include "client/client.h"
#include "platform/random.h"
#include "server/sv_main.h"
#include "tests/support/support.h"

#include <cmath>

namespace {

// Each function here wraps one builtin or a short run of them: it passes literals or globals as
// arguments and, where there is a result, copies RET into rs, rf or rv. A test writes the input
// globals first, runs the wrapper by name, then reads the result global. Globals are not reset
// between runs, so a result stays readable until another wrapper overwrites it.
const char* kPureProgram = R"(
.global float x
.global vector vx
.global float rf
.global string rs
.global vector rv
.global entity who
.func floattext_of
    CALL floattext, x
    STORE_S RET, rs
.end
.func vectortext_of
    CALL vectortext, vx
    STORE_S RET, rs
.end
.func nearestint_of
    CALL nearestint, x
    STORE_F RET, rf
.end
.func floor_of
    CALL floor, x
    STORE_F RET, rf
.end
.func ceil_of
    CALL ceil, x
    STORE_F RET, rf
.end
.func abs_of
    CALL abs, x
    STORE_F RET, rf
.end
.func vectoryaw_of
    CALL vectoryaw, vx
    STORE_F RET, rf
.end
.func vectorangles_of
    CALL vectorangles, vx
    STORE_V RET, rv
.end
.func normalize_of
    CALL normalize, vx
    STORE_V RET, rv
.end
.func vlen_of
    CALL vlen, vx
    STORE_F RET, rf
.end
.func random_of
    CALL random
    STORE_F RET, rf
.end
.func anglevectors_of
    CALL anglevectors, vx
.end
.func breaks
    CALL breakstatement
.end
.func printall_long
    CALL printall, "00000000001111111111222222222233333333334444444444", "00000000001111111111222222222233333333334444444444", "00000000001111111111222222222233333333334444444444", "00000000001111111111222222222233333333334444444444", "00000000001111111111222222222233333333334444444444", "00000000001111111111222222222233333333334444444444", "00000000001111111111222222222233333333334444444444", "00000000001111111111222222222233333333334444444444"
.end
.func prints
    CALL printall, "all ", "players\n"
    CALL printplayer, who, "to one", "\n"
    CALL centerprint, who, "centre"
    CALL printdeveloper, "dev only\n"
.end
.func raises_error
    CALL error, "bad ", "thing"
.end
.func raises_objerror
    CALL objerror, "bad object"
.end
.func removes_world
    CALL remove, world
.end
.func removes_who
    CALL remove, who
.end
.func cvar_of
    CALL cvar, rs
    STORE_F RET, rf
.end
.func sets_cvar_to
    CALL cvar_set, "sv_gravity", rs
.end
.func sets_cvar
    CALL cvar_set, "sv_gravity", "600"
.end
.func queues_echo
    CALL localcommand, "echo hi\n"
.end
.func turns
    CALL changeyaw
.end
.func traces_on
    CALL tracestart
    CALL tracestop
.end
.func calls_5
    CALL unimplemented5
.end
.func calls_60
    CALL unimplemented60
.end
.func anglemod_of
    CALL anglemod, x
    STORE_F RET, rf
.end
)";

// Loads the program above into the base fixture and adds shortcuts for setting x and vx.
// Expectations stay in the tests, so the helpers only move values in and out.
class BuiltinsPure : public BuiltinsTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first, because the program is loaded into the state it
        // prepares.
        BuiltinsTest::SetUp();
        LoadBody(kPureProgram);
    }
    std::string FloatText(float v)
    {
        SetF("x", v);
        Run("floattext_of");
        return Str("rs");
    }
    // Fits only wrappers that store their result in rf. One that ignores x, such as random_of, can
    // still be run through it with a dummy value.
    float Unary(const char* function, float v)
    {
        SetF("x", v);
        Run(function);
        return F("rf");
    }
    // A vector global takes three consecutive float slots, so the components are written from the
    // offset of vx onwards.
    void SetVec(float a, float b, float c)
    {
        float* v = &pr_globals[GlobalOfs("vx")].f;
        v[0] = a;
        v[1] = b;
        v[2] = c;
    }
};

TEST_F(BuiltinsPure, FloatTextTable)
{
    // Whole values print without a decimal point and others without trailing zeros. 1e10 and -3e9
    // lie outside the range of a 32-bit int, so they would come out wrong if the text were made
    // through one; 2147483520 is the largest float below 2^31.
    struct Case {
        float value;
        const char* text;
    } cases[] = {{3, "3"}, {0.25f, "0.25"}, {-1.5f, "-1.5"}, {2.5f, "2.5"}, {0, "0"},
                 {1e10f, "10000000000"}, {-3e9f, "-3000000000"}, {2147483520.0f, "2147483520"}};
    for (const Case& c : cases) EXPECT_EQ(FloatText(c.value), c.text) << c.value;
}

TEST_F(BuiltinsPure, VectorTextIsBoundedByTheTemporaryString)
{
    // Each component is printed with one decimal, padded to five characters. -2.25 is exactly
    // halfway and comes out as -2.2.
    SetVec(1, -2.25f, 300);
    Run("vectortext_of");
    EXPECT_EQ(Str("rs"), "'  1.0  -2.2 300.0'");
    // 3e38 has 39 digits before the point, so the components take 41, 42 and 41 characters. With
    // two spaces and two quotes that makes 128, one more than the 127 kept, so only the closing
    // quote is lost.
    SetVec(3e38f, -3e38f, 3e38f);
    Run("vectortext_of");
    EXPECT_EQ(Str("rs").size(), 127u);
}

TEST_F(BuiltinsPure, RoundingTable)
{
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. Floor and ceil are tried on
    // negative input because plain truncation would turn floor(-1.5) into -1.
    struct Case {
        const char* function;
        float in, out;
    } cases[] = {{"nearestint_of", 2.5f, 3},   {"nearestint_of", -2.5f, -3}, {"nearestint_of", 2.4f, 2},
                 {"floor_of", -1.5f, -2},      {"floor_of", 1.5f, 1},        {"ceil_of", -1.5f, -1},
                 {"ceil_of", 1.2f, 2},         {"abs_of", -4, 4},
                 // Whole values past 2^23 round to themselves, and the float just below a half
                 // rounds down: the half is added without rounding the sum to a float.
                 {"nearestint_of", 8388609, 8388609}, {"nearestint_of", -8388609, -8388609},
                 {"nearestint_of", 0.49999997f, 0}};
    for (const Case& c : cases) EXPECT_EQ(Unary(c.function, c.in), c.out) << c.function << " " << c.in;
    // The expected value is a multiple of 360/65536 degrees, about 0.0055: 65354 steps make
    // 359.0002, not exactly 359. The looser tolerance for 370 leaves room for the same step size,
    // as 1820 steps make 9.9976.
    EXPECT_NEAR(Unary("anglemod_of", -1), 359.0002f, 0.001f);
    EXPECT_NEAR(Unary("anglemod_of", 370), 10, 0.01f);
}

TEST_F(BuiltinsPure, YawAndAnglesTable)
{
    // Pitch and yaw are expected in the range 0 to 360. A vertical vector has no heading, so its
    // yaw is 0 and its pitch is 90 for up or 270 for down. {-1, 0, -1} points 45 degrees down,
    // which is written as 315.
    struct Case {
        float v[3];
        float yaw;
        float angles[3];
    } cases[] = {
        {{0, -1, 0}, 270, {0, 270, 0}}, {{0, 0, -5}, 0, {270, 0, 0}}, {{0, 0, 5}, 0, {90, 0, 0}},
        {{1, 1, 0}, 45, {0, 45, 0}},    {{-1, 0, -1}, 180, {315, 180, 0}},
    };
    for (const Case& c : cases) {
        SetVec(c.v[0], c.v[1], c.v[2]);
        Run("vectoryaw_of");
        EXPECT_FLOAT_EQ(F("rf"), c.yaw);
        Run("vectorangles_of");
        auto a = Vec("rv");
        for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(a[i], c.angles[i]) << c.v[0] << " " << c.v[1] << " " << c.v[2];
    }
}

// A whole result is an integer, and an integer zero has no sign: a program's IF tests the word,
// so a -0 result would take the branch.
TEST_F(BuiltinsPure, WholeResultsOfZeroArePositiveZero)
{
    // The sign bit is tested directly because -0 compares equal to 0, so EXPECT_EQ would not
    // notice the difference.
    EXPECT_FALSE(std::signbit(Unary("nearestint_of", -0.3f)));
    EXPECT_FALSE(std::signbit(Unary("nearestint_of", -0.0f)));
    EXPECT_FALSE(std::signbit(Unary("ceil_of", -0.5f)));
    EXPECT_FALSE(std::signbit(Unary("floor_of", -0.0f)));
    // A component of -0.001 against 1 is an angle of about -0.06 degrees, which becomes zero once
    // cut to a whole number and could keep its minus sign. The second and third rows try this for
    // yaw and for pitch.
    const float vectors[][3] = {{1, -0.0f, 0}, {1, -0.001f, 0}, {1, 0, -0.001f}, {-1, -0.0f, -0.0f}};
    for (const auto& v : vectors) {
        SetVec(v[0], v[1], v[2]);
        Run("vectoryaw_of");
        const float yaw = F("rf");
        Run("vectorangles_of");
        const auto angles = Vec("rv");
        // Roll is left out. A nonzero angle passes at once, since only zeros are checked for a
        // sign.
        for (float whole : {yaw, angles[0], angles[1]})
            EXPECT_TRUE(whole != 0 || !std::signbit(whole)) << v[0] << " " << v[1] << " " << v[2];
    }
}

TEST_F(BuiltinsPure, NormalizeLengthAndBasis)
{
    // A zero vector has no direction; it must come back as zero and not as the result of a
    // division by zero.
    SetVec(0, 0, 0);
    Run("normalize_of");
    EXPECT_EQ(Vec("rv"), (std::array<float, 3>{0, 0, 0}));
    SetVec(3, 4, 0);
    Run("normalize_of");
    EXPECT_FLOAT_EQ(Vec("rv")[0], 0.6f);
    EXPECT_FLOAT_EQ(Vec("rv")[1], 0.8f);
    Run("vlen_of");
    EXPECT_FLOAT_EQ(F("rf"), 5);
    // Squares past the float range still give the length normalize divides by.
    SetVec(3e19f, 4e19f, 0);
    Run("vlen_of");
    EXPECT_FLOAT_EQ(F("rf"), 5e19f);
    // The opposite end of the range: the squares, near 1e-49, are smaller than the smallest float
    // and would sum to 0 in single precision.
    SetVec(3e-25f, 0, 4e-25f);
    Run("vlen_of");
    EXPECT_FLOAT_EQ(F("rf"), 5e-25f);
    // The builtin returns nothing and writes its basis to the program's globals instead. A yaw of
    // 90 must turn forward from the x axis to the y axis.
    SetVec(0, 90, 0);
    Run("anglevectors_of");
    EXPECT_NEAR(pr_global_struct->v_forward[1], 1, 1e-5);
    EXPECT_NEAR(pr_global_struct->v_forward[0], 0, 1e-5);
}

TEST_F(BuiltinsPure, RandomIsInRangeAndFollowsTheSeed)
{
    // Seeding again with the same number must replay the same 200 values, so they are compared
    // exactly. Both ends of the range 0 to 1 are allowed.
    Platform_SeedRandom(1234);
    std::vector<float> first;
    for (int i = 0; i < 200; i++) {
        float r = Unary("random_of", 0);
        EXPECT_GE(r, 0);
        EXPECT_LE(r, 1);
        first.push_back(r);
    }
    Platform_SeedRandom(1234);
    for (int i = 0; i < 200; i++) EXPECT_EQ(Unary("random_of", 0), first[i]);
}

TEST_F(BuiltinsPure, JoinedTextIsCutAt255)
{
    ConsoleCapture console;
    Run("printall_long");
    std::string line(console.text());
    EXPECT_EQ(line.size(), 255u);
    // The start of the text is intact, so the cut falls at the end of the joined arguments.
    EXPECT_EQ(line.substr(0, 50), "00000000001111111111222222222233333333334444444444");
}

TEST_F(BuiltinsPure, PrintsTakeTheLocalPathInSinglePlayer)
{
    SetI("who", EDICT_TO_PROG(EDICT_NUM(1)));
    ConsoleCapture console;
    Run("prints");
    EXPECT_TRUE(console.contains("all players\n"));
    EXPECT_TRUE(console.contains("to one\n"));
    EXPECT_FALSE(console.contains("dev only"));
    // The text went straight to the console, so neither client's message buffer may hold a copy.
    EXPECT_EQ(Client(1)->message.cursize, 0);
    EXPECT_EQ(Client(2)->message.cursize, 0);
}

TEST_F(BuiltinsPure, PrintsSendMessagesInDeathmatchAndOnADedicatedServer)
{
    // The first pass takes the message path through UseMessagePath, the second by marking the
    // server as dedicated.
    for (int dedicated = 0; dedicated < 2; dedicated++) {
        UseMessagePath(!dedicated);
        if (dedicated) {
            System_Dedicated = true;
            client_session.state = 0;
        }
        // Both buffers are emptied, or the second pass would read what the first one left behind.
        for (int n = 1; n <= 2; n++) SZ_Reset(&Client(n)->message);
        // With client 2 as the target, client 1 must receive the broadcast and nothing more, which
        // its AtEnd check proves.
        SetI("who", EDICT_TO_PROG(EDICT_NUM(2)));
        ConsoleCapture console;
        Run("prints");
        EXPECT_FALSE(console.contains("all players"));
        MessageReader one(Client(1)->message);
        EXPECT_EQ(one.Byte(), svc_print);
        EXPECT_EQ(one.String(), "all players\n");
        EXPECT_TRUE(one.AtEnd());
        MessageReader two(Client(2)->message);
        EXPECT_EQ(two.Byte(), svc_print);
        EXPECT_EQ(two.String(), "all players\n");
        EXPECT_EQ(two.Byte(), svc_print);
        EXPECT_EQ(two.String(), "to one\n");
        EXPECT_EQ(two.Byte(), svc_centerprint);
        EXPECT_EQ(two.String(), "centre");
        EXPECT_TRUE(two.AtEnd());
    }
}

TEST_F(BuiltinsPure, PrintsToANonClientOnlyComplain)
{
    UseMessagePath(true);
    // A newly allocated edict is not one of the client slots, so printplayer and centerprint must
    // refuse it.
    Edict* e = ED_Alloc();
    SetI("who", EDICT_TO_PROG(e));
    ConsoleCapture console;
    Run("prints");
    // The line appears twice because centerprint complains with the same words as printplayer.
    EXPECT_NE(console.text().find("tried to sprint to a non-client\ntried to sprint to a non-client\n"), std::string::npos);
    // From here on developer printing is enabled, so the line hidden in the single-player test
    // must show up.
    DeveloperScope dev;
    console.clear();
    Run("prints");
    EXPECT_TRUE(console.contains("dev only\n"));
}

TEST_F(BuiltinsPure, ErrorsPrintTheFunctionAndTextThenStopTheProgram)
{
    Edict* e = ED_Alloc();
    // objerror frees the edict in self, so self must be one the test can afford to lose. The plain
    // error, run first, must leave it alone.
    pr_global_struct->self = EDICT_TO_PROG(e);
    {
        ConsoleCapture console;
        // ErrorOf hands back the text of the error that ended the run, or an empty string when
        // there was none, as the last case below relies on.
        EXPECT_EQ(ErrorOf([&] { Run("raises_error"); }), "Host_Error: Program error");
        EXPECT_TRUE(console.contains("======SERVER ERROR in raises_error:\nbad thing\n"));
        EXPECT_FALSE(e->free);
    }
    {
        ConsoleCapture console;
        EXPECT_EQ(ErrorOf([&] { Run("raises_objerror"); }), "Host_Error: Program error");
        EXPECT_TRUE(console.contains("======OBJECT ERROR in raises_objerror:\nbad object\n"));
        EXPECT_TRUE(e->free);
    }
    {
        ConsoleCapture console;
        EXPECT_EQ(ErrorOf([&] { Run("removes_world"); }), "Host_Error: Program error");
        EXPECT_TRUE(console.contains("Tries to remove world!\n"));
        EXPECT_TRUE(console.contains("======SERVER ERROR in removes_world:"));
        EXPECT_FALSE(EDICT_NUM(0)->free);
    }
    // An edict past the edict count is no world: it is only freed, and the engine goes on.
    SetI("who", EDICT_TO_PROG(EDICT_NUM(100)));
    EXPECT_EQ(ErrorOf([&] { Run("removes_who"); }), "");
    EXPECT_TRUE(EDICT_NUM(100)->free);
}

TEST_F(BuiltinsPure, UnimplementedRowsStopTheProgram)
{
    for (const char* f : {"calls_5", "calls_60"}) {
        ConsoleCapture console;
        EXPECT_EQ(ErrorOf([&] { Run(f); }), "Host_Error: Program error") << f;
        EXPECT_TRUE(console.contains("unimplemented builtin\n")) << f;
    }
    // Row 0 has no program form (a first statement of 0 is an ordinary function).
    ConsoleCapture console;
    EXPECT_EQ(ErrorOf([] { pr_builtins[0](); }), "Host_Error: Program error");
    EXPECT_TRUE(console.contains("unimplemented builtin\n"));
}

TEST_F(BuiltinsPure, VariablesAndCommands)
{
    // The variable is registered only if it is not known yet, so the test works either way.
    if (!Cvar_Lookup("sv_gravity")) Cvar_RegisterVariable(&sv_gravity);
    Cvar_Set("sv_gravity", "800");
    SetI("rs", PR_SetEngineString("sv_gravity"));
    Run("cvar_of");
    EXPECT_EQ(F("rf"), 800);
    // An unknown name reads as 0 and raises no error.
    SetI("rs", PR_SetEngineString("no_such_variable"));
    Run("cvar_of");
    EXPECT_EQ(F("rf"), 0);
    Run("sets_cvar");
    EXPECT_EQ(sv_gravity.value, 600);
    // A text larger than the whole zone (a program's string, a text file's buffer) stops the
    // program and leaves the variable as it was.
    static const std::string huge(ZONE_DEFAULT_SIZE * 2, '7');
    SetI("rs", PR_SetEngineString(huge.c_str()));
    {
        ConsoleCapture console;
        EXPECT_EQ(ErrorOf([this] { Run("sets_cvar_to"); }), "Host_Error: Program error");
        EXPECT_TRUE(console.contains("PF_cvar_set: out of memory"));
    }
    EXPECT_STREQ(sv_gravity.string, "600");
    // An ordinary value must still be accepted after the failed one.
    SetI("rs", PR_SetEngineString("700"));
    Run("sets_cvar_to");
    EXPECT_EQ(sv_gravity.value, 700);
    // sv_gravity is a global that outlives this test, so it is put back to the value set at the
    // start.
    Cvar_Set("sv_gravity", "800");

    ConsoleCapture console;
    // localcommand only queues its text. Nothing is printed until the command buffer is executed,
    // and echo then adds a space after each word, hence "hi " before the newline.
    Run("queues_echo");
    EXPECT_FALSE(console.contains("hi"));
    Cbuf_ExecutePending();
    EXPECT_TRUE(console.contains("hi \n"));

    Run("traces_on");
    EXPECT_FALSE(pr_trace);
}

TEST_F(BuiltinsPure, ChangeYawTakesTheShortWayWithinTheSpeed)
{
    Edict* e = ED_Alloc();
    pr_global_struct->self = EDICT_TO_PROG(e);
    struct Case {
        // The turn goes the shorter way round and is capped by the speed. From 350 to 10 is +20,
        // capped to 15, giving 365, which wraps to 5. From 0 to 270 is -90, capped to -30, giving
        // 330. From 10 to 20 the speed of 45 is more than needed, and the turn stops at 20 without
        // overshooting.
        float yaw, ideal, speed, result;
    } cases[] = {{350, 10, 15, 5}, {10, 350, 15, 355}, {10, 20, 45, 20}, {90, 90, 10, 90}, {0, 270, 30, 330}};
    for (const Case& c : cases) {
        e->v->angles[1] = c.yaw;
        e->v->ideal_yaw = c.ideal;
        e->v->yaw_speed = c.speed;
        Run("turns");
        EXPECT_NEAR(e->v->angles[1], c.result, 0.01) << c.yaw << " -> " << c.ideal;
    }
}

TEST_F(BuiltinsPure, BreakPrints)
{
    ConsoleCapture console;
    Run("breaks");
    // Compared as a whole, so any extra output would fail the test too.
    EXPECT_EQ(console.text(), "break statement\n");
}

}  // namespace
