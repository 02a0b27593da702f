// The particle pool and its two lists, the particle textures and the points file.
#include "client/cl_main.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/files.h"
#include "core/zone.h"
#include "models/image.h"
#include "models/model.h"
#include "models/texman.h"
#include "particles/p_local.h"
#include "platform/textnum.h"
#include "server/server.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace particle_detail;

// Keeps a fixed array of particle records on two linked lists, one free and one live, and moves
// records between them in constant time. Particle_Init allocates and links the array, then builds
// the textures; until it has run the free list is empty and Particle_Alloc returns null. Clearing
// relinks the same memory instead of allocating again. The particle textures come from image
// files, with 32 x 32 alpha maps computed here as the fallback. The points reader is an ordinary
// user of both: it takes records from the pool and gives them the plain dot texture.
Particle* Particle_Pool = nullptr;
int Particle_PoolSize = 0;
// A record is on one of these two lists at a time. Both use the same prev and next fields, so it
// has to leave one list before it joins the other.
Particle* Particle_FreeList = nullptr;
Particle* Particle_Active = nullptr;
ParticleTextures Particle_Tex = {};
Model* Particle_GrassModel = nullptr;
int Particle_CloudTexture = 0;
int Particle_DetailTexture = 0;
int Particle_GeoDetailTexture = 0;

namespace particle_detail {

// The mask wraps the index to 0..255, so a negative or large n still lands inside the table. Red
// is the low byte of an entry, then green, then blue: 0x00102030 gives red 0x30, green 0x20, blue
// 0x10.
void PaletteColour(Particle* p, int n)
{
    const uint32_t entry = VID_PaletteTable[n & 255];
    Colour(p, entry & 0xff, (entry >> 8) & 0xff, (entry >> 16) & 0xff);
}

// Turns a freshly allocated record into a bubble at the point. It writes the position, velocity
// and lifetime as well as the look, because Particle_Alloc leaves those as the record's last use
// had them.
void LiquidBubble(Particle* p, const float point[3])
{
    p->texnum = Particle_Tex.bubble;
    Colour(p, 127, 127, 255);
    p->alpha = 200;
    // The mask gives 0 to 3, so the size is 1 to 4 and never zero.
    p->size = static_cast<float>((R() & 3) + 1);
    p->bounce = 0;
    p->type = ParticleType_Bubble;
    p->additive = 0;
    p->die = Now() + 10;
    Set3(p->vel, 0, 0, 20);
    Copy3(p->org, point);
}

// Changes the look and behaviour of a live particle in place. Position, velocity, alpha, size and
// time of death stay as they were, unlike in LiquidBubble, which fills a new record.
void SparkToBubble(Particle* p)
{
    p->texnum = Particle_Tex.bubble;
    p->bounce = 0;
    Colour(p, 127, 127, 255);
    p->type = ParticleType_Bubble;
    p->additive = 0;
}

// With a fair coin the first colour comes up half the time, the second one time in eight (1/2 x
// 1/4) and the third three times in eight.
void FireColour(Particle* p)
{
    if (Coin())
        Colour(p, 227, 151, 79);
    else if (Coin() && Coin())
        Colour(p, 79, 151, 227);
    else
        Colour(p, 177, 105, 29);
}

bool RateLimitAllows(ClientEntity* entity)
{
    const float time = Now();
    // A phase more than a second ahead is taken as left over from another clock and pulled back,
    // or the entity would stay silent until the time caught up. With phase 50 at time 3 it becomes
    // 3.01: this call still answers false, and calls after 3.01 answer true. The caller moves the
    // phase on after it emits; nothing here does.
    if (entity->trail_phase > time + 1) entity->trail_phase = time + 0.01f;
    return entity->trail_phase < time;
}

}  // namespace particle_detail

// ---------------------------------------------------------------------------------------------
// The pool

static void LinkPoolInOrder()
{
    // Rebuilds the free list in array order without looking at the old links, so whatever was on
    // either list before is forgotten. Both ends get null, and an empty pool gives two empty
    // lists.
    for (int i = 0; i < Particle_PoolSize; ++i) {
        Particle_Pool[i].prev = i > 0 ? &Particle_Pool[i - 1] : nullptr;
        Particle_Pool[i].next = i + 1 < Particle_PoolSize ? &Particle_Pool[i + 1] : nullptr;
    }
    Particle_FreeList = Particle_PoolSize > 0 ? &Particle_Pool[0] : nullptr;
    Particle_Active = nullptr;
}

void Particle_Init()
{
    int count = 4096;
    const int at = COM_FindParameter("-particles");
    // The second test makes sure a value follows the switch. A missing, zero or negative count
    // leaves the default of 4096.
    if (at > 0 && at + 1 < COM_ArgCount) {
        const int given = COM_ParseInt(COM_ArgValues[at + 1]);
        if (given > 0) count = given;
    }
    // A count from the command line whose pool would not fit a hunk size asks for the largest
    // one; the hunk refuses it with its own error when there is not that much memory.
    if (static_cast<long long>(count) * static_cast<long long>(sizeof(Particle)) > INT_MAX)
        count = static_cast<int>(INT_MAX / sizeof(Particle));
    // The product fits an int because the count was cut down just above.
    Particle_Pool = static_cast<Particle*>(Hunk_AllocName(count * static_cast<int>(sizeof(Particle)), "particles"));
    std::memset(Particle_Pool, 0, static_cast<size_t>(count) * sizeof(Particle));
    Particle_PoolSize = count;
    LinkPoolInOrder();
    Particle_BuildTextures();
}

// Drops every particle at once, including the static ones that Particle_Free refuses to release.
// Pointers to particles held across this call then point at zeroed records on the free list.
// Before Particle_Init it does nothing.
void Particle_ClearAll()
{
    if (!Particle_Pool) return;
    std::memset(Particle_Pool, 0, static_cast<size_t>(Particle_PoolSize) * sizeof(Particle));
    LinkPoolInOrder();
    // A new level's clock starts again from its own beginning: its first update measures from
    // here, not from the last update of the level before, which would step every particle of
    // the level's first frame back by the whole of that level.
    Particle_SetPreviousUpdateTime(client_level.time);
}

// Takes the head of the free list and puts it at the head of the live list, or returns null when
// no record is free, which each caller has to check. Scale, fade and style are the only properties
// reset here; the rest still hold the values of the record's last use, so the caller must set the
// ones it relies on.
Particle* Particle_Alloc()
{
    Particle* p = Particle_FreeList;
    if (!p) return nullptr;
    Particle_FreeList = p->next;
    if (Particle_FreeList) Particle_FreeList->prev = nullptr;
    p->prev = nullptr;
    p->next = Particle_Active;
    if (Particle_Active) Particle_Active->prev = p;
    Particle_Active = p;
    Set3(p->scale, 1, 1, 1);
    p->fade = 0;
    p->style = 0;
    return p;
}

// Returns the particle that followed p on the live list, so a loop over that list can release as
// it walks. A static particle is left where it is. Lingering smoke takes two calls: the first
// turns it into a fading particle that stays live, and the next one unlinks it.
Particle* Particle_Free(Particle* p)
{
    if (!p) return nullptr;
    // Read before the unlinking, because p->next is overwritten below with the head of the free
    // list.
    Particle* following = p->next;
    if (p->type == ParticleType_Static) return following;
    if (p->type == ParticleType_LingerSmoke) {
        p->type = ParticleType_FadeOut;
        return following;
    }
    // With no predecessor p is the head of the live list, so the list head itself has to move on.
    if (p->prev)
        p->prev->next = p->next;
    else
        Particle_Active = p->next;
    if (p->next) p->next->prev = p->prev;
    p->prev = nullptr;
    p->next = Particle_FreeList;
    if (Particle_FreeList) Particle_FreeList->prev = p;
    Particle_FreeList = p;
    return following;
}

// Picks a texture at random from a numbered group; an unknown group gives the plain dot. The
// result is a texture number copied from Particle_Tex, so Particle_BuildTextures has to have run.
int Particle_RandomTexture(int group)
{
    const ParticleTextures& t = Particle_Tex;
    switch (group) {
    case 1: {
        // Of the eight equally masked values, 0 to 4 pick a flame frame, 5 the dot, 6 a smoke
        // texture from group 5 and 7 the flama texture. Group 5 does not call back, so the
        // recursion is one level deep.
        const int k = R() & 7;
        if (k <= 4) return t.fcycle[k];
        if (k == 5) return t.particle;
        if (k == 6) return Particle_RandomTexture(5);
        return t.flama;
    }
    case 2:
        if (Coin()) return t.particle;
        return Coin() ? t.smoke[0] : t.smoke[1];
    case 3: return t.snow[R() % 3];
    case 4: return t.zing[R() % 3];
    case 5: {
        const int pick[4] = {t.smoke[0], t.b_smoke[0], t.smoke[1], t.b_smoke[1]};
        return pick[R() & 3];
    }
    case 6: return t.b_smoke[R() % 3];
    case 7: return t.fly[R() & 1];
    default: return t.particle;
    }
}

// Mode 1 gives yellow or grey on a coin toss. Any other mode gives grey without tossing.
void Particle_PickSparkColour(int mode, Particle* p)
{
    if (mode == 1 && Coin())
        Colour(p, 255, 200, 100);
    else
        Colour(p, 99, 99, 99);
}

// Sum of the axis distances, with no square root. It is never less than the straight distance: an
// offset of (3, 4, 0) gives 7, not 5, so thresholds compared with it are reached sooner on
// diagonals.
float Particle_ManhattanDistance(const float a[3], const float b[3])
{
    return std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) + std::fabs(a[2] - b[2]);
}

// ---------------------------------------------------------------------------------------------
// The built-in alpha maps: 32 x 32 bytes each, made from simple shapes at start-up.

namespace {

constexpr int kMap = 32;
using AlphaMap = std::vector<uint8_t>;

// Limits the value before the cast, since converting a float outside the range of a byte is
// undefined. Fractions are cut off, so 127.5 becomes 127.
uint8_t Clamp255(float v) { return static_cast<uint8_t>(v <= 0 ? 0 : v >= 255 ? 255 : v); }

// A fixed sequence of its own, so the shapes never depend on the engine's random numbers.
struct ShapeRandom {
    unsigned state;
    float next()
    {
        // Unsigned arithmetic wraps by definition, so a seed gives the same sequence on any
        // platform. Fifteen of the upper bits are used, and the result runs from 0 to 1 with both
        // ends included.
        state = state * 1103515245u + 12345u;
        return static_cast<float>((state >> 16) & 0x7fff) / 32767.0f;
    }
};

float Distance(float x, float y, float cx, float cy) { return std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy)); }

AlphaMap SoftDot()
{
    AlphaMap m(kMap * kMap);
    for (int y = 0; y < kMap; ++y)
        for (int x = 0; x < kMap; ++x) {
            // The half texel measures from texel centres. The map's middle, 16, lies between
            // texels 15 and 16, so the dot comes out symmetrical.
            const float d = Distance(x + 0.5f, y + 0.5f, 16, 16);
            m[y * kMap + x] = d <= 3 ? 255 : Clamp255(255 * (12 - d) / 9);
        }
    return m;
}

// Adds up seven soft discs, then scales the sum so that its densest texel has exactly the peak
// alpha. The seed alone decides the shape.
AlphaMap SmokePuff(unsigned seed, float peak)
{
    ShapeRandom r{seed};
    std::vector<float> v(kMap * kMap, 0);
    for (int blob = 0; blob < 7; ++blob) {
        // Centres lie in 10..22 and radii in 5..10, so a disc reaches from 0 to 32 at the furthest
        // and is not cut off by the map's edge. The order of the three draws is part of the shape.
        const float cx = 10 + 12 * r.next(), cy = 10 + 12 * r.next(), radius = 5 + 5 * r.next();
        for (int y = 0; y < kMap; ++y)
            for (int x = 0; x < kMap; ++x) {
                const float d = Distance(x + 0.5f, y + 0.5f, cx, cy);
                if (d < radius) v[y * kMap + x] += (1 - d / radius) * 0.6f;
            }
    }
    float top = 0;
    for (float f : v) top = std::max(top, f);
    AlphaMap m(kMap * kMap);
    // The sum can pass 1 where discs overlap, hence the division by the largest value; the test
    // avoids dividing by zero.
    for (int i = 0; i < kMap * kMap; ++i) m[i] = Clamp255(top > 0 ? v[i] / top * peak : 0);
    return m;
}

AlphaMap Splash()
{
    ShapeRandom r{55};
    AlphaMap m(kMap * kMap);
    float reach[16];
    // Each of sixteen sectors gets its own radius, 6 to 14, which makes the ragged outline.
    for (float& f : reach) f = 6 + 8 * r.next();
    for (int y = 0; y < kMap; ++y)
        for (int x = 0; x < kMap; ++x) {
            const float dx = x + 0.5f - 16, dy = y + 0.5f - 16;
            const float angle = std::atan2(dy, dx) + 3.14159265f;
            // The angle was shifted to 0..2 pi. A full turn would give sector 16, one past the
            // table, and the mask wraps it to 0.
            const int sector = static_cast<int>(angle / (2 * 3.14159265f) * 16) & 15;
            const float d = std::sqrt(dx * dx + dy * dy);
            m[y * kMap + x] = d < reach[sector] ? Clamp255(165 * (1 - d / (reach[sector] + 1))) : 0;
        }
    return m;
}

AlphaMap BubbleRing()
{
    AlphaMap m(kMap * kMap);
    for (int y = 0; y < kMap; ++y)
        for (int x = 0; x < kMap; ++x) {
            const float d = Distance(x + 0.5f, y + 0.5f, 16, 16);
            float a = 200 * std::max(0.0f, 1 - std::fabs(d - 12) / 1.5f);
            // Two small highlights are added to the ring, one up and left, one down and right in
            // map coordinates. They are summed, so the total is capped at 246 below.
            a += 246 * std::max(0.0f, 1 - Distance(x + 0.5f, y + 0.5f, 11, 10) / 3);
            a += 200 * std::max(0.0f, 1 - Distance(x + 0.5f, y + 0.5f, 21, 22) / 2);
            m[y * kMap + x] = Clamp255(std::min(a, 246.0f));
        }
    return m;
}

AlphaMap Star()
{
    AlphaMap m(kMap * kMap);
    for (int y = 0; y < kMap; ++y)
        for (int x = 0; x < kMap; ++x) {
            const float dx = x + 0.5f - 16, dy = y + 0.5f - 16;
            const float d = std::sqrt(dx * dx + dy * dy);
            const float angle = std::atan2(dy, dx);
            // Six arms: the distance from the nearest arm's axis.
            const float nearest = std::round(angle / (3.14159265f / 3)) * (3.14159265f / 3);
            const float off = std::fabs(d * std::sin(angle - nearest));
            // Alpha falls off across an arm within 1.5 texels of its axis and along it to zero at
            // radius 14. On the axis at radius 7 it is 127. The next line fills a solid core over
            // the point where the arms meet.
            const float a = d < 14 ? 255 * std::max(0.0f, 1 - off / 1.5f) * (1 - d / 14) : 0;
            m[y * kMap + x] = Clamp255(d < 2.5f ? 255 : a);
        }
    return m;
}

AlphaMap Stripe()
{
    AlphaMap m(kMap * kMap, 0);
    // Columns 14 to 17 are centred on the map's middle and run its full height.
    for (int y = 0; y < kMap; ++y)
        for (int x = 14; x < 18; ++x) m[y * kMap + x] = 130;
    return m;
}

AlphaMap Flare()
{
    AlphaMap m(kMap * kMap);
    for (int y = 0; y < kMap; ++y)
        for (int x = 0; x < kMap; ++x) {
            const float dx = std::fabs(x + 0.5f - 16), dy = std::fabs(y + 0.5f - 16);
            const float round = std::max(0.0f, 1 - std::sqrt(dx * dx + dy * dy) / 10);
            // The smaller offset tells how near a texel is to either axis, the larger how far out
            // along it, so one product draws all four arms. The sum with the round core is capped
            // at 1, which holds the alpha to 223.
            const float cross = std::max(0.0f, 1 - std::min(dx, dy) / 2) * std::max(0.0f, 1 - std::max(dx, dy) / 16);
            m[y * kMap + x] = Clamp255(223 * std::min(1.0f, round * round + 0.6f * cross));
        }
    return m;
}

AlphaMap Dollar()
{
    static const char* const rows[] = {
        "....#....", "..#####..", ".#..#..#.", ".#..#....", "..###....", "....###..", "....#..#.",
        ".#..#..#.", "..#####..", "....#....",
    };
    AlphaMap m(kMap * kMap, 0);
    for (int y = 0; y < kMap; ++y)
        for (int x = 0; x < kMap; ++x) {
            const int row = (y - 1) * 10 / 30, column = (x - 2) * 9 / 28;
            // The range tests have to come before the table lookup: y = 31 would give row 10 and x
            // = 30 column 9, both past the drawing. Inside the range a row of the drawing covers
            // three texel rows.
            if (y >= 1 && y < 31 && x >= 2 && x < 30 && rows[row][column] == '#') m[y * kMap + x] = 255;
        }
    return m;
}

AlphaMap Flame()
{
    AlphaMap m(kMap * kMap);
    for (int y = 0; y < kMap; ++y)
        for (int x = 0; x < kMap; ++x) {
            // Widest and densest near the top, narrowing to a tip at the bottom.
            const float half = 12 * (1 - y / 32.0f) + 1;
            const float off = std::fabs(x + 0.5f - 16);
            m[y * kMap + x] = off < half ? Clamp255(255 * (1 - off / half) * (1 - y / 36.0f)) : 0;
        }
    return m;
}

AlphaMap BorderRing()
{
    AlphaMap m(kMap * kMap);
    for (int y = 0; y < kMap; ++y)
        for (int x = 0; x < kMap; ++x) {
            const float d = Distance(x + 0.5f, y + 0.5f, 16, 16);
            // Solid from radius 14 to 16, with a half-strength band one texel wide on either side
            // to soften the edge.
            m[y * kMap + x] = std::fabs(d - 15) < 1 ? 255 : std::fabs(d - 15) < 2 ? 128 : 0;
        }
    return m;
}

AlphaMap TopGlow()
{
    AlphaMap m(kMap * kMap);
    for (int y = 0; y < kMap; ++y)
        for (int x = 0; x < kMap; ++x) {
            const float d = Distance(x + 0.5f, y + 0.5f, 16, 2);
            // The centre is near the top edge, at (16, 2), and the glow reaches zero at distance
            // 30.
            m[y * kMap + x] = d <= 1 ? 255 : Clamp255(255 * (1 - (d - 1) / 29));
        }
    return m;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The textures

int Particle_LoadTextureFile(const char* name)
{
    char path[128];
    std::snprintf(path, sizeof(path), "particle/%s", name);
    unsigned char* pixels = loadimage(path, 1);
    if (!pixels) return 0;
    // The size comes from globals describing the last image loaded, so no other load may come
    // between loadimage and this call. The pixels are released once the upload has returned.
    const int texnum = GL_LoadTexture(name, Image_LastWidth, Image_LastHeight, pixels, 1, 1, 4);
    Image_Free(pixels);
    return texnum;
}

namespace {

std::vector<uint8_t> WhiteBuffer(const AlphaMap& map)
{
    std::vector<uint8_t> rgba(kMap * kMap * 4);
    for (int i = 0; i < kMap * kMap; ++i) {
        // All texels are white and the shape is in the alpha alone, four bytes per texel in the
        // order red, green, blue, alpha.
        rgba[i * 4 + 0] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = 255;
        rgba[i * 4 + 3] = map[i];
    }
    return rgba;
}

int Upload(const char* identifier, const std::vector<uint8_t>& rgba)
{
    // The size is not passed in: the buffer has to hold kMap x kMap x 4 bytes, as WhiteBuffer
    // makes it.
    return GL_LoadTexture(identifier, kMap, kMap, rgba.data(), 1, 1, 4);
}

// The file when there is one, else the built-in buffer under the identifier.
int FileOr(const char* file, const char* identifier, const std::vector<uint8_t>& rgba)
{
    const int texnum = Particle_LoadTextureFile(file);
    return texnum ? texnum : Upload(identifier, rgba);
}

}  // namespace

// Fills Particle_Tex and the other texture globals. One buffer is reused from shape to shape, so
// each upload has to happen before the next map overwrites it.
void Particle_BuildTextures()
{
    Particle_GrassModel = Mod_FindAndLoad("textures/grass.mdl", 0);
    if (Particle_GrassModel) Particle_GrassModel->effect_kind = 24;

    // A missing cloud image is reported and leaves the texture number at 0; start-up goes on.
    const char* cloud = r_cloudimage.string ? r_cloudimage.string : "textures/clouds.tga";
    Particle_CloudTexture = GL_LoadExternalTexture(cloud, 0, 1);
    if (Particle_CloudTexture)
        Console_Printf("Cloud image ok\n");
    else
        Console_Printf("Cant find cloud texture '%s'\n", cloud);

    Particle_DetailTexture = GL_LoadExternalTexture("textures/marvolen_detail.pcx", 0, 1);
    Particle_GeoDetailTexture = GL_LoadExternalTexture("textures/marvolen_geodetail.tga", 0, 1);

    ParticleTextures& t = Particle_Tex;
    std::vector<uint8_t> rgba = WhiteBuffer(SoftDot());
    t.particle = FileOr("particle", "particle", rgba);
    // Built from the computed dot even when a file replaced the ordinary one.
    t.bparticle = Upload("bparticle", rgba);
    for (int i = 0; i < 3; ++i) {
        char name[8];
        std::snprintf(name, sizeof(name), "fly%d", i);
        t.fly[i] = Particle_LoadTextureFile(name);
        // The fallback is the dot texture itself, so t.particle must be set before this loop.
        if (!t.fly[i]) t.fly[i] = t.particle;
    }
    t.fglow = FileOr("fglow", "flareglow", rgba);

    for (int i = 0; i < 4; ++i) {
        static const float peaks[4] = {203, 200, 203, 198};
        // The seeds are 101, 118, 135 and 152, one puff shape per index. The smoke texture may
        // come from a file, while b_smoke takes the computed shape each time.
        rgba = WhiteBuffer(SmokePuff(101 + 17 * static_cast<unsigned>(i), peaks[i]));
        char name[12];
        std::snprintf(name, sizeof(name), "smoke%d", i + 1);
        t.smoke[i] = FileOr(name, name, rgba);
        std::snprintf(name, sizeof(name), "b_smoke%d", i + 1);
        t.b_smoke[i] = Upload(name, rgba);
    }

    rgba = WhiteBuffer(Splash());
    t.blood = FileOr("blood", "blood", rgba);
    rgba = WhiteBuffer(BubbleRing());
    t.bubble = FileOr("bubble", "bubble", rgba);
    rgba = WhiteBuffer(Star());
    t.snow[0] = FileOr("snow", "snow", rgba);
    t.snow[1] = FileOr("snow1", "snow1", rgba);
    t.snow[2] = FileOr("snow2", "snow2", rgba);
    rgba = WhiteBuffer(Stripe());
    t.rain = FileOr("rain_tex", "rain", rgba);

    rgba = WhiteBuffer(SoftDot());
    t.fire = FileOr("fire", "fire", rgba);
    for (int i = 0; i < 6; ++i) {
        char name[12];
        std::snprintf(name, sizeof(name), "fcycle%d", i);
        // Frames without a file share the identifier and pixels of the built-in fire texture.
        t.fcycle[i] = FileOr(name, "fire", rgba);
    }

    rgba = WhiteBuffer(Flare());
    t.flare = FileOr("flare", "flare", rgba);
    t.bolt = FileOr("bolt", "bolt", rgba);
    t.money = FileOr("money", "money", WhiteBuffer(Dollar()));
    t.flama = FileOr("flama", "flama", WhiteBuffer(Flame()));
    t.circle = FileOr("circle", "circle", WhiteBuffer(BorderRing()));

    AlphaMap focus = TopGlow();
    for (uint8_t& a : focus) {
        // Darkens the glow and cuts off its faint outer part: 255 becomes 137, while 50 gives -6
        // and is stored as 0. The int is needed because a negative value would wrap in a byte.
        const int v = static_cast<int>(0.7f * a - 41);
        a = static_cast<uint8_t>(v < 0 ? 0 : v);
    }
    rgba = WhiteBuffer(focus);
    t.focus = FileOr("focus", "focus", rgba);
    for (int i = 0; i < 4; ++i) {
        char name[8];
        std::snprintf(name, sizeof(name), "zing%d", i + 1);
        t.zing[i] = FileOr(name, name, rgba);
    }
}

// ---------------------------------------------------------------------------------------------
// The points file

void Particle_ReadPointFile_f()
{
    if (!server_level.active) return;
    char path[MAX_MAP_NAME + 16];
    std::snprintf(path, sizeof(path), "maps/%s.pts", server_level.name);
    FILE* stream = nullptr;
    const int length = COM_FindFile(path, nullptr, &stream);
    if (length < 0 || !stream) {
        Console_Printf("couldn't open %s\n", path);
        return;
    }
    Console_Printf("Reading %s...\n", path);
    // Found inside a pack the stream sits at the entry's data: read no further than its end.
    std::string text(static_cast<size_t>(length), '\0');
    const size_t got = length > 0 ? std::fread(text.data(), 1, static_cast<size_t>(length), stream) : 0;
    // A short read shrinks the text to what arrived. The string's closing null then stops the
    // number parser at the end of the data.
    text.resize(got);
    std::fclose(stream);

    int count = 0;
    const char* cursor = text.c_str();
    bool out_of_records = false;
    for (;;) {
        // A line that does not give three numbers ends the reading.
        float v[3];
        bool whole = true;
        for (float& value : v) {
            const char* end = cursor;
            value = static_cast<float>(Platform_TextToDouble(cursor, &end));
            // The parser moved nothing, so there was no number. A record cut short after one or
            // two numbers is dropped whole.
            if (end == cursor) {
                whole = false;
                break;
            }
            cursor = end;
        }
        if (!whole) break;
        const float x = v[0], y = v[1], z = v[2];
        ++count;
        Particle* p = Particle_Alloc();
        // The pool is the limit on points shown. The flag also holds back the closing count, which
        // would include the point that found no record.
        if (!p) {
            out_of_records = true;
            break;
        }
        p->texnum = Particle_Tex.particle;
        p->contents = 0;
        p->die = 99;
        p->alpha = 200;
        p->size = 2;
        p->bounce = 0;
        // The minus applies before the mask, so colours run down through the first sixteen palette
        // entries: point 1 gets 15, point 15 gets 1, point 16 gets 0, and point 17 starts again at
        // 15.
        PaletteColour(p, -count & 15);
        Set3(p->org, x, y, z);
        Set3(p->vel, 0, 0, 0);
        // Particle_Free does not unlink this type, so the points hold their records until
        // Particle_ClearAll.
        p->type = ParticleType_Static;
        p->additive = 1;
    }
    if (!out_of_records) Console_Printf("%i points read\n", count);
}
