// Sound in headless windowed games: SDL's dummy device, its disk driver writing what it plays
// into a file, a missing driver, and "-nosound".
#include "tests/e2e/e2e.h"
#include "tools/lib/wav.h"

#include <cstdlib>
#include <fstream>

namespace {

// The length is in samples at 22050 Hz, so 2205 lasts a tenth of a second. At 441 Hz a period is
// 50 samples and changes sign twice.
gen::Bytes Beep(int frames, int cue = -1)
{
    gen::WavDesc d;
    d.rate = 22050;
    d.width = 2;
    d.samples = gen::Wav_Square16(frames, 22050, 441, 8000);
    d.cue = cue;
    return gen::Wav_Build(d);
}

class SoundBase : public EngineBase {
public:
    // The sounds are written before any test starts the engine, which looks them up by name under
    // sound/.
    SoundBase()
    {
        write("kv1/sound/misc/menu1.wav", Beep(2205));
        write("kv1/sound/beep.wav", Beep(22050));
    }
    std::string Log() const { return read("marvolen/bconsole.log"); }
};

TEST(E2eSound, DummyDeviceStartsAndPlays)
{
    SoundBase base;
    // The sound is played before soundlist so that it is loaded and listed: 2205 samples of 2
    // bytes make the 4410 expected below. There is no file for x, which must give a message and
    // not end the run.
    WriteAutoexec(base, {"soundinfo", "play misc/menu1", "soundlist", "play x", "w10", "toggleconsole", "quit"});
    RunResult run = RunEngine(Windowed(base), "", 60.0, kHeadless);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::string log = base.Log();
    for (const char* line : {"Sound sampling rate: 22050\n", "    1 stereo\n", "32768 samples\n", "   16 samplebits\n",
                             "22050 speed\n", " (16b)   4410 : misc/menu1.wav\n", "Total resident: ",
                             "Couldn't load sound/x.wav\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(log.find("failed to start"), std::string::npos) << log;
}

TEST(E2eSound, DiskDriverFileHoldsThePlayedTone)
{
    SoundBase base;
    const std::string raw = base.path() + "/played.raw";
    // The 300 frames of waiting keep the game alive while the tone plays; quitting at once would
    // cut it off.
    WriteAutoexec(base, {"play beep", "w100", "w100", "w100", "toggleconsole", "quit"});
    std::vector<std::string> env = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw};
    RunResult run = RunEngine(Windowed(base), "", 60.0, env);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    std::ifstream in(raw, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int> left;
    // Four bytes are one stereo frame, low byte first, and a cut-off last frame is dropped. The
    // low byte must be unsigned: -8000 is stored as C0 E0, and a sign-extended C0 would overwrite
    // the high byte and give -64.
    for (size_t i = 0; i + 3 < bytes.size(); i += 4)
        left.push_back(static_cast<int16_t>(static_cast<unsigned char>(bytes[i]) | (bytes[i + 1] << 8)));
    // Silence at both ends is trimmed. If nothing sounded, first reaches the size, end stays there
    // too, and the length of 0 fails the check below.
    size_t first = 0;
    while (first < left.size() && left[first] == 0) ++first;
    size_t end = left.size();
    while (end > first && left[end - 1] == 0) --end;
    // The one-second tone, less what the mixer skips when a loaded machine leaves it behind the
    // device (it catches up past the samples it missed, and the device plays silence meanwhile):
    // the pitch is taken over the sounding stretches only, apart at every run of silence longer
    // than the tone ever holds zero.
    ASSERT_GT(end - first, 22050u / 4) << base.Log();
    int crossings = 0;
    size_t sounding = 0;
    bool joined = false;  // the sample before belongs to the same stretch
    for (size_t i = first; i < end;) {
        size_t zeros = 0;
        while (i + zeros < end && left[i + zeros] == 0) ++zeros;
        // One to three zeros stay in the stretch and count as not negative, so -8000, 0, 8000 is
        // one crossing and not two.
        if (zeros >= 4) {
            i += zeros;
            joined = false;
            continue;
        }
        ++sounding;
        // Without joined, a gap would be bridged and its two sides compared; it also keeps left[i
        // - 1] from being read at i = 0.
        if (joined && (left[i - 1] < 0) != (left[i] < 0)) ++crossings;
        joined = true;
        ++i;
    }
    ASSERT_GT(sounding, 22050u / 4) << base.Log();
    // Two crossings a period at 441 Hz make 882 a second; 5 percent allows about 838 to 926.
    EXPECT_NEAR(crossings / (sounding / 22050.0), 882.0, 882.0 * 0.05);
}

TEST(E2eSound, MissingDriverLeavesTheGameRunning)
{
    SoundBase base;
    WriteAutoexec(base, {"soundinfo", "play beep", "toggleconsole", "quit"});
    // Only the audio driver name is bad, so the video still starts and a failure can come from
    // sound alone.
    RunResult run = RunEngine(Windowed(base), "", 60.0, {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=nosuch"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::string log = base.Log();
    EXPECT_NE(log.find("Sound output failed to start: "), std::string::npos) << log;
    EXPECT_NE(log.find("sound system not started\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Sound sampling rate"), std::string::npos) << log;
}

TEST(E2eSound, NoSoundKeepsTheVolumeInTheConfig)
{
    SoundBase base;
    // With -nosound the play commands are unknown, yet both volumes must still exist as variables:
    // they are read from here and have to survive the rewriting of the file at quit.
    base.write("marvolen/config.cfg", "volume \"0.3\"\nbgmvolume \"0.5\"\n");
    WriteAutoexec(base, {"play beep", "soundlist", "volume", "toggleconsole", "quit"});
    RunResult run = RunEngine(Windowed(base, {"-nosound"}), "", 60.0, kHeadless);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::string log = base.Log();
    EXPECT_NE(log.find("Unknown command \"play\"\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Unknown command \"soundlist\"\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\"volume\" is \"0.3\"\n"), std::string::npos) << log;
    const std::string config = base.read("marvolen/config.cfg");
    EXPECT_NE(config.find("volume \"0.3\"\n"), std::string::npos) << config;
    EXPECT_NE(config.find("bgmvolume \"0.5\"\n"), std::string::npos) << config;
}

}  // namespace
