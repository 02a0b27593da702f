// Cutting liquid and sky faces into small polygons, the ripple table and the lava event cap.
#include "renderer/gl_warp.h"

#include "core/cvar.h"
#include "models/model.h"
#include "particles/particles.h"
#include "platform/random.h"
#include "renderer/gl_autofx.h"
#include "renderer/gl_rmain.h"
#include "renderer/gl_rsurf.h"
#include "client/cl_tent.h"
#include "client/client.h"
#include "tests/support/engine.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

namespace {

// A face of the given corners in order, on a model of its own that the loader is reading.
struct Face {
    std::vector<ModelVertex> vertices;
    std::vector<ModelEdge> edges;
    std::vector<int> surfedges;
    BrushTexture texture{};
    TextureInfo texinfo{};
    ModelSurface surface{};
    Model model{};

    explicit Face(const std::vector<std::array<float, 3>>& corners, const char* name = "*water")
    {
        for (const auto& c : corners) vertices.push_back({{c[0], c[1], c[2]}});
        edges.push_back({{0, 0}, 0});
        const int n = static_cast<int>(corners.size());
        for (int i = 0; i < n; i++) {
            edges.push_back({{uint16_t(i), uint16_t((i + 1) % n)}, 0});
            surfedges.push_back(i + 1);
        }
        std::snprintf(texture.name, sizeof(texture.name), "%s", name);
        texinfo.texture = &texture;
        texinfo.vecs[0][0] = 1;
        texinfo.vecs[0][3] = 99;  // offsets are not applied
        texinfo.vecs[1][1] = 0.5f;
        surface.texinfo = &texinfo;
        surface.numedges = n;
        model.vertexes = vertices.data();
        model.numvertexes = n;
        model.edges = edges.data();
        model.numedges = n + 1;
        model.surfedges = surfedges.data();
        model.numsurfedges = n;
        loadmodel = &model;
    }
    ~Face() { loadmodel = nullptr; }
    std::vector<SurfacePolygon*> polygons() const
    {
        std::vector<SurfacePolygon*> out;
        for (SurfacePolygon* p = surface.polys; p; p = p->next) out.push_back(p);
        return out;
    }
};

std::vector<std::array<float, 3>> Square(float size) { return {{0, 0, 0}, {size, 0, 0}, {size, size, 0}, {0, size, 0}}; }

class warp : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestEngine_Memory();
        GameTree tree;
        TestEngine_FileSystem(tree.base());
        gl_subdivide_size.value = 128;
    }
    void TearDown() override { gl_subdivide_size.value = 128; }
};

}  // namespace

TEST_F(warp, FacesAreCutOnTheGrid)
{
    Face small(Square(64));
    GL_SplitSurfacePolygons(&small.surface);
    ASSERT_EQ(small.polygons().size(), 1u);
    EXPECT_EQ(small.polygons()[0]->numverts, 4);

    Face large(Square(300));
    GL_SplitSurfacePolygons(&large.surface);
    const auto pieces = large.polygons();
    ASSERT_EQ(pieces.size(), 9u);
    float area = 0;
    for (const SurfacePolygon* p : pieces) {
        float mins[2] = {1e9f, 1e9f}, maxs[2] = {-1e9f, -1e9f};
        for (int i = 0; i < p->numverts; i++) {
            const float* v = R_PolygonVertex(p, i);
            for (int k = 0; k < 2; k++) {
                mins[k] = std::min(mins[k], v[k]);
                maxs[k] = std::max(maxs[k], v[k]);
            }
            // Coordinates are the position on the texture axes, with no offset.
            EXPECT_FLOAT_EQ(v[3], v[0]);
            EXPECT_FLOAT_EQ(v[4], v[1] * 0.5f);
        }
        for (int k = 0; k < 2; k++) {
            // Every piece lies inside one cell of the 128-unit grid.
            EXPECT_EQ(std::floor(mins[k] / 128), std::floor((maxs[k] - 0.01f) / 128)) << mins[k] << ".." << maxs[k];
        }
        area += (maxs[0] - mins[0]) * (maxs[1] - mins[1]);
    }
    EXPECT_FLOAT_EQ(area, 300.0f * 300.0f);
}

TEST_F(warp, TooManyCornersIsFatalAndACraftedFaceIsCutSafely)
{
    std::vector<std::array<float, 3>> circle;
    for (int i = 0; i < 61; i++)
        circle.push_back({float(100 * std::cos(i * 2 * M_PI / 61)), float(100 * std::sin(i * 2 * M_PI / 61)), 0});
    Face many(circle);
    EXPECT_EQ(ErrorOf([&] { GL_SplitSurfacePolygons(&many.surface); }), "Fatal: numverts = 61");

    // A 60-corner star that is far from convex: pieces may hold more corners than the face.
    std::vector<std::array<float, 3>> star;
    for (int i = 0; i < 60; i++) {
        const float r = i % 2 ? 40.0f : 1000.0f;
        star.push_back({float(r * std::cos(i * 2 * M_PI / 60)), float(r * std::sin(i * 2 * M_PI / 60)), float(i % 3)});
    }
    Face crafted(star);
    gl_subdivide_size.value = 64;
    GL_SplitSurfacePolygons(&crafted.surface);
    EXPECT_GT(crafted.polygons().size(), 10u);
    for (const SurfacePolygon* p : crafted.polygons()) EXPECT_GE(p->numverts, 3);

    // No size to cut at leaves the face whole.
    Face whole(Square(300));
    gl_subdivide_size.value = 0;
    GL_SplitSurfacePolygons(&whole.surface);
    EXPECT_EQ(whole.polygons().size(), 1u);
}

// Faces of a damaged map far out: one wholly past 9,999 units is cut like one near the origin,
// and one 1e29 units across, which a float cannot cut finely, loads with its pieces bounded.
TEST_F(warp, FacesFarFromTheOriginAreCutAndEnd)
{
    std::vector<std::array<float, 3>> far = Square(300);
    for (auto& corner : far) corner[0] += 20480;
    Face beyond(far);
    GL_SplitSurfacePolygons(&beyond.surface);
    EXPECT_EQ(beyond.polygons().size(), 9u);

    Face huge({{1.6e29f, -95, 48}, {3.2e29f, 0, 48}, {1.6e29f, -32, 24}});
    GL_SplitSurfacePolygons(&huge.surface);
    EXPECT_GE(huge.polygons().size(), 1u);
    EXPECT_LE(huge.polygons().size(), 16384u);
}

TEST_F(warp, RippleTableAndLavaEventCap)
{
    EXPECT_FLOAT_EQ(R_Turbulence(0), 0);
    EXPECT_NEAR(R_Turbulence(M_PI / 2 + 0.001), 8, 1e-4);
    EXPECT_NEAR(R_Turbulence(2 * M_PI + M_PI / 2 + 0.001), 8, 1e-4);

    // A lava face that is not drawn still runs its emitters: at most r_autohell pairs a level.
    Face lava(Square(300), "*lava");
    lava.texture.nodraw = 1;
    GL_SplitSurfacePolygons(&lava.surface);
    Platform_SeedRandom(7);
    const float saved_hell = r_autohell.value, saved_lava = r_autolava.value;
    r_autohell.value = 3;
    r_autolava.value = 0;
    R_ResetHellEffectCount();
    for (int frame = 0; frame < 3000; frame++) R_DrawWarpSurface(&lava.surface);
    EXPECT_EQ(R_HellEffectCount(), 3);
    // The next map starts the count again, on the server's spawn and the client's new map alike.
    client_level.worldmodel = nullptr;
    R_BeginMap();
    EXPECT_EQ(R_HellEffectCount(), 0);
    for (int frame = 0; frame < 3000; frame++) R_DrawWarpSurface(&lava.surface);
    EXPECT_EQ(R_HellEffectCount(), 3);
    r_autohell.value = saved_hell;
    r_autolava.value = saved_lava;
}

// Particles of a type in the pool.
int ParticlesOfType(int type)
{
    int n = 0;
    for (const Particle* p = Particle_Active; p; p = p->next) n += p->type == type;
    return n;
}

// The emitters of liquid faces over 10,000 vertex visits with a fixed seed: emitter-only faces
// rain or snow by their fourth character at 66 in 32,768 visits ("d" only 63 in 32,000 of those),
// within three standard deviations; a no-draw face named with a colour tints its fog.
TEST_F(warp, EmittersFireAtTheirChances)
{
    Particle_Init();
    const float saved[] = {r_autofogwater.value, r_autobubbleglobal.value};
    r_autobubbleglobal.value = 0;
    r_autofogwater.value = 0;
    constexpr int kVisits = 10000;
    constexpr double kChance = 66.0 / 32768;
    const struct {
        const char* name;
        int type;
        double chance;
    } cases[] = {
        {"*lura", ParticleType_Rain, kChance},
        {"*lusa", ParticleType_Snow, kChance},
        {"*luda", ParticleType_Rain, kChance * 63 / 32000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Particle_ClearAll();
        Platform_SeedRandom(11);
        Face face(Square(300), c.name);
        GL_SplitSurfacePolygons(&face.surface);
        int per_draw = 0;
        for (const SurfacePolygon* p : face.polygons()) per_draw += p->numverts;
        const int draws = kVisits / per_draw;
        for (int i = 0; i < draws; i++) R_DrawWarpSurface(&face.surface);
        const double n = static_cast<double>(draws) * per_draw;
        const double mean = n * c.chance, sigma = std::sqrt(n * c.chance * (1 - c.chance));
        const int count = ParticlesOfType(c.type);
        EXPECT_GE(count, mean - 3 * sigma);
        EXPECT_LE(count, mean + 3 * sigma + 1);
        EXPECT_EQ(ParticlesOfType(c.type == ParticleType_Rain ? ParticleType_Snow : ParticleType_Rain), 0);
    }

    // No-draw with digits from the ninth character: fog in the texture's effect colour.
    Particle_ClearAll();
    Face fog(Square(64), "*water1_200100050");
    fog.texture.nodraw = 1;
    fog.texture.effect_color[0] = 200;
    fog.texture.effect_color[1] = 100;
    fog.texture.effect_color[2] = 50;
    GL_SplitSurfacePolygons(&fog.surface);
    r_autofogwater.value = 1;
    for (int i = 0; i < 2000; i++) R_DrawWarpSurface(&fog.surface);
    int tinted = 0;
    for (const Particle* p = Particle_Active; p; p = p->next) {
        ASSERT_EQ(p->type, ParticleType_FogPatch);
        EXPECT_EQ(p->color[0], 200);
        EXPECT_EQ(p->color[1], 100);
        EXPECT_EQ(p->color[2], 50);
        tinted++;
    }
    EXPECT_GT(tinted, 0);

    // Steam: a white mist puff at 1 in 64 vertex visits (R x 128 / 32,767 < 2).
    Particle_ClearAll();
    Face steam(Square(300), "floor");
    GL_SplitSurfacePolygons(&steam.surface);
    int visits = 0;
    for (int i = 0; i < 300; i++) {
        R_EmitSurfaceSteam(&steam.surface);
        for (const SurfacePolygon* p : steam.polygons()) visits += p->numverts;
    }
    const double steam_mean = visits / 64.0, steam_sigma = std::sqrt(steam_mean * (1 - 1 / 64.0));
    const int puffs = ParticlesOfType(ParticleType_Mist);
    EXPECT_GE(puffs, steam_mean - 3 * steam_sigma);
    EXPECT_LE(puffs, steam_mean + 3 * steam_sigma);

    // Teleporters: glow implosions (homing) with r_autotele 1, focus implosions (sparks) beyond.
    Face tele(Square(64), "*teleport");
    GL_SplitSurfacePolygons(&tele.surface);
    tele.texture.nodraw = 1;  // emitters only, so no GL is needed
    const float saved_tele = r_autotele.value;
    r_autofogwater.value = 0;
    for (const auto& [setting, made, not_made] :
         {std::tuple{1.0f, ParticleType_Homing, ParticleType_Spark}, std::tuple{2.0f, ParticleType_Spark, ParticleType_Homing}}) {
        Particle_ClearAll();
        r_autotele.value = setting;
        for (int i = 0; i < 200; i++) R_DrawWarpSurface(&tele.surface);
        EXPECT_GT(ParticlesOfType(made), 0) << setting;
        EXPECT_EQ(ParticlesOfType(not_made), 0) << setting;
    }
    r_autotele.value = saved_tele;
    Particle_Pool = Particle_FreeList = Particle_Active = nullptr;
    Particle_PoolSize = 0;
    r_autofogwater.value = saved[0];
    r_autobubbleglobal.value = saved[1];
}

// r_autolava and r_autofogwater are variables a server can stuff: values past the int range
// (or not numbers) still give embers and tinted fog, never a conversion outside what an int holds.
TEST_F(warp, EmitterSettingsPastTheIntRange)
{
    Particle_Init();
    const float saved[] = {r_autolava.value, r_autofogwater.value, r_autobubbleglobal.value, r_autohell.value};
    r_autobubbleglobal.value = 0;
    r_autohell.value = 0;
    Face lava(Square(300), "*lava");
    lava.texture.nodraw = 1;
    GL_SplitSurfacePolygons(&lava.surface);
    Face fog(Square(300), "*water1_200100050");
    fog.texture.nodraw = 1;
    GL_SplitSurfacePolygons(&fog.surface);
    for (float value : {3e9f, -3e9f, 1e30f, std::nanf("")}) {
        SCOPED_TRACE(value);
        Particle_ClearAll();
        Platform_SeedRandom(5);
        r_autolava.value = value;
        r_autofogwater.value = 0;
        for (int i = 0; i < 50; i++) R_DrawWarpSurface(&lava.surface);
        r_autolava.value = 0;
        r_autofogwater.value = value;
        for (int i = 0; i < 300; i++) R_DrawWarpSurface(&fog.surface);
        EXPECT_GT(ParticlesOfType(ParticleType_FogPatch), 0);
    }
    Particle_Pool = Particle_FreeList = Particle_Active = nullptr;
    Particle_PoolSize = 0;
    r_autolava.value = saved[0];
    r_autofogwater.value = saved[1];
    r_autobubbleglobal.value = saved[2];
    r_autohell.value = saved[3];
}

TEST_F(warp, GrassGrowsWhereTheSineAllowsWithFramesNeverNegative)
{
    // Frames of a 4-frame model at placements either side of 0, at client time 0.
    const struct {
        double placement;
        int frame;
    } frames[] = {{5, 1}, {-5, 3}, {-4, 0}, {-1.5, 2}, {0, 0}};
    const float saved_speed = r_grasspeed.value;
    r_grasspeed.value = 0;
    for (const auto& f : frames) EXPECT_EQ(R_GrassFrame(f.placement, 4, 0), f.frame) << f.placement;
    r_grasspeed.value = 10;
    EXPECT_EQ(R_GrassFrame(-5, 4, 0.1), 0);  // trunc(1 + 3) mod 4
    EXPECT_EQ(R_GrassFrame(7, 0, 1), 0);
    r_grasspeed.value = saved_speed;

    Face floor({{-300, -300, 0}, {300, -300, 0}, {300, 300, 0}, {-300, 300, 0}}, "grx_floor");
    gl_subdivide_size.value = 64;
    GL_SplitSurfacePolygons(&floor.surface);
    Model grass{};
    std::snprintf(grass.name, sizeof(grass.name), "textures/grass.mdl");
    grass.numframes = 3;
    const float saved_auto = r_autograss.value, saved_density = r_grassdensity.value;
    r_grassdensity.value = 0.8f;

    const struct {
        float autograss;
        Model* model;
        bool grows;
    } cases[] = {{1, &grass, true}, {0, &grass, false}, {1, nullptr, false}};
    for (const auto& c : cases) {
        cl_num_temp_entities = 0;
        r_autograss.value = c.autograss;
        R_SetPassTextures({0, 0, 0, c.model});
        R_PlaceAutoGrass(&floor.surface);
        EXPECT_EQ(cl_num_temp_entities > 0, c.grows);
        for (int i = 0; i < cl_num_temp_entities; i++) {
            EXPECT_GE(cl_temp_entities[i].frame, 0);
            EXPECT_LT(cl_temp_entities[i].frame, 3);
            EXPECT_EQ(cl_temp_entities[i].model, &grass);
        }
    }
    // Only "grx_" surfaces grow it.
    std::snprintf(floor.texture.name, sizeof(floor.texture.name), "floor");
    cl_num_temp_entities = 0;
    r_autograss.value = 1;
    R_SetPassTextures({0, 0, 0, &grass});
    R_PlaceAutoGrass(&floor.surface);
    EXPECT_EQ(cl_num_temp_entities, 0);
    R_SetPassTextures({});
    r_autograss.value = saved_auto;
    r_grassdensity.value = saved_density;
    cl_num_temp_entities = 0;
    client_num_visible_entities = 0;
}
