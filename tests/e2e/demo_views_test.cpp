// The demo game as a player sees it: screenshots of the built engine, in a 320 x 240 window
// on SDL's offscreen driver, against golden images (tests/support/gl.h says how to remake
// them). Every run steps the game by host_framerate, so what moves stands where it stood last
// time; only the water's ripples and the sky's layers follow the wall clock.
#include "tests/e2e/e2e.h"
#include "tests/net/net_fixture.h"
#include "tests/support/gl.h"

namespace {

const std::vector<std::string> kSmall = {"-width", "320", "-height", "240"};

std::vector<std::string> Plus(std::vector<std::string> list, const std::vector<std::string>& more)
{
    list.insert(list.end(), more.begin(), more.end());
    return list;
}

// The GL renderer and version the engine reported, for the golden's record.
std::string GlStamp(const std::string& log)
{
    std::string stamp;
    for (const char* key : {"GL_RENDERER: ", "GL_VERSION: "}) {
        const size_t at = log.find(std::string("\n") + key);
        if (at == std::string::npos) continue;
        stamp += log.substr(at + 1, log.find('\n', at + 1) - at);
    }
    return stamp;
}

std::string ShotPath(int number)
{
    char name[64];
    snprintf(name, sizeof name, "marvolen/shots/marvolen_%03d.tga", number);
    return name;
}

gen::RgbImage Shot(const GameTree& base, int number)
{
    gen::RgbImage image;
    std::string error;
    EXPECT_TRUE(gen::Tga_ReadRgbFile(base.game(ShotPath(number)), &image, &error)) << error;
    return image;
}

// The rows from `top` to `bottom` (not included).
gen::RgbImage Rows(const gen::RgbImage& image, int top, int bottom)
{
    gen::RgbImage part;
    if (top < 0 || bottom > image.height || top >= bottom) return part;
    part.width = image.width;
    part.height = bottom - top;
    part.rgb.assign(image.rgb.begin() + static_cast<std::ptrdiff_t>(top) * image.width * 3,
                    image.rgb.begin() + static_cast<std::ptrdiff_t>(bottom) * image.width * 3);
    return part;
}

// The status bar's 48 rows at the foot of the screen, and the view above them.
constexpr int kBarTop = 240 - 48;
gen::RgbImage Bar(const gen::RgbImage& image) { return Rows(image, kBarTop, image.height); }
gen::RgbImage AboveBar(const gen::RgbImage& image) { return Rows(image, 0, kBarTop); }

// Screenshot messages would stay on screen for a wall-clock time: shown only in the frame that
// prints them, they are never in a shot taken frames later. Models are drawn between their last
// two places and poses by the wall clock: slowmo 0 holds them at the earlier one. Liquid faces
// rise and fall by the wall clock too, by up to r_wave units: at 0 they keep their place, and
// only the ripples inside them differ between runs (a shot taken late on a loaded machine
// otherwise showed the pool's far edge some rows higher).
const std::vector<std::string> kSteady = {"host_framerate 0.05", "con_notifytime 0", "slowmo 0", "r_wave 0"};

std::vector<std::string> Script(const std::vector<std::string>& lines) { return Plus(kSteady, lines); }

// Half a second into the level: the start room with its status bar, then the main menu over
// it; then a walk into the door, which starts it sliding up, and back, until it is half open.
TEST(E2eDemoViews, StartRoomStatusBarMenuAndTheDoorHalfOpen)
{
    DemoBase base;
    WriteAutoexec(base, Script({"map start", "w10", "screenshot", "togglemenu", "wait", "wait", "screenshot",
                                "togglemenu", "wait", "+forward", "w10;w10;w10;w10;w10;w10;w10", "-forward", "+back",
                                "w10;w10", "-back", "screenshot", "edict 1", "edict 3", "toggleconsole", "quit"}));
    RunResult run = RunEngine(Windowed(base, Plus(kSmall, {"-nolan"})), "", 120.0, kHeadless);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::string log = base.read("marvolen/bconsole.log");
    ASSERT_NE(log.find("Wrote marvolen_002.tga"), std::string::npos) << log;
    const std::string stamp = GlStamp(log);

    // The door's sliding and the player's walk back are what the third shot claims.
    float player[3], door[3];
    ASSERT_TRUE(EdictVector(EdictBlock(log, 1), "origin", player)) << log;
    ASSERT_TRUE(EdictVector(EdictBlock(log, 3), "origin", door)) << log;
    EXPECT_LT(player[0], 384) << "back in the first room";
    EXPECT_GT(door[2], 112 * 0.25);
    EXPECT_LT(door[2], 112 * 0.75);

    const gen::RgbImage start = Shot(base, 0);
    // Tight enough that a model the size of the gem (about 0.4 % of the picture) would show.
    ExpectImageGolden("demo_start", start, stamp, 8, 0.1);
    // The bar's pictures and numbers are drawn opaque over a still floor: exact.
    ExpectImageGolden("demo_status_bar", Bar(start), stamp, 0, 0);
    // The menu's cursor turns through its frames on the wall clock: its square may differ.
    ExpectImageGolden("demo_menu", Shot(base, 1), stamp, 8, 0.5);
    // The pool shows through the doorway, its ripples on the wall clock: under 200 pixels.
    ExpectImageGolden("demo_door_half_open", Shot(base, 2), stamp, 8, 0.4);
}

// The rows from `top` to `bottom` of an image against the same rows of a golden image that a
// test of the whole picture keeps (nothing is written when goldens are being remade).
void ExpectRowsOfGolden(const std::string& name, const gen::RgbImage& actual, int top, int bottom, int tolerance,
                        double max_bad_percent)
{
    if (getenv("UPDATE_GOLDENS")) return;
    gen::RgbImage golden;
    std::string error;
    ASSERT_TRUE(gen::Tga_ReadRgbFile(std::string(MARVOLEN_SOURCE_DIR) + "/tests/golden/" + name + ".tga", &golden,
                                     &error))
        << error;
    const gen::TgaComparison result = gen::Tga_Compare(Rows(golden, top, bottom), Rows(actual, top, bottom), tolerance);
    ASSERT_TRUE(result.same_size) << name;
    EXPECT_LE(100.0 * static_cast<double>(result.bad_pixels) / (actual.width * (bottom - top)), max_bad_percent)
        << name << " rows " << top << " to " << bottom << ": largest difference " << result.largest_difference;
}

// A reduced view on a 640 x 480 screen reaches down past the status bar's top (it is centred
// on the whole screen): no border is left below it to tile, and its bottom rows beside the
// 320-pixel bar show the room. The back tile repeats every 64 pixels, so a tiled pixel equals
// the one 64 rows up and 64 columns left in the left border.
TEST(E2eDemoViews, AReducedViewKeepsItsBottomRowsBesideTheBar)
{
    DemoBase base;
    WriteAutoexec(base, Script({"map start", "viewsize 90", "w10", "screenshot", "toggleconsole", "quit"}));
    RunResult run = RunEngine(Windowed(base, {"-width", "640", "-height", "480", "-nolan"}), "", 120.0, kHeadless);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::string log = base.read("marvolen/bconsole.log");
    ASSERT_NE(log.find("Wrote marvolen_000.tga"), std::string::npos) << log;
    const gen::RgbImage shot = Shot(base, 0);
    ASSERT_EQ(shot.width, 640);
    ASSERT_EQ(shot.height, 480);
    // The view: x 32 to 608, y 24 to 456; the bar's rows start at 432; the left border is x 0 to 32.
    int tiled = 0, total = 0;
    for (int y = 434; y < 454; ++y)
        for (int x = 66; x < 96; ++x, ++total)
            if (!memcmp(shot.at(x, y), shot.at(x - 64, y - 64), 3)) ++tiled;
    EXPECT_LT(tiled, total / 4) << tiled << " of " << total << " pixels are the back tile";
    // The border beside the view is tiled all the same.
    EXPECT_EQ(memcmp(shot.at(10, 100), shot.at(10, 164), 3), 0);
}

// Into the far room: from its doorway the sky through the opening in its ceiling (the player
// looking up, about 41 degrees) and the pool (looking ahead again, turned right about 31
// degrees); then along the room and left, into the trigger, and the explosion it sets off in
// its third frame, under the centred greeting.
TEST(E2eDemoViews, TheSkyThePoolAndTheTriggersExplosion)
{
    DemoBase base;
    WriteAutoexec(base, Script({"cl_yawspeed 180", "map start", "w10", "+forward", "w10;w10;w10;w10;w10;w10;w10;w10;w10;w10;w10", "wait;wait",
                                "-forward", "+lookup", "wait;wait;wait;wait;wait;wait", "-lookup", "w10",
                                "screenshot", "+lookdown", "wait;wait;wait;wait;wait;wait", "-lookdown", "+right", "wait;wait;wait;wait", "-right", "w10", "screenshot", "+left",
                                "wait;wait;wait;wait", "-left", "+forward", "w10;w10;wait;wait", "-forward", "w10",
                                "+left", "w10;wait;wait;wait", "-left", "wait", "+forward", "wait;wait;wait;wait;wait",
                                // The explosion is first drawn in the sixth frame walked: the shot
                                // after the eighth shows the third.
                                "wait;wait;wait", "screenshot", "-forward", "edict 4", "toggleconsole", "quit"}));
    RunResult run = RunEngine(Windowed(base, Plus(kSmall, {"-nolan"})), "", 120.0, kHeadless);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::string log = base.read("marvolen/bconsole.log");
    ASSERT_NE(log.find("Wrote marvolen_002.tga"), std::string::npos) << log;
    EXPECT_NE(EdictBlock(log, 4).find("fired            1.0\n"), std::string::npos) << log;
    const std::string stamp = GlStamp(log);

    // The sky's layers scroll by the wall clock: the opening (rows 80 to 140, some 7 % of the
    // picture) may differ; the ceiling and walls around it may not.
    const gen::RgbImage sky = Shot(base, 0);
    ExpectImageGolden("demo_sky", sky, stamp, 8, 7.0);
    ExpectRowsOfGolden("demo_sky", sky, 0, 78, 8, 0.1);
    ExpectRowsOfGolden("demo_sky", sky, 142, sky.height, 8, 0.1);

    // The water's faces ripple by the wall clock: up to all of the pool's pixels (from row 116,
    // some 18 % of the picture) may differ; the view above the pool may not.
    const gen::RgbImage pool = Shot(base, 1);
    ExpectImageGolden("demo_pool", pool, stamp, 8, 18.0);
    ExpectRowsOfGolden("demo_pool", pool, 0, 112, 8, 0.1);
    ExpectImageGolden("demo_explosion", Shot(base, 2), stamp, 8, 0.1);
}

// The start room seen looking back at the steps, with dynamic lights off: nothing in that view
// moves, so it is one picture whenever it is taken. A client of a dedicated server draws it as
// the listen game does (the bar differs: a game of several players shows frags). The turn
// waits for a go-ahead file that the client reads every ten frames: a client that joins over
// UDP signs on in as many frames as its machine takes.
const std::vector<std::string> kTurnBack = {"alias poll \"w10;exec go.cfg;poll\"", "poll"};
const char* const kGoAhead =
    "alias poll \"\"\nw10\n+left\nw10;w10\n-left\nw10\nscreenshot\nw10\ntoggleconsole\nquit\n";

TEST(E2eDemoViews, AClientOfADedicatedServerSeesWhatTheListenGameSees)
{
    DemoBase listen;
    WriteAutoexec(listen, Plus(Script({"r_dynamic 0", "cl_yawspeed 180", "map start"}), kTurnBack));
    listen.write("kv1/go.cfg", kGoAhead);
    RunResult run = RunEngine(Windowed(listen, Plus(kSmall, {"-nolan"})), "", 120.0, kHeadless);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::string stamp = GlStamp(listen.read("marvolen/bconsole.log"));
    ExpectImageGolden("demo_start_back", AboveBar(Shot(listen, 0)), stamp, 8, 0.1);

    DemoBase server_base;
    DemoBase client_base;
    const std::string port = std::to_string(FreeUdpPort());
    EngineProcess server(
        {"-dedicated", "8", "-basedir", server_base.base(), "-ip", "127.0.0.1", "-port", port, "+map", "start"});
    ASSERT_TRUE(server.WaitFor("========Brume Initialized=========\n", 60)) << server.out();
    WriteAutoexec(client_base, Plus(Script({"r_dynamic 0", "cl_yawspeed 180", "connect 127.0.0.1"}), kTurnBack));
    EngineProcess client(Windowed(client_base, Plus(kSmall, {"-ip", "127.0.0.1", "-port", port})), kHeadless);

    // Active on the server means the client has taken its spawn angles and begun.
    ASSERT_TRUE(WaitForStatus(server, "players: 1 active", 60)) << server.out();
    client_base.write("kv1/go.cfg", kGoAhead);
    EXPECT_EQ(client.WaitExit(120), 0) << client.out();
    const std::string client_log = client_base.read("marvolen/bconsole.log");
    ASSERT_NE(client_log.find("Wrote marvolen_000.tga"), std::string::npos) << client_log;
    // Against the listen game's picture, never a new one of its own.
    if (!getenv("UPDATE_GOLDENS"))
        ExpectImageGolden("demo_start_back", AboveBar(Shot(client_base, 0)), GlStamp(client_log), 8, 0.1);
    ASSERT_TRUE(server.Send("quit\n"));
    EXPECT_EQ(server.WaitExit(30), 0) << server.out();
}

}  // namespace
