// The game window opened by the video start-up itself, on the harness's real GL context.
#include "renderer/vid.h"

#include "client/cl_main.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/keys.h"
#include "core/sys.h"
#include "models/texman.h"
#include "platform/video.h"
#include "renderer/gl_screen.h"
#include "tests/support/engine.h"
#include "tests/support/gl.h"
#include "tests/support/support.h"

#include <GL/gl.h>
#include <SDL.h>

#include <cstdlib>

namespace {

class DisplayVideo : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        System_Dedicated = false;
        palette_.assign(768, 0);
    }
    void TearDown() override
    {
        unsetenv("MARVOLEN_FAKE_MODES");
        unsetenv("MARVOLEN_FAKE_DESKTOP");
        Platform_SetVideoFailure(PlatformVideoFailure::None);
        GL_SetTextureBackend(nullptr);
        SCR_DisabledForDrawing = 0;
        System_SkipSwap = false;
        GlTest::TearDown();
        VID_ResetForTests();
    }
    // VID_Startup with these options; the fatal text, or "".
    std::string Start(const std::vector<std::string>& options)
    {
        // The video commands of an earlier start lived in the hunk that this frees.
        Cmd_ResetForTests();
        Cvar_ResetForTests();
        TestEngine_FileSystem(tree_.base(), options);
        return ErrorOf([&] { VID_Startup(palette_.data()); });
    }
    static std::string Title() { return SDL_GetWindowTitle(SDL_GL_GetCurrentWindow()); }

    GameTree tree_;
    std::vector<unsigned char> palette_;
};

TEST_F(DisplayVideo, WindowedStartOpensTheModeAndBracketsFrames)
{
    ConsoleCapture capture;
    ASSERT_EQ(Start({"-window", "-width", "320", "-height", "240"}), "");
    EXPECT_TRUE(capture.contains("Video mode 320x240 initialized.\n")) << capture.text();
    EXPECT_EQ(Title(), "UlvBrume");
    EXPECT_EQ(VID_LongDescription(VID_CurrentMode()), "320x240 windowed");
    EXPECT_EQ(VID_ConsoleWidth, 320);
    EXPECT_EQ(VID_ConsoleHeight, 240);
    int x = -1, y = -1, w = 0, h = 0;
    GL_FrameBegin(&x, &y, &w, &h);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    EXPECT_TRUE(ColourNear(Probe(160, 120), {0, 0, 0}, 0)) << "the first frame is black";

    // The texture manager uploads into this context.
    static const unsigned char texel[4] = {1, 2, 3, 255};
    EXPECT_EQ(glIsTexture(static_cast<GLuint>(GL_LoadTexture("vid_1x1", 1, 1, texel, 0, 0, 4))), GL_TRUE);

    // A swap per frame, none while the loop sleeps in the background.
    const unsigned swaps = Platform_SwapCount();
    GL_FrameEnd();
    EXPECT_EQ(Platform_SwapCount(), swaps + 1);
    System_SkipSwap = true;
    GL_FrameEnd();
    EXPECT_EQ(Platform_SwapCount(), swaps + 1);

    VID_Close();
    EXPECT_FALSE(Platform_WindowOpen());
    EXPECT_FALSE(Platform_VideoStarted());
}

// In a window the mouse is let go while the console or a menu has the keys, and taken back
// at the end of the first frame the game has them again (only while the window is active).
TEST_F(DisplayVideo, AWindowTakesTheMouseBackWhenTheGameHasTheKeys)
{
    ASSERT_EQ(Start({"-window", "-width", "320", "-height", "240"}), "");
    Keys_Destination = KEYDEST_CONSOLE;
    GL_FrameEnd();
    EXPECT_FALSE(VID_MouseGrabbed());
    Keys_Destination = KEYDEST_GAME;
    GL_FrameEnd();
    EXPECT_TRUE(VID_MouseGrabbed());

    Keys_Destination = KEYDEST_MENU;
    GL_FrameEnd();
    VID_WindowActive = false;
    Keys_Destination = KEYDEST_GAME;
    GL_FrameEnd();
    EXPECT_FALSE(VID_MouseGrabbed());
}

// _windowed_mouse 0 lets a window's mouse go at the end of the next frame, whoever took it:
// the mode set and a regained focus take it while the game has the keys, and nothing else
// would ever let it go again. A full screen keeps its own.
TEST_F(DisplayVideo, WindowedMouseOffLetsTheMouseGo)
{
    Keys_Destination = KEYDEST_GAME;
    ASSERT_EQ(Start({"-window", "-width", "320", "-height", "240"}), "");
    ASSERT_TRUE(VID_MouseGrabbed());
    Cvar_Set("_windowed_mouse", "0");
    GL_FrameEnd();
    EXPECT_FALSE(VID_MouseGrabbed());
    EXPECT_FALSE(Platform_MouseGrabbed());

    Cvar_Set("_windowed_mouse", "1");
    VID_Activate(true, false);
    ASSERT_TRUE(VID_MouseGrabbed());
    Cvar_Set("_windowed_mouse", "0");
    GL_FrameEnd();
    EXPECT_FALSE(VID_MouseGrabbed());
    VID_Close();

    setenv("MARVOLEN_FAKE_MODES", "640x480x16", 1);
    ASSERT_EQ(Start({"-width", "640"}), "");
    mousehud.value = 1;
    Cvar_Set("_windowed_mouse", "0");
    GL_FrameEnd();
    EXPECT_TRUE(VID_MouseGrabbed());
    mousehud.value = 0;
}

TEST_F(DisplayVideo, ConsoleIsLoweredToTheWindow)
{
    ASSERT_EQ(Start({"-window", "-width", "400", "-conwidth", "1001"}), "");
    EXPECT_EQ(VID_ConsoleWidth, 400);
    EXPECT_EQ(VID_ConsoleHeight, 300);
}

TEST_F(DisplayVideo, FullScreenOnAFakeModeList)
{
    setenv("MARVOLEN_FAKE_MODES", "640x480x16,800x600x32", 1);
    setenv("MARVOLEN_FAKE_DESKTOP", "1024x768x32", 1);
    ASSERT_EQ(Start({"-width", "800"}), "");
    EXPECT_EQ(Title(), "Marvolen");
    EXPECT_EQ(VID_LongDescription(VID_CurrentMode()), "800x600x32 fullscreen");
    int x = -1, y = -1, w = 0, h = 0;
    Platform_WindowRect(&x, &y, &w, &h);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    EXPECT_EQ(VID_ConsoleWidth, 800);
    // Losing and regaining the focus leaves and re-enters the mode without losing the window.
    VID_Activate(false, false);
    EXPECT_FALSE(VID_WindowActive);
    VID_Activate(true, false);
    EXPECT_TRUE(Platform_WindowOpen());
}

// "-current" takes row 1 for the desktop: a half-screen row there (an ultrawide display comes
// first) must not open a window twice the desktop's width.
TEST_F(DisplayVideo, DesktopModeOverAHalfScreenRowCoversTheDesktop)
{
    setenv("MARVOLEN_FAKE_MODES", "2560x1080x32,1920x1080x32", 1);
    setenv("MARVOLEN_FAKE_DESKTOP", "2560x1080x32", 1);
    ConsoleCapture capture;
    ASSERT_EQ(Start({"-current"}), "");
    EXPECT_TRUE(capture.contains("Video mode Desktop resolution (2560x1080) initialized.\n")) << capture.text();
    int x = -1, y = -1, w = 0, h = 0;
    Platform_WindowRect(&x, &y, &w, &h);
    EXPECT_EQ(w, 2560);
    EXPECT_EQ(h, 1080);
}

TEST_F(DisplayVideo, BadModeNumberIsFatal)
{
    setenv("MARVOLEN_FAKE_MODES", "640x480x16,640x480x32,800x600x24,1024x768x32,2560x1024x32", 1);
    EXPECT_EQ(Start({"-mode", "9"}), "Fatal: Bad video mode\n");
}

TEST_F(DisplayVideo, DepthFallsBackAndStillHidesTheFarQuad)
{
    Platform_SetVideoFailure(PlatformVideoFailure::DepthAbove, 24);
    ASSERT_EQ(Start({"-window", "-width", "320", "-height", "240"}), "");
    EXPECT_GE(Platform_DepthBits(), 24);  // a driver may give more than asked
    PixelProjection();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glColor3ub(255, 0, 0);
    glRectf(0, 0, 200, 200);  // z 0
    glColor3ub(0, 255, 0);
    glBegin(GL_QUADS);
    glVertex3f(100, 100, -0.5f);
    glVertex3f(300, 100, -0.5f);
    glVertex3f(300, 230, -0.5f);
    glVertex3f(100, 230, -0.5f);
    glEnd();
    glDisable(GL_DEPTH_TEST);
    glColor4f(1, 1, 1, 1);
    EXPECT_TRUE(ColourNear(Probe(150, 150), {255, 0, 0}, 1));
    EXPECT_TRUE(ColourNear(Probe(250, 150), {0, 255, 0}, 1));
}

TEST_F(DisplayVideo, WindowFailuresAreFatalWithTheirMessages)
{
    testing::internal::CaptureStderr();
    Platform_SetVideoFailure(PlatformVideoFailure::DepthAbove, 0);
    EXPECT_EQ(Start({"-window"}),
              "Fatal: Could not initialize GL (wglCreateContext failed).\n\nMake sure you in are 65535 color mode, and "
              "try running -window.");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Error: ChoosePixelFormat failed"), std::string::npos) << err;

    testing::internal::CaptureStderr();
    Platform_SetVideoFailure(PlatformVideoFailure::Window);
    EXPECT_EQ(Start({"-window"}), "Fatal: Couldn't create DIB window");
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("window creation refused: forced by a test"), std::string::npos) << err;
    EXPECT_FALSE(Platform_WindowOpen());
}

TEST_F(DisplayVideo, FatalPathReleasesTheMouseAndTheWindowFirst)
{
    ASSERT_EQ(Start({"-window", "-width", "320", "-height", "240"}), "");
    Platform_GrabMouse(true);
    VID_ReleaseMouse();
    EXPECT_FALSE(Platform_MouseGrabbed());
    EXPECT_FALSE(Platform_WindowOpen());
}

// SDL's own events become the window layer's: the set-1 code, the wheel by the sign of y.
TEST_F(DisplayVideo, SdlEventsAreTranslated)
{
    PlatformEvent event;
    while (Platform_PollEvent(&event)) {}
    SDL_Event sdl = {};
    sdl.type = SDL_KEYDOWN;
    sdl.key.keysym.scancode = SDL_SCANCODE_KP_8;
    SDL_PushEvent(&sdl);
    sdl = {};
    sdl.type = SDL_MOUSEWHEEL;
    sdl.wheel.y = 0;  // sideways
    SDL_PushEvent(&sdl);
    sdl.wheel.y = -2;
    SDL_PushEvent(&sdl);
    sdl.wheel.y = 1;
    sdl.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    SDL_PushEvent(&sdl);
    sdl = {};
    sdl.type = SDL_QUIT;
    SDL_PushEvent(&sdl);

    std::vector<PlatformEvent> got;
    while (Platform_PollEvent(&event)) got.push_back(event);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].type, PlatformEventType::Key);
    EXPECT_EQ(got[0].scancode, 72);
    EXPECT_TRUE(got[0].down);
    EXPECT_EQ(got[1].type, PlatformEventType::Wheel);
    EXPECT_EQ(got[1].wheel, -1);
    EXPECT_EQ(got[2].wheel, -1);
    EXPECT_EQ(got[3].type, PlatformEventType::Quit);

    // Injected events come first.
    PlatformEvent close = {PlatformEventType::Close};
    Platform_InjectEvent(close);
    ASSERT_TRUE(Platform_PollEvent(&event));
    EXPECT_EQ(event.type, PlatformEventType::Close);
}

// Mice with many buttons (and a pushed event) give button numbers past the three the engine
// reads, and 0: none of them is a shift by the number, none changes the three bits.
TEST_F(DisplayVideo, MouseButtonNumbersOutsideTheThreeAreNoBits)
{
    PlatformEvent event;
    while (Platform_PollEvent(&event)) {}
    const Uint8 buttons[] = {0, 4, 33, 40, 255, SDL_BUTTON_RIGHT};
    for (Uint8 button : buttons) {
        SDL_Event sdl = {};
        sdl.type = SDL_MOUSEBUTTONDOWN;
        sdl.button.button = button;
        SDL_PushEvent(&sdl);
    }
    std::vector<int> bits;
    while (Platform_PollEvent(&event))
        if (event.type == PlatformEventType::Buttons) bits.push_back(event.buttons);
    EXPECT_EQ(bits, (std::vector<int>{0, 0, 0, 0, 0, 2}));
}

}  // namespace
