// CD audio on the simulated drive: start-up, the `cd` command, the music switch, bad track
// numbers, failing requests and the disc's door, read through the drive's request log.
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/sys.h"
#include "platform/cdrom.h"
#include "platform/clock.h"
#include "sound/cdaudio.h"
#include "sound/sound.h"
#include "tests/support/engine.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Ten tracks: a data track, then audio tracks of 30, 31, ... 38 seconds.
const char* const kDisc = "d60,a30,a31,a32,a33,a34,a35,a36,a37,a38";

// Each test gets a reset player on the simulated drive, but not a started one: the test calls
// Start or CDAudio_Init itself. Commands go in through Run, and what the drive was asked to do
// comes out through Requests and Plays.
class cd_audio : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestEngine_Memory();
        // The variable may still be registered from an earlier test in the same process, so it is
        // looked up first and then set back to 1 either way.
        if (!Cvar_Lookup(bgmvolume.name)) Cvar_RegisterVariable(&bgmvolume);
        Cvar_SetFloat(bgmvolume.name, 1);
        System_Dedicated = false;
        // With the fake clock, play positions change only when a test advances it, so the times in
        // the expected requests are exact.
        Platform_UseFakeClock(1000000000ull);
        CDAudio_ResetForTests();
        Platform_SimulatedCdConfigure(kDisc);
        Platform_SimulatedCdClearLog();
        CDAudio_UseDevice(Platform_SimulatedCdDevice());
    }
    void TearDown() override
    {
        CDAudio_Shutdown();
        CDAudio_UseDevice(nullptr);
        CDAudio_ResetForTests();
        Platform_UseRealClock();
        // The argument list is global, so a test that set -nocdaudio must not pass it on to the
        // next one.
        const char* none[] = {""};
        COM_SetArguments(1, none);
    }
    // Inserts the given disc, starts the player and returns what it printed. A start that does not
    // return 0 fails the test but does not end it.
    std::string Start(const std::string& disc = kDisc)
    {
        Platform_SimulatedCdConfigure(disc);
        ConsoleCapture out;
        EXPECT_EQ(CDAudio_Init(), 0);
        return out.text();
    }
    static std::string Run(const std::string& text)
    {
        ConsoleCapture out;
        Cmd_ExecuteLine(text.c_str(), CMD_SOURCE_LOCAL);
        return out.text();
    }
    // The requests logged since the last call.
    static std::vector<std::string> Requests()
    {
        // Reading also empties the log. A bare Requests() call therefore serves to drop the
        // requests made so far, so that the next check sees only later ones.
        std::vector<std::string> log = Platform_SimulatedCdLog();
        Platform_SimulatedCdClearLog();
        return log;
    }
    static std::vector<std::string> Plays(const std::vector<std::string>& log)
    {
        std::vector<std::string> out;
        // Keeps the requests that move or halt the music, and drops status and door requests.
        // "play" and "resume" are matched by prefix because positions follow them; "stop" and
        // "pause" stand alone.
        for (const std::string& line : log)
            if (line.rfind("play", 0) == 0 || line == "stop" || line == "pause" || line.rfind("resume", 0) == 0)
                out.push_back(line);
        return out;
    }
};

}  // namespace

TEST_F(cd_audio, NoDriveNoOptionAndDedicated)
{
    // Replaces the simulated drive from SetUp with one that cannot be opened. After the failed
    // start the "cd" command must not exist, and the frame, play and shutdown calls must still be
    // harmless.
    CDAudio_UseDevice(Platform_NoCdDevice());
    ConsoleCapture out;
    EXPECT_EQ(CDAudio_Init(), -1);
    EXPECT_EQ(out.text(), "CDAudio_Init: MCI_OPEN failed (1)\n");
    EXPECT_FALSE(Cmd_IsCommand("cd"));
    CDAudio_Frame();
    CDAudio_PlayTrack(3, false);
    CDAudio_Shutdown();

    CDAudio_UseDevice(Platform_SimulatedCdDevice());
    out.clear();
    // The first entry is the program's own place in the list, so the option stands second.
    const char* args[] = {"", "-nocdaudio"};
    COM_SetArguments(2, args);
    EXPECT_EQ(CDAudio_Init(), -1);
    // The option is taken away again so that the dedicated flag alone has to stop the next start.
    const char* none[] = {""};
    COM_SetArguments(1, none);
    System_Dedicated = true;
    EXPECT_EQ(CDAudio_Init(), -1);
    System_Dedicated = false;
    EXPECT_EQ(out.text(), "");
    EXPECT_TRUE(Platform_SimulatedCdLog().empty()) << "no drive is opened";
}

TEST_F(cd_audio, StartInfoAndDataTrack)
{
    EXPECT_EQ(Start(), "CD Audio Initialized\n");
    EXPECT_EQ(Requests(), (std::vector<std::string>{"open", "time format tmsf", "status ready", "status tracks"}));
    // The volume reads 0 although bgmvolume is 1, because the player takes the variable over only
    // in CDAudio_Frame. That is why the other tests run a frame after Start before they play.
    EXPECT_EQ(Run("cd info"), "10 tracks\nVolume is 0.000000\n");
    CDAudio_Frame();
    // The capital letters check that the subcommand is matched without regard to case.
    EXPECT_EQ(Run("cd INFO"), "10 tracks\nVolume is 1.000000\n");
    // Track 1 of the disc is the data track, so it is refused with a message and no play request
    // reaches the drive.
    EXPECT_EQ(Run("cd play 1"), "CDAudio: track 1 is not audio\n");
    EXPECT_TRUE(Plays(Requests()).empty());
    EXPECT_EQ(Run("cd"), "");
    EXPECT_EQ(Run("cd whatever"), "");
}

TEST_F(cd_audio, SameTrackGoesOnAnotherReplacesIt)
{
    Start();
    CDAudio_Frame();
    Requests();
    Run("cd play 3");
    CDAudio_PlayTrack(3, true);  // the server names the track already playing
    // Positions are track:minute:second:frame. Track 3 is the disc's third entry, a31, so it ends
    // at 31 seconds. One play request in the log means the second call did nothing, although it
    // asked for looping.
    EXPECT_EQ(Plays(Requests()), (std::vector<std::string>{"play 3:00:00:00 to 3:00:31:00"}));
    CDAudio_PlayTrack(4, true);
    // A different track stops the old one first, then plays from its own start.
    EXPECT_EQ(Plays(Requests()), (std::vector<std::string>{"stop", "play 4:00:00:00 to 4:00:32:00"}));
    EXPECT_EQ(Run("cd info"), "10 tracks\nCurrently looping track 4\nVolume is 1.000000\n");
    Run("cd loop 5");
    EXPECT_EQ(Run("cd info"), "10 tracks\nCurrently looping track 5\nVolume is 1.000000\n");
    Platform_AdvanceFakeClock(120 * PLATFORM_COUNTER_FREQUENCY);  // well past the track's end
    EXPECT_EQ(Run("cd info"), "10 tracks\nCurrently looping track 5\nVolume is 1.000000\n");
    Requests();
    CDAudio_PlayTrack(5, true);
    // Track 5 lasts 33 seconds and 120 have passed, yet the player still counts it as the current
    // track, so naming it again sends nothing.
    EXPECT_TRUE(Plays(Requests()).empty()) << "the ended track is not started again";
}

TEST_F(cd_audio, RemapAndReset)
{
    Start();
    CDAudio_Frame();
    EXPECT_EQ(Run("cd remap 5 6"), "");
    // The numbers fill the table from track 1 upwards, and the listing shows only tracks that are
    // mapped to another one.
    EXPECT_EQ(Run("cd remap"), "  1 -> 5\n  2 -> 6\n");
    Requests();
    Run("cd play 1");
    // Track 1 is data, but its number is mapped to 5 before the audio check, so audio track 5
    // plays for its 33 seconds.
    EXPECT_EQ(Plays(Requests()), (std::vector<std::string>{"play 5:00:00:00 to 5:00:33:00"}));
    Run("cd reset");
    EXPECT_EQ(Run("cd remap"), "");
    std::vector<std::string> log = Requests();
    EXPECT_NE(std::find(log.begin(), log.end(), "stop"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "status ready"), log.end()) << "the disc is read again";

    // 120 numbers: the command line keeps 80 arguments, so entries 1 to 78 are set and nothing
    // past the table is touched; values are bytes.
    std::string many = "cd remap";
    // Entry i is mapped to i + 1 so that it shows up in the listing. Entry 78 gets 300, which a
    // byte holds as 300 - 256 = 44.
    for (int i = 1; i <= 120; ++i) many += " " + std::to_string(i == 78 ? 300 : i + 1);
    Run(many);
    std::string listed = Run("cd remap");
    // rfind with position 0 tests whether the text starts with these lines.
    EXPECT_EQ(listed.rfind("  1 -> 2\n  2 -> 3\n", 0), 0u) << listed;
    EXPECT_NE(listed.find("  77 -> 78\n  78 -> 44\n"), std::string::npos) << listed;
    // "cd" and "remap" take two of the 80 arguments, which leaves 78 numbers. Entry 79 still maps
    // to itself and is not listed.
    EXPECT_EQ(listed.find("  79 ->"), std::string::npos) << listed;
}

TEST_F(cd_audio, MusicSwitch)
{
    Start();
    Cvar_SetFloat(bgmvolume.name, 0);
    CDAudio_Frame();
    Requests();
    Run("cd play 3");
    // With the music off a track is still started, then paused at once, so that switching the
    // music on can resume it.
    EXPECT_EQ(Plays(Requests()), (std::vector<std::string>{"play 3:00:00:00 to 3:00:31:00", "pause"}));
    EXPECT_EQ(Run("cd info"), "10 tracks\nPaused playing track 3\nVolume is 0.000000\n");
    Cvar_SetFloat(bgmvolume.name, 0.5f);
    CDAudio_Frame();
    // The variable works as a switch: 0.5 differs from the 0 last seen, so the music goes on and
    // the variable is rewritten to 1.
    EXPECT_EQ(bgmvolume.value, 1.0f);
    // A resume runs from the paused position to the start of the next track, not to the track's
    // length as a play does.
    EXPECT_EQ(Plays(Requests()), (std::vector<std::string>{"resume 3:00:00:00 to 4:00:00:00"}));
    Platform_AdvanceFakeClock(5 * PLATFORM_COUNTER_FREQUENCY);
    Run("cd pause");
    Run("cd resume");
    // Five seconds of fake time passed since the last resume, so the pause is at 3:00:05:00 and
    // the music goes on from there.
    EXPECT_EQ(Plays(Requests()), (std::vector<std::string>{"pause", "resume 3:00:05:00 to 4:00:00:00"}));
    Cvar_SetFloat(bgmvolume.name, 0.7f);
    CDAudio_Frame();
    EXPECT_EQ(bgmvolume.value, 0.0f) << "any change switches the music off again";
    EXPECT_EQ(Plays(Requests()), (std::vector<std::string>{"pause"}));
}

TEST_F(cd_audio, BadTrackNumbersAndFailingRequests)
{
    Start();
    CDAudio_Frame();
    Requests();
    {
        DeveloperScope developer;
        EXPECT_EQ(Run("cd play 150"), "CDAudio: Bad track number 150.\n");
        // Track numbers are bytes: 300 becomes 300 - 256 = 44, which is past the ten tracks. In
        // the same way 1000 becomes 1000 - 3 x 256 = 232 below.
        EXPECT_EQ(Run("cd play 300"), "CDAudio: Bad track number 44.\n");
        EXPECT_EQ(Run("cd play 0"), "CDAudio: Bad track number 0.\n");
        ConsoleCapture out;
        CDAudio_PlayTrack(200, true);                          // a server's byte
        CDAudio_PlayTrack(static_cast<uint8_t>(1000), true);  // a demo's forced track
        EXPECT_EQ(out.text(), "CDAudio: Bad track number 200.\nCDAudio: Bad track number 232.\n");
    }
    EXPECT_EQ(Run("cd play 150"), "") << "only with developer";
    EXPECT_TRUE(Plays(Requests()).empty());

    CDAudio_Shutdown();
    CDAudio_ResetForTests();
    // Each failure gets a fresh start, since the failing requests are part of the disc description
    // that Start configures.
    Start(std::string(kDisc) + ",fail:play");
    CDAudio_Frame();
    DeveloperScope developer;
    EXPECT_EQ(Run("cd play 3"), "CDAudio: MCI_PLAY failed (2)\n");
    // A play request that fails must not leave track 3 recorded as playing.
    EXPECT_EQ(Run("cd info"), "10 tracks\nVolume is 1.000000\n") << "nothing changed";
    CDAudio_Shutdown();
    CDAudio_ResetForTests();
    Start(std::string(kDisc) + ",fail:pause,fail:type");
    CDAudio_Frame();
    // The query for the track's type fails here, which ends the command before any play request.
    EXPECT_EQ(Run("cd play 3"), "MCI_STATUS failed (2)\n");
    CDAudio_Shutdown();
    CDAudio_ResetForTests();
    Start(std::string(kDisc) + ",fail:pause");
    CDAudio_Frame();
    Run("cd play 3");
    // This message has no line end, unlike the others.
    EXPECT_EQ(Run("cd pause"), "MCI_PAUSE failed (2)");
    // After a failed pause the track must still count as playing, not paused.
    EXPECT_EQ(Run("cd info"), "10 tracks\nCurrently playing track 3\nVolume is 1.000000\n");
}

TEST_F(cd_audio, DiscAndDoor)
{
    // A missing disc does not fail the start: Start also checks that CDAudio_Init returned 0.
    EXPECT_EQ(Start("d60,a30,a30,nodisc"), "CDAudio_Init: No CD in player.\nCD Audio Initialized\n");
    EXPECT_EQ(Run("cd play 3"), "No CD in player.\n");
    EXPECT_EQ(Run("cd remap 2"), "") << "remap needs no disc";
    CDAudio_Shutdown();
    CDAudio_ResetForTests();

    Start();
    CDAudio_Frame();
    Run("cd play 3");
    Requests();
    EXPECT_EQ(Run("cd eject"), "");
    EXPECT_EQ(Requests(), (std::vector<std::string>{"stop", "door open"}));
    EXPECT_EQ(Run("cd play 3"), "No CD in player.\n");
    // The play attempt asks the drive again whether a disc is ready, and gives up without a play
    // request when there is none.
    EXPECT_EQ(Requests(), (std::vector<std::string>{"status ready"})) << "the disc is read again";
    Run("cd close");
    Run("cd play 3");
    std::vector<std::string> log = Requests();
    EXPECT_EQ(log.front(), "door closed");
    EXPECT_EQ(Plays(log), (std::vector<std::string>{"play 3:00:00:00 to 3:00:31:00"}));

    CDAudio_Shutdown();
    CDAudio_Shutdown();
    // The first shutdown stops the playing track and closes the drive; the second must send
    // nothing.
    EXPECT_EQ(Requests(), (std::vector<std::string>{"stop", "close"})) << "closed exactly once";
}

TEST_F(cd_audio, EjectEndsThePlayAndThePause)
{
    // The stop request fails, so the player cannot rely on it to forget the track when the disc is
    // ejected.
    Start(std::string(kDisc) + ",fail:stop");
    CDAudio_Frame();
    CDAudio_PlayTrack(3, true);
    Run("cd eject");
    Run("cd close");
    EXPECT_EQ(Run("cd info"), "10 tracks\nVolume is 1.000000\n") << "the open door stopped the drive";
    Requests();
    CDAudio_PlayTrack(3, true);  // the next level names the same track
    // If track 3 were still recorded as playing, this call would be skipped as a repeat and the
    // level would stay silent.
    EXPECT_EQ(Plays(Requests()), (std::vector<std::string>{"play 3:00:00:00 to 3:00:31:00"}));

    Run("cd pause");
    Run("cd eject");
    Run("cd close");
    EXPECT_EQ(Run("cd info"), "10 tracks\nVolume is 1.000000\n") << "nothing paused on the disc put back";
    Requests();
    Cvar_SetFloat(bgmvolume.name, 0);
    // A frame must run after each change, or the player would never see the 0 between two values
    // of 1.
    CDAudio_Frame();
    Cvar_SetFloat(bgmvolume.name, 1);
    CDAudio_Frame();
    Run("cd resume");
    // Neither the switch nor "cd resume" may resume a track that was paused before the eject.
    EXPECT_TRUE(Plays(Requests()).empty());
}
