// Video modes, the start-up resolution file, and the window procedure's events and scan codes.
#include "renderer/vid.h"

#include "core/cmd.h"
#include "core/console.h"
#include "core/keys.h"
#include "core/sys.h"
#include "platform/video.h"
#include "tests/core/core_harness.h"
#include "tests/support/support.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace {

// Mode selection is tested as plain calculation and the window layer as an event handler, without
// starting the video. VID_InitModeList makes row 0, the windowed mode, VID_AddFullscreenModes
// appends the display's settings, and VID_ChooseMode picks a row or ends in a fatal error, in that
// order. The event tests send PlatformEvent values to VID_HandleEvent and read the window flags,
// the key state and the commands left in the command buffer. The flags, counters and hooks are
// global, so the fixture resets them around each test. kSettings is the display most mode tests
// share.
const std::vector<PlatformDisplayMode> kSettings = {
    {640, 480, 16}, {640, 480, 32}, {800, 600, 24}, {1024, 768, 32}, {2560, 1024, 32}};

// Answers no to each probe for a small size, so the list holds just row 0 and the settings passed
// in.
bool NoneAvailable(int, int, int) { return false; }

// Builds a list with no options and no start-up file, which makes row 0 640x480. With
// noadjustaspect set, very wide settings keep their full width.
VideoModeList ListOf(const std::vector<PlatformDisplayMode>& settings, bool noadjustaspect = false)
{
    VideoModeList list;
    VID_InitModeList(&list, {}, {});
    VID_AddFullscreenModes(&list, settings, NoneAvailable, noadjustaspect);
    return list;
}

// Reads the rows below count; what lies in the array past them is not part of the list.
std::vector<std::string> Descriptions(const VideoModeList& list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.count; ++i) out.push_back(list.modes[i].modedesc);
    return out;
}

TEST(VidModes, ListKeepsHalfScreensDropsDuplicatesAndStopsAtThirty)
{
    VideoModeList list = ListOf(kSettings);
    EXPECT_EQ(Descriptions(list), (std::vector<std::string>{"640x480", "640x480x16", "640x480x32", "800x600x24",
                                                            "1024x768x32", "1280x1024x32"}));
    // 2560 is more than twice 1024, so the setting is taken for two screens side by side: the row
    // shows half the width and is marked as a half screen.
    EXPECT_EQ(list.modes[5].halfscreen, 1);
    EXPECT_EQ(list.modes[5].width, 1280);
    EXPECT_EQ(list.modes[0].fullscreen, 0);
    EXPECT_EQ(list.modes[1].fullscreen, 1);
    EXPECT_EQ(ListOf(kSettings, true).modes[5].modedesc, std::string("2560x1024x32"));

    // Duplicates, too few bits and oversized settings are left out.
    list = ListOf({{800, 600, 24}, {800, 600, 24}, {1600, 600, 24}, {640, 480, 8}, {12000, 800, 32}});
    // 1600x600x24 goes too, because halved it is 800x600x24 and already listed. The comparison is
    // therefore made after the halving.
    EXPECT_EQ(Descriptions(list), (std::vector<std::string>{"640x480", "800x600x24"}));

    std::vector<PlatformDisplayMode> many;
    // The widths run from 640 to 952, below twice the height of 480, so none is halved and no two
    // rows are alike. The limit alone shortens the list, and row 0 counts towards it.
    for (int i = 0; i < 40; ++i) many.push_back({640 + i * 8, 480, 32});
    EXPECT_EQ(ListOf(many).count, VID_MAX_MODES);

    // The small sizes: all four at 16 bits, then 32, then 24, each only when offered.
    VID_InitModeList(&list, {}, {});
    // The probe accepts width 320 at any depth and any size at 24 bits. That gives two rows at 16
    // bits, two at 32 and all four at 24, in the order the depths are tried.
    EXPECT_TRUE(VID_AddFullscreenModes(&list, {}, [](int w, int, int b) { return w == 320 || b == 24; }, false));
    EXPECT_EQ(Descriptions(list), (std::vector<std::string>{"640x480", "320x200x16", "320x240x16", "320x200x32",
                                                            "320x240x32", "320x200x24", "320x240x24", "400x300x24",
                                                            "512x384x24"}));
    VID_InitModeList(&list, {}, {});
    // No settings and no small size accepted: the result is false when no full-screen row was
    // added.
    EXPECT_FALSE(VID_AddFullscreenModes(&list, {}, NoneAvailable, false));
}

TEST(VidModes, ChoiceFromOptionsAndStartupFile)
{
    struct Case {
        const char* what;
        VideoOptions options;
        StartupResolution startup;
        const char* chosen;  // row description, or the fatal text
        bool windowed_only;
    };
    VideoOptions w800;
    w800.width = 800;
    VideoOptions w1024b16;
    w1024b16.width = 1024;
    w1024b16.bpp = 16;
    VideoOptions window;
    window.window = true;
    VideoOptions forced;
    forced.force = true;
    forced.width = 1280;
    forced.height = 720;
    forced.bpp = 32;
    VideoOptions forced_small;
    forced_small.force = true;
    forced_small.width = 200;
    forced_small.height = 150;
    VideoOptions h600;
    h600.width = 640;
    h600.height = 600;
    // In kSettings a width of 800 exists at 24 bits and 1024 at 32, so asking for 800 with 32 bits
    // or 1024 with 16 is fatal instead of falling back to another depth. Start-up bits of 0 mean a
    // window, whose size goes into row 0. The forced 200x150 is raised to 320x200 and found at 15
    // bits, the first depth tried.
    const Case cases[] = {
        {"800 tries 15, 16, 32 then 24", w800, {}, "800x600x24", false},
        {"no width: 640 at 16 bits before 32", {}, {}, "640x480x16", false},
        {"bits given are never retried", w1024b16, {}, "Fatal: Specified video mode not available", false},
        {"-window", window, {}, "640x480", true},
        {"start-up file", {}, {true, 1024, 32}, "1024x768x32", false},
        {"start-up file windowed", {}, {true, 800, 0}, "800x600", true},
        {"start-up bits count as given", {}, {true, 800, 32}, "Fatal: Specified video mode not available", false},
        {"-force adds its row", forced, {}, "1280x720x32", false},
        {"-force below the window minimum finds its raised row", forced_small, {}, "320x200x15", false},
        {"-height must match too", h600, {}, "Fatal: Specified video mode not available", false},
    };
    for (const Case& c : cases) {
        VideoModeList list;
        // Each case needs its own list: row 0 depends on the options and the start-up file, and
        // -force adds a row during the choice.
        VID_InitModeList(&list, c.options, c.startup);
        VID_AddFullscreenModes(&list, kSettings, NoneAvailable, false);
        ModeChoice choice = {};
        // ErrorOf returns the fatal text, or an empty string when the choice succeeded. After a
        // fatal error choice has not been assigned, so the loop goes on without reading it.
        std::string error = ErrorOf([&] { choice = VID_ChooseMode(&list, c.options, c.startup, 1024, 768, 32); });
        if (!error.empty()) {
            EXPECT_EQ(error, c.chosen) << c.what;
            continue;
        }
        EXPECT_EQ(list.modes[choice.mode].modedesc, std::string(c.chosen)) << c.what;
        EXPECT_EQ(choice.windowed_only, c.windowed_only) << c.what;
    }

    VideoOptions current;
    current.current = true;
    VideoModeList list = ListOf(kSettings);
    // The desktop's size is written over row 1, which was 640x480x16 in this list, so the list
    // passed in is changed by the call.
    ModeChoice choice = VID_ChooseMode(&list, current, {}, 1920, 1080, 32);
    EXPECT_EQ(choice.mode, 1);
    EXPECT_TRUE(choice.desktop_mode);
    EXPECT_EQ(list.modes[1].width, 1920);

    // A forced width from the command line whose three quarters exceed an int still gets its row.
    VideoOptions forced_wide;
    forced_wide.force = true;
    forced_wide.width = 999999999;
    list = ListOf(kSettings);
    choice = VID_ChooseMode(&list, forced_wide, {}, 1024, 768, 32);
    EXPECT_EQ(list.modes[choice.mode].width, 999999999);
    // Three times 999999999 is 2999999997, more than an int holds, so the product needs a wider
    // type. A quarter of it, 749999999.25, is cut to 749999999.
    EXPECT_EQ(list.modes[choice.mode].height, 749999999);

    list = ListOf({});
    // The list has row 0 alone, and a start without options wants a full screen, for which there
    // is no row to pick.
    EXPECT_EQ(ErrorOf([&] { VID_ChooseMode(&list, {}, {}, 1024, 768, 32); }), "Fatal: No RGB fullscreen modes available");
    // The last argument is the desktop's depth: at 8 bits even a window is refused.
    EXPECT_EQ(ErrorOf([&] { VID_ChooseMode(&list, window, {}, 1024, 768, 8); }), "Fatal: Can't run in non-RGB mode");
}

TEST(VidModes, WindowAndConsoleSizes)
{
    // Row 0: the options, the start-up file or 640; never below the console's 320 x 200.
    const struct {
        int width, height, startup_width;
        const char* row;
    } rows[] = {{0, 0, 0, "640x480"}, {800, 0, 0, "800x600"}, {0, 0, 1024, "1024x768"}, {321, 240, 0, "321x240"},
                {100, 0, 0, "320x240"}, {640, 10, 0, "640x200"},
                {999999999, 0, 0, "999999999x749999999"}};
    // A height that is not given is three quarters of the width, after the width has been raised
    // to its minimum: 100 becomes 320 and the height 240, not 75 raised to 200. A height that is
    // given is raised by itself, 10 to 200.
    for (const auto& r : rows) {
        VideoOptions options;
        options.width = r.width;
        options.height = r.height;
        VideoModeList list;
        VID_InitModeList(&list, options, {r.startup_width > 0, r.startup_width, 0});
        EXPECT_EQ(list.modes[0].modedesc, std::string(r.row));
    }

    const struct {
        // The console width is cut to a multiple of 8 before the height is taken from it: 1001
        // gives 1000 and 750, 1285 gives 1280 and 960. INT_MAX gives 2147483640, and three times
        // that no longer fits an int. The mode's width serves when -conwidth is absent and is no
        // upper limit here, as 1000 on a 640 mode shows.
        int conwidth, conheight, mode_width, width, height;
    } consoles[] = {{1001, 0, 640, 1000, 750}, {100, 0, 640, 320, 240}, {0, 150, 640, 640, 200},
                    {0, 0, 800, 800, 600}, {0, 0, 1285, 1280, 960},
                    {INT_MAX, 0, 640, 2147483640, 1610612730}};
    for (const auto& c : consoles) {
        VideoOptions options;
        options.conwidth = c.conwidth;
        options.conheight = c.conheight;
        int width = 0, height = 0;
        VID_ChooseConsoleSize(options, c.mode_width, &width, &height);
        EXPECT_EQ(width, c.width) << c.conwidth;
        EXPECT_EQ(height, c.height) << c.conwidth;
    }

    const struct {
        int desktop_w, desktop_h, w, h, x, y;
    } positions[] = {{1024, 768, 640, 480, 192, 144}, {3840, 1080, 640, 480, 800, 300}, {640, 480, 800, 600, 0, 0}};
    // The window is centred: (1024 - 640) / 2 is 192 and (768 - 480) / 2 is 144. On the 3840 wide
    // desktop the centred x of 1600 is halved to 800, and a window larger than the desktop goes to
    // 0, 0 instead of a negative position.
    for (const auto& p : positions) {
        // Starting from -1, which no row expects, shows that both outputs are really written.
        int x = -1, y = -1;
        VID_WindowPosition(p.desktop_w, p.desktop_h, p.w, p.h, &x, &y);
        EXPECT_EQ(x, p.x);
        EXPECT_EQ(y, p.y);
    }
}

TEST(VidModes, StartupFileIsReadOnlyWhenSound)
{
    // The first number is the width and the second the bits; blanks and carriage returns around
    // them do not matter, nor does text after them. Bits of 0 are accepted, while 8 bits, a
    // missing second number, a width of 0 or less and one that is too large are refused.
    const struct {
        const char* text;
        bool ok;
        int width, bits;
    } cases[] = {
        {"800\n32\n// file generated by Brume, do not modify", true, 800, 32},
        {"640\n0\n", true, 640, 0},
        {"  1024 \r\n 16", true, 1024, 16},
        {"abc", false, 0, 0},
        {"0\n32\n", false, 0, 0},
        {"100000\n32", false, 0, 0},
        {"-640\n32", false, 0, 0},
        {"640\n8", false, 0, 0},
        {"640", false, 0, 0},
        {"", false, 0, 0},
        {"99999999999999\n32", false, 0, 0},
    };
    for (const auto& c : cases) {
        int width = 0, bits = 0;
        EXPECT_EQ(VID_ParseStartupFile(c.text, &width, &bits), c.ok) << c.text;
        // The outputs are compared after a successful parse alone; what a refused file leaves in
        // them is not tested.
        if (c.ok) {
            EXPECT_EQ(width, c.width);
            EXPECT_EQ(bits, c.bits);
        }
    }
    // The text has the shape of the first case above, so what is written can be parsed again with
    // its closing comment line.
    EXPECT_EQ(VID_StartupFileText(640, 0), "640\n0\n// file generated by Brume, do not modify");
}

// ---------------------------------------------------------------------------------------------

std::vector<std::string> ran;

// Bound to the test commands in place of real ones. It notes the command with its arguments, so
// pressing w, key 119, leaves "+forward 119".
void RecordLine()
{
    std::string line = Cmd_Argument(0);
    for (int i = 1; i < Cmd_ArgumentCount(); ++i) line += std::string(" ") + Cmd_Argument(i);
    ran.push_back(line);
}

// These live outside the fixture because the handlers that use them are lambdas without captures.
int quits = 0;
int questions = 0;
PlatformAnswer answer = PlatformAnswer::No;

class VidEvents : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        Console_ResetForTests();
        Keys_ResetForTests();
        System_Dedicated = false;
        Keys_Initialize();
        // Commands have to exist under these names for the bindings to reach RecordLine when the
        // buffer is executed.
        for (const char* name : {"+forward", "-forward", "+attack", "-attack", "wheel"}) Cmd_AddCommand(name, RecordLine);
        Cvar_RegisterVariable(&_windowed_mouse);
        ran.clear();
        quits = questions = 0;
        VID_SetQuitHandler([] { ++quits; });
        // Answers in place of the dialogue, so no test waits for a user, and checks its wording
        // whenever the question is asked.
        Platform_SetAnswerHook([](const char* title, const char* text) {
            ++questions;
            EXPECT_STREQ(title, "Confirm Exit");
            EXPECT_STREQ(text, "Are you sure you want to quit?");
            return answer;
        });
    }
    void TearDown() override
    {
        // The handler and the hook are global and would otherwise stay installed for whatever test
        // runs next.
        VID_SetQuitHandler(nullptr);
        Platform_SetAnswerHook(nullptr);
        VID_ResetForTests();
        Keys_ResetForTests();
        Console_ResetForTests();
        CoreTest::TearDown();
    }
    // Runs what the events have left in the command buffer and returns just those lines. The
    // buffer is used up, so a second call shows what was queued since the first.
    std::vector<std::string> Queued()
    {
        ran.clear();
        Cbuf_ExecutePending();
        return ran;
    }
    static void Send(PlatformEvent event) { VID_HandleEvent(event); }
    // Turns an SDL scan code into the set-1 code that VID_HandleEvent expects in a key event.
    static PlatformEvent Key(int sdl_scancode, bool down)
    {
        PlatformEvent event = {PlatformEventType::Key};
        event.scancode = Platform_Set1FromScancode(sdl_scancode);
        event.down = down;
        return event;
    }
};

TEST_F(VidEvents, ScanCodesGiveTheTableKeys)
{
    const struct {
        SDL_Scancode scancode;
        int key;
    } cases[] = {
        {SDL_SCANCODE_KP_8, KEY_UPARROW},   {SDL_SCANCODE_UP, KEY_UPARROW},      {SDL_SCANCODE_KP_ENTER, KEY_ENTER},
        {SDL_SCANCODE_RETURN, KEY_ENTER},   {SDL_SCANCODE_RCTRL, KEY_CTRL},      {SDL_SCANCODE_LCTRL, KEY_CTRL},
        {SDL_SCANCODE_RALT, KEY_ALT},       {SDL_SCANCODE_RSHIFT, KEY_SHIFT},    {SDL_SCANCODE_F1, KEY_F1},
        {SDL_SCANCODE_F10, KEY_F1 + 9},     {SDL_SCANCODE_F11, 145},             {SDL_SCANCODE_F12, 146},
        {SDL_SCANCODE_NUMLOCKCLEAR, 255},   {SDL_SCANCODE_PAUSE, 255},           {SDL_SCANCODE_GRAVE, '`'},
        {SDL_SCANCODE_A, 'a'},              {SDL_SCANCODE_Q, 'q'},               {SDL_SCANCODE_M, 'm'},
        {SDL_SCANCODE_Z, 'z'},              {SDL_SCANCODE_1, '1'},               {SDL_SCANCODE_0, '0'},
        {SDL_SCANCODE_ESCAPE, KEY_ESCAPE},  {SDL_SCANCODE_BACKSPACE, KEY_BACKSPACE}, {SDL_SCANCODE_TAB, KEY_TAB},
        {SDL_SCANCODE_SPACE, KEY_SPACE},    {SDL_SCANCODE_BACKSLASH, '\\'},      {SDL_SCANCODE_KP_DIVIDE, '/'},
        {SDL_SCANCODE_KP_MULTIPLY, '*'},    {SDL_SCANCODE_KP_MINUS, '-'},        {SDL_SCANCODE_KP_PLUS, '+'},
        {SDL_SCANCODE_KP_5, '5'},           {SDL_SCANCODE_HOME, KEY_HOME},       {SDL_SCANCODE_KP_3, KEY_PGDN},
        {SDL_SCANCODE_INSERT, KEY_INS},     {SDL_SCANCODE_KP_PERIOD, KEY_DEL},   {SDL_SCANCODE_DELETE, KEY_DEL},
        {SDL_SCANCODE_PRINTSCREEN, 0},      {SDL_SCANCODE_NONUSBACKSLASH, 0},    {SDL_SCANCODE_CAPSLOCK, 0},
        {SDL_SCANCODE_SCROLLLOCK, 0},       {SDL_SCANCODE_LGUI, 0},              {SDL_SCANCODE_VOLUMEUP, 0},
    };
    // The scan code is shifted to bit 16, where a Windows key message carries it in its lParam.
    // The keypad 8 and the up arrow share set-1 code 72, so both must give the same key.
    for (const auto& c : cases)
        EXPECT_EQ(VID_ScanCodeToKey(static_cast<long>(Platform_Set1FromScancode(c.scancode)) << 16), c.key)
            << SDL_GetScancodeName(c.scancode);

    DeveloperScope developer;
    ConsoleCapture capture;
    // 58 is 0x3a, the set-1 code of Caps Lock. It lies inside the table but has no key there,
    // which is what the message reports.
    EXPECT_EQ(VID_ScanCodeToKey(58L << 16), 0);
    EXPECT_EQ(capture.text(), "key 0x3a has no translation\n");
    capture.clear();
    EXPECT_EQ(VID_ScanCodeToKey(200L << 16), 0);  // above the table: no key, no message
    EXPECT_EQ(VID_ScanCodeToKey((72L << 16) | (1L << 24)), KEY_UPARROW);  // the extended bit is not looked at
    EXPECT_EQ(capture.text(), "");
}

TEST_F(VidEvents, KeysWheelAndFocusLoss)
{
    Keys_AssignBinding('w', "+forward");
    Keys_AssignBinding(KEY_MWHEELDOWN, "+attack");
    Keys_AssignBinding(KEY_MWHEELUP, "wheel");

    {
        DeveloperScope developer;
        ConsoleCapture capture;
        Send(Key(SDL_SCANCODE_CAPSLOCK, true));
        EXPECT_EQ(capture.text(), "key 0x3a has no translation\n");
    }
    // A code that translates to 0 is dropped before the key handler, so it does not count as a key
    // event.
    EXPECT_EQ(Keys_EventCount, 0) << "Caps Lock reached the key handler";

    Send(Key(SDL_SCANCODE_W, true));
    // A binding that starts with + gets the key number as its argument, 119 for w, so that the
    // release can be matched to the key that pressed it.
    EXPECT_EQ(Queued(), (std::vector<std::string>{"+forward 119"}));

    PlatformEvent wheel = {PlatformEventType::Wheel};
    wheel.wheel = -1;
    Send(wheel);
    // A wheel notch has no release of its own, so one event queues the press and the release
    // together, both with key number 240.
    EXPECT_EQ(Queued(), (std::vector<std::string>{"+attack 240", "-attack 240"}));
    wheel.wheel = 1;
    Send(wheel);
    // A binding without + runs on the press alone and without a key number, so the notch leaves a
    // single line.
    EXPECT_EQ(Queued(), (std::vector<std::string>{"wheel"}));

    // Losing the focus releases what is held.
    Send({PlatformEventType::FocusLost});
    EXPECT_FALSE(VID_WindowActive);
    std::vector<std::string> lines = Queued();
    // The release is searched for among the lines, so the check does not depend on what else the
    // loss of focus may queue.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "-forward 119"), lines.end());
    // The key state is cleared along with the queued command; a key still marked as down would
    // look held when the focus returns.
    EXPECT_FALSE(Keys_Down['w']);
    Send({PlatformEventType::FocusGained});
    EXPECT_TRUE(VID_WindowActive);
    Send({PlatformEventType::Minimised});
    EXPECT_FALSE(VID_WindowActive);
    EXPECT_TRUE(VID_WindowMinimised);
    Send({PlatformEventType::Restored});
    EXPECT_TRUE(VID_WindowActive);
    EXPECT_FALSE(VID_WindowMinimised);
}

// SDL tells of a minimise at once and of the focus it took a moment later, and of a restore
// before the focus that comes back: whatever the order, the loop keeps seeing a minimised
// window (waiting and skipping the swap) until the restore, and an active one only once the
// window has the focus again.
TEST_F(VidEvents, FocusEventsKeepTheMinimisedFlag)
{
    Send({PlatformEventType::Minimised});
    Send({PlatformEventType::FocusLost});
    EXPECT_FALSE(VID_WindowActive);
    EXPECT_TRUE(VID_WindowMinimised);
    // The main loop decides from these two flags, so a FocusLost that cleared the minimised one
    // would make it swap frames for a window nobody sees.
    EXPECT_TRUE(System_WindowedWait(false, VID_WindowActive, VID_WindowMinimised).skip_swap);
    Send({PlatformEventType::Restored});
    // The restore clears the minimised flag but does not activate the window, because the focus
    // was lost in between and has not come back yet.
    EXPECT_FALSE(VID_WindowActive);
    EXPECT_FALSE(VID_WindowMinimised);
    Send({PlatformEventType::FocusGained});
    EXPECT_TRUE(VID_WindowActive);

    // The focus may come back while the window is still minimised.
    Send({PlatformEventType::Minimised});
    Send({PlatformEventType::FocusLost});
    Send({PlatformEventType::FocusGained});
    // The regained focus is remembered but does not activate a minimised window. The restore that
    // follows does so without another FocusGained.
    EXPECT_FALSE(VID_WindowActive);
    EXPECT_TRUE(VID_WindowMinimised);
    Send({PlatformEventType::Restored});
    EXPECT_TRUE(VID_WindowActive);
    EXPECT_FALSE(VID_WindowMinimised);
}

TEST_F(VidEvents, CloseAsksQuitDoesNot)
{
    answer = PlatformAnswer::No;
    Send({PlatformEventType::Close});
    EXPECT_EQ(questions, 1);
    // The question was asked and answered with no, so the quit handler must not have run.
    EXPECT_EQ(quits, 0);
    answer = PlatformAnswer::Yes;
    Send({PlatformEventType::Close});
    EXPECT_EQ(quits, 1);
    // SIGINT and SIGTERM come as a quit request: no question.
    Send({PlatformEventType::Quit});
    // Still two, one for each Close: the Quit event went straight to the handler.
    EXPECT_EQ(questions, 2);
    EXPECT_EQ(quits, 2);
}

TEST(VidEventText, InjectedEventsParse)
{
    std::vector<PlatformEvent> events;
    // Events are separated by semicolons, and a blank after one is allowed, as in "close; key 30
    // down".
    ASSERT_TRUE(Platform_ParseEvents("close; key 30 down;key 30 up;wheel -3;buttons 5;focus out;focus in;"
                                     "minimised;restored;moved 10 20;quit",
                                     &events));
    ASSERT_EQ(events.size(), 11u);
    EXPECT_EQ(events[0].type, PlatformEventType::Close);
    EXPECT_EQ(events[1].type, PlatformEventType::Key);
    EXPECT_EQ(events[1].scancode, 30);
    EXPECT_TRUE(events[1].down);
    EXPECT_FALSE(events[2].down);
    // The wheel keeps its direction and not its distance: -3 becomes -1. This is also why "wheel
    // 0", which has no direction, is among the refused texts below.
    EXPECT_EQ(events[3].wheel, -1);
    EXPECT_EQ(events[4].buttons, 5);
    EXPECT_EQ(events[5].type, PlatformEventType::FocusLost);
    EXPECT_EQ(events[6].type, PlatformEventType::FocusGained);
    EXPECT_EQ(events[9].x, 10);
    EXPECT_EQ(events[9].y, 20);
    EXPECT_EQ(events[10].type, PlatformEventType::Quit);
    // An unknown event name, an unknown word after a valid one and a value without meaning each
    // make the parse return false.
    for (const char* bad : {"clsoe", "key 30 sideways", "wheel 0", "focus maybe"}) {
        events.clear();
        EXPECT_FALSE(Platform_ParseEvents(bad, &events)) << bad;
    }
}

}  // namespace
