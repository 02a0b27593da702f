// The terrain height map: any file attaches or is refused, and the grid built from what
// attached reads only inside the heights at every step.
#ifdef MARVOLEN_FUZZ
#include "tests/fuzz/fuzz_support.h"

#include "client/client.h"
#include "models/model.h"
#include "renderer/terrain.h"

#include <string>

std::vector<gen::Bytes> FuzzSeeds()
{
    gen::Bytes ramp(TERRAIN_BYTES);
    for (int i = 0; i < TERRAIN_BYTES; i++) ramp[i] = static_cast<uint8_t>(i / TERRAIN_SIZE / 2);
    return {ramp, gen::Bytes(TERRAIN_BYTES - 1, 7), gen::Bytes(1000, 1)};
}

void FuzzOne(const uint8_t* data, size_t size)
{
    static Model world{};
    std::snprintf(world.name, sizeof(world.name), "maps/fuzz.bsp");
    world.terrain = nullptr;
    client_level.worldmodel = &world;
    Fuzz_WriteGameFile("env/fuzz.raw", data, size);
    Terrain_Load("env/fuzz.raw");
    if (const Terrain* terrain = Terrain_Current()) {
        const int step = Terrain_Step(size ? static_cast<float>(data[0]) - 100 : 8);
        const auto strips = Terrain_BuildStrips(terrain->heights, step);
        (void)strips;
    }
    client_level.worldmodel = nullptr;
}
#endif
