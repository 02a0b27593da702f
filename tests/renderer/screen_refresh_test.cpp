// The screen refresh's own rules: the console slide, the overlay choice and the frame-rate counter.
#include "renderer/gl_screen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

TEST(ScreenRefresh, ConsoleSlidesByItsSpeedAndStops)
{
    float height = 0;
    std::vector<float> steps;
    for (int i = 0; i < 14; ++i) steps.push_back(height = SCR_SlideConsole(height, 120, 10));
    EXPECT_EQ(steps.front(), 10);
    EXPECT_EQ(steps[11], 120);
    EXPECT_EQ(steps.back(), 120);
    EXPECT_EQ(SCR_SlideConsole(120, 0, 900), 0);
    EXPECT_EQ(SCR_SlideConsole(55, 55, 10), 55);
    // A speed that is no step forward (scr_conspeed is a setting) never takes the console away
    // from its target: sliding ever further it would reach past the screen and the int range.
    for (float speed : {-900.0f, -INFINITY, 0.0f, NAN}) {
        SCOPED_TRACE(speed);
        EXPECT_EQ(SCR_SlideConsole(240, 0, speed), 240);
        EXPECT_EQ(SCR_SlideConsole(0, 240, speed), 0);
    }
    EXPECT_EQ(SCR_SlideConsole(0, 240, INFINITY), 240);
    EXPECT_EQ(SCR_SlideConsole(240, 0, INFINITY), 0);
}

TEST(ScreenRefresh, FirstMatchingOverlayWins)
{
    using O = ScreenOverlay;
    const struct {
        bool console_full, local_server, modal, plaque;
        int intermission;
        bool keys_to_game;
        O overlay;
    } cases[] = {
        {true, true, true, true, 1, true, O::LoadingScreen},
        {true, false, true, false, 0, true, O::Modal},
        {false, true, false, true, 1, true, O::LoadingScreen},
        {false, false, false, false, 1, true, O::Intermission},
        {false, false, false, false, 1, false, O::Game},
        {false, false, false, false, 2, true, O::Finale},
        {false, false, false, false, 0, true, O::Game},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SCR_ChooseOverlay(c.console_full, c.local_server, c.modal, c.plaque, c.intermission, c.keys_to_game),
                  c.overlay);
}

TEST(ScreenRefresh, FrameRateCounterSkipsEqualReadingsAndCroaks)
{
    FrameRateCounter counter;
    int croak = 0;
    EXPECT_FALSE(SCR_StepFrameRate(&counter, 10.0, 5.0, 0, &croak));
    // 50 ms later: 20 frames a second, below a threshold of 30.
    EXPECT_TRUE(SCR_StepFrameRate(&counter, 10.05, 5.1, 30, &croak));
    EXPECT_EQ(croak, 20);
    EXPECT_STREQ(counter.text, " 20 FPS");
    // The same reading again: no division by zero, nothing changes.
    const FrameRateCounter before = counter;
    EXPECT_FALSE(SCR_StepFrameRate(&counter, 10.05, 5.3, 30, &croak));
    EXPECT_STREQ(counter.text, before.text);
    EXPECT_EQ(counter.count, before.count);
    // An absurdly short frame is held to a sane figure.
    SCR_StepFrameRate(&counter, 10.05 + 1e-12, 5.5, 0, &croak);
    EXPECT_STREQ(counter.text, "99999 FPS");
    EXPECT_EQ(counter.lowest, 1000);  // tracked only from 200 frames on
}

TEST(ScreenRefresh, FrameRateAverageStartsOverWhenTheCountIsReset)
{
    FrameRateCounter counter;
    int croak = 0;
    double now = 10;
    auto frame = [&](double seconds) {
        now += seconds;
        SCR_StepFrameRate(&counter, now, now, 0, &croak);
    };
    frame(1);
    for (int i = 0; i < 5; ++i) frame(0.05);  // 20 frames a second
    counter.count = 0;                         // what a sign-on step does
    frame(0.02);                               // 50
    EXPECT_FLOAT_EQ(counter.average, 50);
    frame(0.01);                               // 100: averaged with the 50, not in place of it
    EXPECT_FLOAT_EQ(counter.average, 75);
    EXPECT_EQ(counter.count, 2);
}

}  // namespace
