/*
 * Sets up and clears the engine state that the particle tests run on. SetUp fixes the random seed,
 * clock, gravity, fog, wind and palette; Start then prepares memory, search path, models and
 * textures before creating the pool, and loads the generated world last. The counting and listing
 * helpers walk the engine's global lists, so they see whatever the code under test left there.
 * Those globals outlive the test object, which is why TearDown resets them by hand.
 */
#include "tests/particles/particle_fixture.h"

#include "client/cl_main.h"
#include "core/cvar.h"
#include "core/zone.h"
#include "models/texman.h"
#include "models/wad.h"
#include "platform/random.h"
#include "renderer/gl_autofx.h"
#include "renderer/gl_rmain.h"
#include "server/sv_main.h"
#include "tests/support/engine.h"
#include "tools/lib/palette.h"

#include <cstring>

namespace particle_test {

namespace {

// Empty callbacks: binds and uploads go nowhere, so textures get their numbers without a graphics
// context.
const TextureBackend silent_backend = {
    [](int) {},
    [](int, int, int, int, const unsigned char*) {},
    [](int, int) {},
};

}  // namespace

bool IsPoison(float value) { return value == kPoison; }

void ParticleTest::SetUp()
{
    // With a fixed seed the spawners draw the same numbers on every run, so range checks can't
    // pass once and fail the next time.
    Platform_SeedRandom(1234);
    client_level.time = 10;
    client_level.worldmodel = nullptr;
    sv_gravity.value = 800;
    for (Cvar* v : {&r_autofogfog, &r_autowindx, &r_autowindy, &r_autowindz}) v->value = 0;
    // Entry i is (i, 255 - i, i / 2): every palette colour tells its index.
    for (int i = 0; i < 256; ++i)
        VID_PaletteTable[i] = 0xff000000u | static_cast<uint32_t>(i) | (static_cast<uint32_t>(255 - i) << 8) |
                              (static_cast<uint32_t>(i / 2) << 16);
}

void ParticleTest::TearDown()
{
    GL_SetTextureBackend(nullptr);
    client_level.worldmodel = nullptr;
    client_level.time = 0;
    // Cleared so that a later test which hasn't called Start finds empty lists instead of this
    // test's records.
    Particle_Pool = nullptr;
    Particle_PoolSize = 0;
    Particle_FreeList = nullptr;
    Particle_Active = nullptr;
    Mod_ResetForTests();
    W_Reset();
}

// Runs after SetUp, whose clock it reads below. A second call within one test gives a new, empty
// pool: the helix test goes from 10 active records to a pool of 4 this way.
void ParticleTest::Start(const std::vector<std::string>& extra, bool with_world)
{
    TestEngine_Memory();
    TestEngine_FileSystem(tree.base(), extra);
    Mod_ResetForTests();
    W_Reset();
    GL_ResetTextureManager();
    GL_SetTextureBackend(&silent_backend);
    // The lookup keeps a repeated Start from registering the same variable twice.
    for (Cvar* folder : {&gl_themefolder, &gl_decalfolder})
        if (!Cvar_Lookup(folder->name)) Cvar_RegisterVariable(folder);
    R_MakeNoTexture();
    if (!r_cloudimage.string) r_cloudimage.string = const_cast<char*>("textures/clouds.tga");
    {
        // Swallows what Particle_Init prints, such as its notes on images the tree lacks.
        ConsoleCapture quiet;
        Particle_Init();
    }
    Particle_SetPreviousUpdateTime(client_level.time);
    if (with_world) LoadWorld();
}

void ParticleTest::LoadWorld()
{
    gen::MapDesc desc = gen::Map_BoxRoom(512, 512, 256, 29);
    // The boxes and the points in the header must move together: kWater (150, 150, 32) lies in
    // this first pool, 100..200 on x and y and 0..64 on z.
    gen::Map_AddLiquid(desc, {100, 100, 0}, {200, 200, 64});
    gen::Map_AddLiquid(desc, {100, -200, 0}, {200, -100, 64}, "*slime", gen::kContentsSlime);
    gen::Map_AddLiquid(desc, {-200, 100, 0}, {-100, 200, 64}, "*lava", gen::kContentsLava);
    gen::Map_AddBox(desc, {-200, -200, 200}, {-100, -100, 256}, "sky", gen::kContentsSky);
    gen::Map_AddBox(desc, {200, -50, 0}, {232, 50, 128}, "wall");
    tree.write("kv1/maps/t.bsp", gen::Bsp_Write(gen::Bsp_Build(desc)));
    world = Mod_FindAndLoad("maps/t.bsp", 1);
    ASSERT_NE(world, nullptr);
    client_level.worldmodel = world;
}

int ParticleTest::ActiveCount() const
{
    int n = 0;
    for (Particle* p = Particle_Active; p; p = p->next) ++n;
    return n;
}

int ParticleTest::FreeCount() const
{
    int n = 0;
    for (Particle* p = Particle_FreeList; p; p = p->next) ++n;
    return n;
}

std::vector<Particle*> ParticleTest::Active() const
{
    std::vector<Particle*> list;
    for (Particle* p = Particle_Active; p; p = p->next) list.push_back(p);
    return list;
}

// Fills just the records that are free at the time of the call, so it belongs after Start or a
// clear and before the spawner. The links keep their values, because this walk and the allocator
// both follow them.
void ParticleTest::PoisonFreeRecords()
{
    for (Particle* p = Particle_FreeList; p; p = p->next) {
        Particle* next = p->next;
        Particle* prev = p->prev;
        p->texnum = -777;
        p->contents = -777;
        for (float* f : {&p->die, &p->think, &p->alpha, &p->size, &p->bounce}) *f = kPoison;
        for (float* v : {p->scale, p->org, p->vel, p->org2, p->vel2})
            for (int i = 0; i < 3; ++i) v[i] = kPoison;
        std::memset(p->color, 0xab, 3);
        p->fade = 0xab;
        p->type = -777;
        p->additive = -777;
        p->style = -777;
        p->glowsize = -777;
        p->next = next;
        p->prev = prev;
    }
}

void ParticleTest::SetVariable(const char* name, const char* value)
{
    if (Cvar_Lookup(name))
        Cvar_Set(name, value);
    else
        Cvar_FindOrCreate(name, value, 0);
}

}  // namespace particle_test
