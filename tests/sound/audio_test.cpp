// The output device: the capture ring, the simulated output on the clock, and SDL's device
// under its dummy, disk and missing drivers.
#include "core/common.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "tests/sound/sound_fixture.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace {

// Sets an environment variable for the scope and puts the old value back.
class EnvScope {
public:
    EnvScope(const char* name, const char* value) : name_(name)
    {
        // Null means unset, which is kept apart from set but empty, so the destructor can remove a
        // variable that was not there before.
        const char* old = getenv(name);
        had_ = old != nullptr;
        // The text is copied because the setenv below may invalidate the pointer getenv returned.
        if (old) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvScope()
    {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the scope; the tests pass string
    // literals.
    const char* name_;
    bool had_ = false;
    std::string old_;
};

// The command line for the scope (COM_ArgValues keeps pointers to the texts).
class ArgsScope {
public:
    explicit ArgsScope(std::vector<std::string> args) : texts_(std::move(args))
    {
        // The empty text fills slot 0, the program name's place, so real options start at index 1.
        // It must go in before the pointers below are taken, since an insert moves the strings.
        texts_.insert(texts_.begin(), "");
        for (const std::string& t : texts_) list_.push_back(t.c_str());
        COM_SetArguments(static_cast<int>(list_.size()), list_.data());
    }
    ~ArgsScope()
    {
        const char* none[] = {""};
        COM_SetArguments(1, none);
    }

private:
    std::vector<std::string> texts_;
    std::vector<const char*> list_;
};

}  // namespace

using audio_capture = SoundTest;

TEST_F(audio_capture, DescriptorAndMaskedPosition)
{
    StartCapture(1, 8, 11025, 4096);
    EXPECT_EQ(shm->channels, 1);
    EXPECT_EQ(shm->samplebits, 8);
    EXPECT_EQ(shm->speed, 11025);
    EXPECT_EQ(shm->samples, 4096);
    EXPECT_EQ(shm->submission_chunk, 1);
    EXPECT_EQ(shm->soundalive, 1);
    ASSERT_NE(shm->buffer, nullptr);
    // The positions cover the start, the last index and the wrap: 4096 reads as 0, and 4096 * 3 +
    // 5 reads as 5.
    for (uint64_t position : {0ull, 17ull, 4095ull, 4096ull, 4096ull * 3 + 5}) {
        Platform_CaptureSetPosition(position);
        EXPECT_EQ(SNDDMA_ReadPosition(), static_cast<int>(position & 4095)) << position;
    }

    ConsoleCapture out;
    PlatformCaptureConfig odd;
    odd.samples = 3000;  // not a power of two
    Platform_CaptureConfigure(odd);
    // The device is already running with the good format, so it is restarted to open with the odd
    // one.
    S_StopDevice();
    S_StartDevice();
    EXPECT_FALSE(snd_started);
    EXPECT_TRUE(out.contains("Sound output failed to start: capture output: unsupported format\n")) << out.text();
}

TEST_F(audio_capture, SimulatedOutputFollowsTheClock)
{
    S_StopDevice();
    // The clock starts far from zero, so the 0 read below shows that the position counts from the
    // device's start.
    Platform_UseFakeClock(5000000000ull);
    snd_simulated = true;
    S_StartDevice();
    ASSERT_TRUE(snd_started);
    EXPECT_EQ(shm->channels, 2);
    EXPECT_EQ(shm->samplebits, 16);
    EXPECT_EQ(shm->speed, 22050);
    EXPECT_EQ(shm->samples, 32768);
    EXPECT_EQ(shm->gamealive, 1);
    EXPECT_EQ(SNDDMA_ReadPosition(), 0);
    // A tenth of a second at 22050 Hz is 2205 frames, and two channels make that 4410 samples, the
    // unit of the position.
    Platform_AdvanceFakeClock(PLATFORM_COUNTER_FREQUENCY / 10);  // 2205 frames
    EXPECT_EQ(SNDDMA_ReadPosition(), 4410);
    // 24255 frames are 48510 samples, past the 32768 of the ring, so the position wraps to 15742.
    Platform_AdvanceFakeClock(PLATFORM_COUNTER_FREQUENCY);  // 24255 frames in all
    EXPECT_EQ(SNDDMA_ReadPosition(), (24255 * 2) & 32767);
    // Stopping clears shm, so the pointer is saved to read gamealive afterwards.
    DmaDescriptor* d = shm;
    S_StopDevice();
    EXPECT_FALSE(snd_started);
    EXPECT_EQ(d->gamealive, 0);
    EXPECT_EQ(shm, nullptr);
    Platform_UseRealClock();
}

// SDL's own device. The dummy driver plays nothing but runs its callback at the device's pace.
using audio_sdl = SoundTest;

TEST_F(audio_sdl, DummyDriverStartsAndAdvances)
{
    S_StopDevice();
    SNDDMA_UseDevice(nullptr);
    // SDL reads the variable when its audio starts, so it must be set before S_StartDevice.
    EnvScope driver("SDL_AUDIODRIVER", "dummy");
    ConsoleCapture out;
    S_StartDevice();
    ASSERT_TRUE(snd_started) << out.text();
    EXPECT_EQ(shm->channels, 2);
    EXPECT_EQ(shm->samplebits, 16);
    EXPECT_EQ(shm->speed, 22050);
    EXPECT_EQ(shm->samples, 32768);
    int first = SNDDMA_ReadPosition();
    bool moved = false;
    // Waits at most about five seconds and ends at the first change. Any difference counts, since
    // a wrapped position can be lower than the first.
    for (int i = 0; i < 500 && !moved; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        moved = SNDDMA_ReadPosition() != first;
    }
    EXPECT_TRUE(moved) << "the play position never advanced";
    S_StopDevice();
    EXPECT_FALSE(snd_started);
}

TEST_F(audio_sdl, SpeedOption)
{
    struct Case {
        std::vector<std::string> args;
        int speed;
        // Null means that the console must not mention sndspeed at all.
        const char* message;
    };
    // Bad rates fall back to 22050: a missing value, one below and one above the range, trailing
    // letters, and a number too large for 64 bits.
    const Case cases[] = {
        {{"-sndspeed", "11025"}, 11025, nullptr},
        {{"-sndspeed", "44100"}, 44100, nullptr},
        {{"-sndspeed"}, 22050, "-sndspeed needs a rate; using 22050\n"},
        {{"-sndspeed", "5"}, 22050, "-sndspeed 5 is not a rate from 8000 to 96000; using 22050\n"},
        {{"-sndspeed", "100000"}, 22050, "-sndspeed 100000 is not a rate from 8000 to 96000; using 22050\n"},
        {{"-sndspeed", "22k"}, 22050, "-sndspeed 22k is not a rate from 8000 to 96000; using 22050\n"},
        {{"-sndspeed", "99999999999999999999"}, 22050, "is not a rate"},
    };
    S_StopDevice();
    SNDDMA_UseDevice(nullptr);
    EnvScope driver("SDL_AUDIODRIVER", "dummy");
    for (const Case& c : cases) {
        // Made anew for each case, before the start that reads the option, and undone at the end
        // of the pass.
        ArgsScope args(c.args);
        ConsoleCapture out;
        S_StartDevice();
        ASSERT_TRUE(snd_started) << c.args.back();
        EXPECT_EQ(shm->speed, c.speed) << c.args.back();
        if (c.message)
            EXPECT_TRUE(out.contains(c.message)) << out.text();
        else
            EXPECT_EQ(out.text().find("sndspeed"), std::string::npos) << out.text();
        S_StopDevice();
    }
}

TEST_F(audio_sdl, MissingDriverLeavesSoundOff)
{
    S_StopDevice();
    SNDDMA_UseDevice(nullptr);
    EnvScope driver("SDL_AUDIODRIVER", "nosuch");
    ConsoleCapture out;
    S_StartDevice();
    EXPECT_FALSE(snd_started);
    EXPECT_EQ(shm, nullptr);
    EXPECT_TRUE(out.contains("Sound output failed to start: ")) << out.text();
    EXPECT_TRUE(out.contains("nosuch")) << out.text();
    // The failure must be reported exactly once, so the newlines are counted.
    size_t lines = 0;
    for (char c : out.text()) lines += c == '\n';
    EXPECT_EQ(lines, 1u) << out.text();
}

// The disk driver writes what the device plays into a file, paced about real time. A square wave
// painted ahead of the play position must reach it at its pitch; no time is asserted, only the
// signal, and the wait is bounded.
using audio_disk = SoundTest;

TEST_F(audio_disk, SquareWaveReachesTheFile)
{
    std::string raw = tree.path() + "/out.raw";
    S_StopDevice();
    SNDDMA_UseDevice(nullptr);
    EnvScope driver("SDL_AUDIODRIVER", "disk");
    EnvScope file("SDL_DISKAUDIOFILE", raw.c_str());
    // Null removes any inherited delay, which would change the driver's pace.
    EnvScope no_delay("SDL_DISKAUDIODELAY", nullptr);

    gen::WavDesc desc;
    desc.rate = 22050;
    desc.width = 2;
    desc.samples = gen::Wav_Square16(22050, 22050, 441, 8000);
    desc.cue = 0;  // loops for as long as the test paints
    WriteSound("beep.wav", gen::Wav_Build(desc));

    S_StartDevice();
    ASSERT_TRUE(snd_started);
    sfx_t* beep = Effect("beep.wav");
    SoundSample* sc = S_LoadEffectData(beep);
    ASSERT_NE(sc, nullptr);
    ASSERT_EQ(sc->loopstart, 0);
    // Painting starts from zero to line up with played, which also counts frames from the device's
    // start.
    paintedtime = 0;
    total_channels = FIRST_STATIC_CHANNEL;
    Play(FIRST_DYNAMIC_CHANNEL, beep, 255, 255);

    const int frames_in_ring = shm->samples / shm->channels;
    int wraps = 0;
    int last = 0;
    int played = 0;
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (played < 22050 + 4410 && std::chrono::steady_clock::now() < give_up) {
        int position = SNDDMA_ReadPosition();
        // A lower position means the ring wrapped. This holds only if the loop polls more than
        // once per ring, about 0.74 seconds for 16384 frames at 22050 Hz.
        if (position < last) ++wraps;
        last = position;
        played = wraps * frames_in_ring + position / shm->channels;
        // If the device has overtaken the painting, skip ahead rather than paint frames already
        // played.
        if (paintedtime < played) paintedtime = played;
        int end = played + 2205;
        // Painting further than one ring ahead would overwrite frames not yet played.
        if (end - played > frames_in_ring) end = played + frames_in_ring;
        S_MixChannels(end);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The device is stopped before the file is read, so that writing has ended.
    S_StopDevice();
    ASSERT_GE(played, 22050) << "the device did not play a second within the bound";

    std::ifstream in(raw, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> left;
    // Each frame is four bytes, left channel first, low byte first. The low byte must be unsigned
    // or its sign would spill into the high one: C0 E0 gives -8000.
    for (size_t i = 0; i + 3 < bytes.size(); i += 4)
        left.push_back(static_cast<int16_t>(static_cast<unsigned char>(bytes[i]) | (bytes[i + 1] << 8)));
    size_t first = 0;
    while (first < left.size() && left[first] == 0) ++first;
    // Silence is trimmed at both ends so it does not dilute the rate. An all-silent file leaves a
    // length of 0 and stops at the assert below.
    size_t last_loud = left.size();
    while (last_loud > first && left[last_loud - 1] == 0) --last_loud;
    ASSERT_GT(last_loud - first, 11025u) << "less than half a second of signal in the file";
    int crossings = 0;
    for (size_t i = first + 1; i < last_loud; ++i)
        if ((left[i - 1] < 0) != (left[i] < 0)) ++crossings;
    double seconds = static_cast<double>(last_loud - first) / 22050.0;
    double rate = crossings / seconds;
    // A 441 Hz square wave changes sign twice per cycle, hence 882 a second.
    EXPECT_NEAR(rate, 882.0, 882.0 * 0.05);
    // The level written is the painted one: 8000 at full side volume and `volume` 1.
    EXPECT_EQ(std::abs(left[first + 10]), (255 * 8000 >> 8));
}
