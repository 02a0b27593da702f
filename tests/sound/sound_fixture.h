#pragma once
// The sound module on the capture output: memory, a game tree for "sound/" files, a started
// capture ring of any format, and effects whose cached samples are let go after each test.
#include "platform/audio.h"
#include "sound/snd_local.h"
#include "tests/support/support.h"
#include "tools/lib/wav.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Stops what runs and starts the capture output in this format (position 0).
    void StartCapture(int channels = 2, int bits = 16, int speed = 22050, int samples = 32768);
    // A fresh effect of that name, its sample freed at the end of the test.
    sfx_t* Effect(const std::string& name);
    // Writes "sound/<name>" under the game folder.
    void WriteSound(const std::string& name, const gen::Bytes& wav);
    // An effect whose cached sample holds these values (width 1: bytes as stored, signed;
    // width 2: 16-bit values).
    sfx_t* MadeSample(const std::string& name, int width, const std::vector<int>& values, int loopstart = -1);
    // A channel playing the effect from its start at paint time `paintedtime`.
    SoundChannel* Play(int index, sfx_t* sfx, int left, int right);
    void SetVolume(float value);
    // The ring as 16-bit values or bytes.
    int Ring16(int index) const;
    int Ring8(int index) const;

    GameTree tree;
    std::deque<sfx_t> effects;
};
