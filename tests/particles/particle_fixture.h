#pragma once
// Particle tests: a fresh game tree and search path, the texture manager on a recording
// backend, a seeded random generator, the client time set by the test and a generated world
// with a floor at z = 0, a water pool, a sky box and a wall.
#include "client/client.h"
#include "models/model.h"
#include "particles/particles.h"
#include "tests/support/support.h"
#include "tools/lib/bsp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace particle_test {

// Points of the generated world.
constexpr float kOpen[3] = {0, 0, 64};        // open air above the floor
constexpr float kWater[3] = {150, 150, 32};   // inside the water pool (100..200, 100..200, 0..64)
constexpr float kSlime[3] = {150, -150, 32};  // inside the slime pool
constexpr float kLava[3] = {-150, 150, 32};   // inside the lava pool
constexpr float kSky[3] = {-150, -150, 230};  // inside the sky box (-200..-100, .., 200..256)
constexpr float kSolid[3] = {0, 0, -16};      // below the floor

class ParticleTest : public ::testing::Test {
protected:
    GameTree tree;

    void SetUp() override;
    void TearDown() override;

    // The search path (with extra command-line arguments), an empty model table and texture
    // manager, then the pool; the world is loaded unless `with_world` is false.
    void Start(const std::vector<std::string>& extra = {}, bool with_world = true);
    void LoadWorld();
    void SetTime(double time) { client_level.time = time; }

    int ActiveCount() const;
    int FreeCount() const;
    std::vector<Particle*> Active() const;  // newest first
    // Every free record filled with a recognisable pattern, so a test sees which fields a
    // spawner set.
    void PoisonFreeRecords();
    // Sets a variable, making it when nothing has registered it yet.
    static void SetVariable(const char* name, const char* value);

    Model* world = nullptr;
};

// A record's fields equal the poison pattern.
bool IsPoison(float value);
constexpr float kPoison = -12345.0f;

}  // namespace particle_test
