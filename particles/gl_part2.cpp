// The secondary particle system: pool, kind and segment lists, spawning with kind presets,
// physics with the hull trace, and the disc drawing pass.
#include "particles/gl_part2.h"

#include "client/client.h"
#include "core/common.h"
#include "core/console.h"
#include "core/keys.h"
#include "core/mathlib.h"
#include "core/zone.h"
#include "models/model.h"
#include "models/texman.h"
#include "platform/random.h"
#include "renderer/gl_autofx.h"
#include "renderer/gl_rmain.h"
#include "server/sv_main.h"
#include "server/world.h"

#include <GL/gl.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

// One array holds every particle. Each entry is linked through next into exactly one list: the
// free list, the list of its kind, or the segment list.
Particle2* Particle2_Pool = nullptr;
int Particle2_PoolSize = 0;
Particle2* Particle2_FreeList = nullptr;
Particle2* Particle2_Lists[PARTICLE2_KINDS] = {};
Particle2* Particle2_Segments = nullptr;
// Raised by the spawning functions after Take has succeeded and lowered by Release; Take itself
// does not count.
int Particle2_LiveCount = 0;

Cvar r_particles = Cvar_Declare("r_particles", "1", CVAR_MASK_ARCHIVE);
Cvar gl_trail = Cvar_Declare("gl_trail", "1");
Cvar r_particle_dist = Cvar_Declare("r_particle_dist", "20");

namespace {

// Unit circle at seven equal steps, filled once by Particle2_Init and scaled by DrawKind for each
// disc.
float heptagon_cos[7], heptagon_sin[7];
double previous_update_time = 0;

int R() { return Platform_Random(); }
// Uses the low 15 bits of the random number: 0 gives a and 32767 gives b, so both ends can occur.
float u(float a, float b) { return a + (b - a) * static_cast<float>(R() & 32767) / 32767.0f; }
float Now() { return static_cast<float>(client_level.time); }

bool IsDead(const Particle2* p, float time) { return p->die <= time || p->size > 150 || p->size <= 0; }

void Release(Particle2* p)
{
    // This overwrites next, so the caller must first have unlinked p from its live list.
    p->next = Particle2_FreeList;
    Particle2_FreeList = p;
    --Particle2_LiveCount;
}

Particle2* Take(Particle2** list)
{
    Particle2* p = Particle2_FreeList;
    // An empty pool gives null; live particles are never recycled to make room.
    if (!p) return nullptr;
    Particle2_FreeList = p->next;
    // New particles go to the front. Only next is set, so the caller must fill in the fields its
    // kind needs.
    p->next = *list;
    *list = p;
    return p;
}

void Wind(Particle2* p, const float half_wind[3])
{
    for (int i = 0; i < 3; ++i) p->origin[i] += half_wind[i];
}

float LifeShare(const Particle2* p, float time)
{
    const float span = p->die - p->start;
    // With start 10 and die 12, time 11 gives 0.5. A span of zero or less counts as fully spent,
    // which also covers smoke whose die was set to 0.
    return span > 0 ? (time - p->start) / span : 1;
}

// Moves a point by T x velocity; on a hit it stops at the impact and the velocity loses
// `factor` times its normal component.
bool MoveWithTrace(float point[3], float velocity[3], float t, float factor)
{
    float old[3];
    // The trace needs both ends of the step, so the old position is saved before the point moves.
    std::memcpy(old, point, sizeof(old));
    for (int i = 0; i < 3; ++i) point[i] += t * velocity[i];
    float impact[3], normal[3];
    if (!Particle2_Trace(old, point, impact, normal)) return false;
    const float d = Math_DotProduct(velocity, normal);
    // factor is negative. A velocity of -10 straight into a floor becomes 10 with factor -2 (a
    // full bounce) and -9 with factor -0.1, which takes off a tenth.
    for (int i = 0; i < 3; ++i) velocity[i] += factor * d * normal[i];
    // The rest of the step is lost; the point waits at the impact until the next update.
    std::memcpy(point, impact, sizeof(impact));
    return true;
}

// A fire that ends leaves one grey puff of smoke where it was.
void ReleaseFire(Particle2* q)
{
    // The position is copied first because the puff is likely to get the very record being
    // released. Releasing before spawning also guarantees a free record when the pool was empty.
    const float at[3] = {q->origin[0], q->origin[1], q->origin[2]};
    Release(q);
    Particle2_SpawnPreset(at, 1, 4, 1, PARTICLE2_SMOKE);
}

// Unlinks the run of dead particles directly behind p, stopping at the first live one. p itself is
// not tested, so a list's head stays until a newer particle is put in front of it.
template <typename Dead, typename OnRelease>
void ReleaseSuccessors(Particle2* p, Dead dead, OnRelease on_release)
{
    while (Particle2* q = p->next) {
        if (!dead(q)) break;
        // Unlinked before Release, which reuses q->next; on_release runs in between, while q still
        // holds its data.
        p->next = q->next;
        on_release(q);
        Release(q);
    }
}

void Update(float time, float dt)
{
    // Particles run at one and a half times the level's clock: a step of 0.02 s moves them by 0.03
    // s.
    const float t = 1.5f * dt;
    // At sv_gravity 800 this is 9.8 times t, about 0.294 for that step; each kind then applies its
    // own multiple.
    const float g = t * 9.8f * sv_gravity.value / 800;
    const float half_wind[3] = {0.5f * r_autowindx.value, 0.5f * r_autowindy.value, 0.5f * r_autowindz.value};

    // Clean-up: every successor past its time or of an impossible size goes. A fire that ends
    // here still leaves its puff of smoke, as one that ends in the fire pass does.
    for (int kind = 0; kind < PARTICLE2_KINDS; ++kind)
        for (Particle2* p = Particle2_Lists[kind]; p; p = p->next)
            for (;;) {
                Particle2* q = p->next;
                if (!q) break;
                Wind(p, half_wind);
                if (!IsDead(q, time)) break;
                // q is unlinked and the loop looks at the new successor, so a run of dead
                // particles goes in one visit.
                p->next = q->next;
                if (kind == PARTICLE2_FIRE)
                    ReleaseFire(q);
                else
                    Release(q);
            }

    // Time alone is enough for chips, sparks, blood and segments, whose size does not change.
    // Smoke grows during its pass, so it uses IsDead with its size limits.
    auto expired = [time](const Particle2* q) { return q->die <= time; };
    auto nothing = [](Particle2*) {};

    for (Particle2* p = Particle2_Lists[PARTICLE2_SMOKE]; p; p = p->next) {
        float old[3];
        std::memcpy(old, p->origin, sizeof(old));
        // The random part is one of -1.5, -0.5, 0.5 or 1.5 sixteenths of t, which averages to zero
        // and makes smoke waver without drifting.
        for (int i = 0; i < 3; ++i)
            p->origin[i] += t * p->velocity[i] + t * (static_cast<float>(R() & 3) - 1.5f) / 16;
        float impact[3], normal[3];
        // Smoke does not bounce: touching the world ends its life, and it goes when its
        // predecessor next checks it.
        if (Particle2_Trace(old, p->origin, impact, normal)) p->die = 0;
        if (p->fadein) {
            if (p->start < time) p->fadein = 0;
            const float span = p->start - p->fadein_start;
            // Falls from 2 at fadein_start to 1 at start: with 10 and 12, time 11 gives 1.5. Once
            // start has passed, the ordinary fading takes over.
            p->alpha = span != 0 ? 2 - (time - p->fadein_start) / span : 1;
        } else {
            p->alpha = 1 - LifeShare(p, time);
            // Growth is tied to alpha, so fresh smoke swells fastest: alpha 1 adds 0.0625 per
            // update, alpha 0.5 half that.
            p->size += p->alpha / 16;
        }
        Wind(p, half_wind);
        ReleaseSuccessors(p, [time](const Particle2* q) { return IsDead(q, time); }, nothing);
    }

    for (Particle2* p = Particle2_Lists[PARTICLE2_FIRE]; p; p = p->next) {
        MoveWithTrace(p->origin, p->velocity, t, -2);
        // Fire fades only to 0.2 by the end of its life, when a puff of smoke takes its place.
        p->alpha = 1 - 0.8f * LifeShare(p, time);
        Wind(p, half_wind);
        // ReleaseSuccessors cannot be used here: ReleaseFire already releases q, and a second
        // release would put it on the free list twice.
        while (Particle2* q = p->next) {
            if (q->die > time) break;
            p->next = q->next;
            ReleaseFire(q);
        }
    }

    for (int kind : {PARTICLE2_CHIPS, PARTICLE2_SPARKS}) {
        // After a hit, chips keep 0.3 of their speed away from the surface and sparks keep 0.5.
        const float factor = kind == PARTICLE2_CHIPS ? -1.3f : -1.5f;
        for (Particle2* p = Particle2_Lists[kind]; p; p = p->next) {
            float old[3];
            std::memcpy(old, p->origin, sizeof(old));
            for (int i = 0; i < 3; ++i) p->origin[i] += t * p->velocity[i];
            // Gravity is added between the move and the bounce, so the bounce turns this step's
            // fall around as well. MoveWithTrace bounces at once, which is why it is not used
            // here.
            p->velocity[2] -= 8 * g;
            float impact[3], normal[3];
            if (Particle2_Trace(old, p->origin, impact, normal)) {
                const float d = Math_DotProduct(p->velocity, normal);
                for (int i = 0; i < 3; ++i) p->velocity[i] += factor * d * normal[i];
                std::memcpy(p->origin, impact, sizeof(impact));
            }
            p->alpha = 1 - LifeShare(p, time);
            Wind(p, half_wind);
            ReleaseSuccessors(p, expired, nothing);
        }
    }

    for (Particle2* p = Particle2_Lists[PARTICLE2_BLOOD]; p; p = p->next) {
        // Blood that has come to rest skips movement, gravity and this pass's wind, but it still
        // fades and expires below.
        if (!p->stopped) {
            float old[3];
            std::memcpy(old, p->origin, sizeof(old));
            for (int i = 0; i < 3; ++i) p->origin[i] += t * p->velocity[i];
            // Blood falls at a quarter of g, against eight times g for chips and sparks.
            p->velocity[2] -= g / 4;
            float impact[3], normal[3];
            if (Particle2_Trace(old, p->origin, impact, normal)) {
                const float d = Math_DotProduct(p->velocity, normal);
                for (int i = 0; i < 3; ++i) p->velocity[i] += -0.1f * d * normal[i];
                std::memcpy(p->origin, impact, sizeof(impact));
                // Speed is tested only on a hit, so slow blood in mid-air does not freeze there.
                if (std::sqrt(Math_DotProduct(p->velocity, p->velocity)) < 0.2f) p->stopped = 1;
            }
            Wind(p, half_wind);
        }
        p->alpha = 1 - LifeShare(p, time);
        ReleaseSuccessors(p, expired, nothing);
    }

    for (Particle2* p = Particle2_Segments; p; p = p->next) {
        // For segments, fadein serves as a switch: 1 lets them fall. AddSegment sets it to 0.
        if (p->fadein == 1) p->velocity[2] -= 10 * g;
        if (!p->stopped) {
            // The first trace may change p->velocity, and the other end must move by the velocity
            // both had before it. What the second trace does to this copy is discarded.
            float velocity[3];
            std::memcpy(velocity, p->velocity, sizeof(velocity));
            if (MoveWithTrace(p->origin, p->velocity, t, -0.1f) &&
                std::sqrt(Math_DotProduct(p->velocity, p->velocity)) < 0.2f)
                p->stopped = 1;
            MoveWithTrace(p->endpoint, velocity, t, -0.1f);
        }
        p->alpha = 1 - LifeShare(p, time);
        Wind(p, half_wind);
        // The callback only reports a size outside 0 to 200, with the particle's index in the
        // pool; the particle is released either way.
        ReleaseSuccessors(p, expired, [](Particle2* q) {
            if (q->size > 200 || q->size < 0) Console_Printf("bad particle %d\n", static_cast<int>(q - Particle2_Pool));
        });
    }
}

void DrawKind(int kind)
{
    for (const Particle2* p = Particle2_Lists[kind]; p; p = p->next) {
        const float a = p->alpha;
        glBegin(GL_TRIANGLE_FAN);
        // The colour is scaled by alpha here and the blend scales it again, so light falls with
        // the square: a full channel at alpha 0.5 adds 0.25.
        glColor4f(p->colour[0] * a, p->colour[1] * a, p->colour[2] * a, a);
        glVertex3fv(p->origin);
        // The rim has alpha 0, so a disc fades out to nothing at its edge. The rim's colour still
        // tints the blend between centre and edge, which needs smooth shading.
        switch (kind) {
        case PARTICLE2_SMOKE: glColor4f(0, 0, 0, 0); break;
        case PARTICLE2_BLOOD:
        case PARTICLE2_FIRE: glColor4f(0.25f, 0, 0, 0); break;
        default: glColor4f(p->colour[0] * a / 2, p->colour[1] * a / 2, p->colour[2] * a / 2, 0); break;
        }
        // For sparks the rim is centred a quarter of the velocity behind the bright point, which
        // draws a tail: at speed 40 it lies 10 units back.
        float centre[3];
        for (int i = 0; i < 3; ++i)
            centre[i] = kind == PARTICLE2_SPARKS ? p->origin[i] - p->velocity[i] / 4 : p->origin[i];
        // Chips are drawn one unit wide in radius, whatever their size field says.
        const float radius = kind == PARTICLE2_CHIPS ? 1.0f : p->size;
        for (int k = 7; k >= 0; --k) {
            // k runs from 7 to 0 and visits corners 0, 6, 5, 4, 3, 2, 1, 0; repeating corner 0
            // closes the fan. The view's right and up vectors keep the disc facing the viewer.
            const int j = k % 7;
            float v[3];
            for (int i = 0; i < 3; ++i)
                v[i] = centre[i] + radius * (heptagon_cos[j] * R_ViewRight[i] + heptagon_sin[j] * R_ViewUp[i]);
            glVertex3fv(v);
        }
        glEnd();
    }
}

void Draw()
{
    glDisable(GL_TEXTURE_2D);
    // These kinds add light, using the blend Particle2_Frame has set.
    for (int kind : {PARTICLE2_SMOKE, PARTICLE2_BLOOD, PARTICLE2_FIRE, PARTICLE2_SPARKS}) DrawKind(kind);
    // Chips are grey and must be able to darken what lies behind them, which adding light cannot
    // do, so they come last with ordinary blending.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    DrawKind(PARTICLE2_CHIPS);
    glEnable(GL_TEXTURE_2D);
}

}  // namespace

void Particle2_Init()
{
    int count = 8192;
    const int at = COM_FindParameter("-particles");
    if (at > 0) {
        Console_Printf("Can't set custom amount of particles.");
        // A missing value counts as 0, and anything below 1024 is raised to 1024: 500 gives 1024,
        // 4000 stays 4000.
        const int given = at + 1 < COM_ArgCount ? COM_ParseInt(COM_ArgValues[at + 1]) : 0;
        count = given > 1024 ? given : 1024;
    }
    // As for the main pool: a count too large for a hunk size asks for the largest one.
    if (static_cast<long long>(count) * static_cast<long long>(sizeof(Particle2)) > INT_MAX)
        count = static_cast<int>(INT_MAX / sizeof(Particle2));
    Particle2_Pool =
        static_cast<Particle2*>(Hunk_AllocName(count * static_cast<int>(sizeof(Particle2)), "particles-all"));
    Particle2_PoolSize = count;
    for (int i = 0; i < 7; ++i) {
        const double angle = i * 2 * 3.14159265358979323846 / 7;
        heptagon_cos[i] = static_cast<float>(std::cos(angle));
        heptagon_sin[i] = static_cast<float>(std::sin(angle));
    }
    // Needs the pool and its size in place, since it links every entry into the free list.
    Particle2_Clear();
    Particle2_BuildTextures();
    for (Cvar* v : {&r_particles, &gl_trail, &r_particle_dist})
        if (!Cvar_Lookup(v->name)) Cvar_RegisterVariable(v);
}

// Empties every list at once by relinking the whole pool in index order, so any Particle2 pointer
// kept from before is stale afterwards.
void Particle2_Clear()
{
    for (Particle2*& head : Particle2_Lists) head = nullptr;
    Particle2_Segments = nullptr;
    for (int i = 0; i < Particle2_PoolSize; ++i)
        Particle2_Pool[i].next = i + 1 < Particle2_PoolSize ? &Particle2_Pool[i + 1] : nullptr;
    Particle2_FreeList = Particle2_PoolSize > 0 ? &Particle2_Pool[0] : nullptr;
    Particle2_LiveCount = 0;
    // The first update of a new level measures from here, as the main system's does.
    previous_update_time = client_level.time;
}

// Returns 1 and fills impact and normal when the line from start to end meets the world. Otherwise
// it returns 0 with both set to zero.
int Particle2_Trace(const float start[3], const float end[3], float impact[3], float normal[3])
{
    for (int i = 0; i < 3; ++i) impact[i] = normal[i] = 0;
    // A non-zero gl_particledumb turns collisions off, and particles pass through walls.
    if (gl_particledumb.value != 0) return 0;
    // The client's own world: a remote client has no server world to ask.
    Model* world = client_level.worldmodel;
    if (!world || !world->hulls[0].clipnodes) return 0;
    const Hull* hull = &world->hulls[0];
    // The hull check changes the result only where it finds something, so it is first filled in as
    // an unobstructed move that reaches end.
    TraceResult trace = {};
    trace.fraction = 1;
    trace.allsolid = 1;
    std::memcpy(trace.endpos, end, sizeof(trace.endpos));
    SV_RecursiveHullCheck(hull, hull->firstclipnode, 0, 1, start, end, &trace);
    if (!(trace.fraction < 1)) return 0;
    std::memcpy(impact, trace.endpos, sizeof(trace.endpos));
    std::memcpy(normal, trace.plane.normal, sizeof(trace.plane.normal));
    return 1;
}

int Particle2_Spawn(const float point[3], int count, float scale, float life, int kind, const float colour[3])
{
    // Nothing is spawned while the keyboard belongs to something other than the game, such as the
    // console.
    if (Keys_Destination != KEYDEST_GAME) return 0;
    // kind indexes Particle2_Lists, so values outside the array are refused before Take.
    if (kind < 0 || kind >= PARTICLE2_KINDS) return 0;
    const float time = Now();
    int made = 0;
    for (; made < count; ++made) {
        Particle2* p = Take(&Particle2_Lists[kind]);
        // When the pool runs out, the particles made so far are kept and their number is returned.
        if (!p) break;
        // For a non-negative random number, the size lies between 0.5 and 1.48 times scale: scale
        // 4 gives 2 to 5.92.
        p->size = scale + scale * static_cast<float>(R() % 50) / 50 - scale / 2;
        float impact[3], normal[3];
        switch (kind) {
        case PARTICLE2_SPARKS: {
            // For sparks, scale is the spread of speed and not a size, so the size worked out
            // above is replaced.
            p->size = 1;
            std::memcpy(p->origin, point, sizeof(p->origin));
            // Every caller passes a spread of 50 or more; none may divide by zero.
            int g = Math_FloatToInt(scale);
            if (g < 1) g = 1;
            // A spread of 300 gives whole speeds from -150 to 149 on each axis.
            for (float& v : p->velocity) v = static_cast<float>(R() % g - g / 2);
            break;
        }
        case PARTICLE2_SMOKE:
            for (int i = 0; i < 3; ++i) p->origin[i] = point[i] + u(-3, 3);
            // If a wall lies between the spawn point and the scattered position, the particle
            // starts on the wall and not behind it.
            if (Particle2_Trace(point, p->origin, impact, normal)) std::memcpy(p->origin, impact, sizeof(impact));
            for (float& v : p->velocity) v = u(-3, 3);
            break;
        case PARTICLE2_FIRE: {
            // Scale 25 gives a factor of 1: offsets from -40 to 39 and speeds from -20 to 19.
            const float e = scale / 25;
            for (int i = 0; i < 3; ++i) p->origin[i] = point[i] + e * static_cast<float>(R() % 80 - 40);
            if (Particle2_Trace(point, p->origin, impact, normal)) std::memcpy(p->origin, impact, sizeof(impact));
            for (float& v : p->velocity) v = e * static_cast<float>(R() % 40 - 20);
            break;
        }
        case PARTICLE2_BLOOD:
            // The division is done in integers, so offsets are whole units from -7 to 7.
            for (int i = 0; i < 3; ++i) p->origin[i] = point[i] + static_cast<float>((R() % 30 - 15) / 2);
            if (Particle2_Trace(point, p->origin, impact, normal)) std::memcpy(p->origin, impact, sizeof(impact));
            for (float& v : p->velocity) v = static_cast<float>(R() % 40 - 20);
            break;
        default:
            std::memcpy(p->origin, point, sizeof(p->origin));
            p->velocity[0] = static_cast<float>(R() % 20 - 10);
            p->velocity[1] = static_cast<float>(R() % 20 - 10);
            // The range is -15 to 4, so most of these particles start out moving downward.
            p->velocity[2] = static_cast<float>(R() % 20 - 15);
            break;
        }
        p->stopped = 0;
        p->start = time;
        // Up to 0.96 seconds is added at random so that a batch does not vanish in a single frame.
        p->die = time + life + static_cast<float>(R() % 25) / 25;
        p->fadein = 0;
        std::memcpy(p->colour, colour, sizeof(p->colour));
        ++Particle2_LiveCount;
    }
    return made;
}

void Particle2_SpawnPreset(const float point[3], int count, float scale, float life, int kind)
{
    float colour[3] = {0, 0, 0};
    switch (kind) {
    case PARTICLE2_SPARKS: colour[0] = 1, colour[1] = 0.5f; break;
    // The shade is drawn once per call, so all the puffs of one batch share the same grey.
    case PARTICLE2_SMOKE: colour[0] = colour[1] = colour[2] = static_cast<float>(R() % 255) / 255; break;
    case PARTICLE2_FIRE: colour[0] = 1, colour[1] = 0.55f; break;
    // A dark red, at most 63/256, about a quarter of full brightness.
    case PARTICLE2_BLOOD: colour[0] = static_cast<float>(R() % 64) / 256; break;
    case PARTICLE2_CHIPS: colour[0] = colour[1] = colour[2] = static_cast<float>(R() % 182) / 255; break;
    default: break;
    }
    Particle2_Spawn(point, count, scale, life, kind, colour);
}

// For the two spark batches the third argument is speed: up to 150 per axis, then up to 100. Fire
// is spawned last, so it is the first to go short when the pool is nearly empty.
void Particle2_ExplosionSparks(const float point[3])
{
    Particle2_SpawnPreset(point, 64, 300, 2, PARTICLE2_SPARKS);
    Particle2_SpawnPreset(point, 32, 200, 2, PARTICLE2_SPARKS);
    Particle2_SpawnPreset(point, 20, 25, 1, PARTICLE2_FIRE);
}

void Particle2_BlueSparks(const float point[3])
{
    const float colour[3] = {0.4f, 0.4f, 0.9f};
    // Calls Particle2_Spawn directly because the preset would make the sparks orange.
    Particle2_Spawn(point, 3, 50, 2, PARTICLE2_SPARKS, colour);
}

void Particle2_WhiteSparks(const float point[3])
{
    const float colour[3] = {0.7f, 0.7f, 1};
    Particle2_Spawn(point, 12, 50, 2, PARTICLE2_SPARKS, colour);
}

static void AddSegment(const float start[3], const float end[3], float life, float size, const float colour[3],
                       float longest)
{
    float d[3];
    for (int i = 0; i < 3; ++i) d[i] = end[i] - start[i];
    const float length = std::sqrt(Math_DotProduct(d, d));
    // Checked before Take, so a rejected segment uses up no record. A zero length has no direction
    // to draw along.
    if (length == 0 || length > longest) return;
    Particle2* p = Take(&Particle2_Segments);
    if (!p) return;
    std::memcpy(p->origin, start, sizeof(p->origin));
    std::memcpy(p->endpoint, end, sizeof(p->endpoint));
    const float time = Now();
    p->die = time + life;
    p->size = size;
    std::memcpy(p->colour, colour, sizeof(p->colour));
    p->stopped = 0;
    p->start = time;
    // With no velocity and fadein 0, a new segment moves only with the wind.
    p->velocity[0] = p->velocity[1] = p->velocity[2] = 0;
    p->fadein = 0;
    ++Particle2_LiveCount;
}

void Particle2_AddShortSegment(const float start[3], const float end[3], float life, float size, const float colour[3])
{
    AddSegment(start, end, life, size, colour, 120);
}

void Particle2_AddSegment(const float start[3], const float end[3], float life, float size, const float colour[3])
{
    // No length is greater than infinity, so the upper limit never applies here.
    AddSegment(start, end, life, size, colour, INFINITY);
}

void Particle2_Update()
{
    const double now = client_level.time;
    // If the level time has not moved, as in a pause, nothing is stepped; wind and smoke jitter
    // would otherwise go on, as they do not wait for the clock.
    if (now == previous_update_time) return;
    // The difference is taken in double before narrowing, which keeps short steps exact when the
    // level time is large.
    Update(static_cast<float>(now), static_cast<float>(now - previous_update_time));
    previous_update_time = now;
}

// Steps the particles and then draws them. The GL state is put back to fixed values, not to what
// was found, so a caller relying on other settings must set them again.
void Particle2_Frame()
{
    Particle2_Update();
    const bool fog = Cvar_GetValue("gl_fogenable") != 0;
    if (fog) glDisable(GL_FOG);
    // Discs do not write depth, so overlapping ones blend instead of hiding each other.
    glDepthMask(GL_FALSE);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glShadeModel(GL_SMOOTH);
    Draw();
    glDepthMask(GL_TRUE);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    if (fog) glEnable(GL_FOG);
}

// Sets the time the next update measures from, and so the length of its step.
void Particle2_SetPreviousUpdateTime(double time) { previous_update_time = time; }

void Particle2_BuildTextures()
{
    constexpr int kSize = 128;
    // All pixels start as opaque white; the three textures differ only in the alpha written below.
    std::vector<uint8_t> rgba(kSize * kSize * 4, 255);
    // Refers to the fourth byte of a pixel: x 2, y 1 is byte (128 + 2) * 4 + 3 = 523.
    auto alpha = [&](int x, int y) -> uint8_t& { return rgba[(static_cast<size_t>(y) * kSize + x) * 4 + 3]; };
    auto distance = [](int x, int y, float cx, float cy) {
        return std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
    };
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const float d = distance(x, y, 64, 64);
            // A round spot: 255 in the centre, 127 at distance 31.5 and 3 at 62. Beyond that it is
            // cut to 0, as the formula would soon go negative.
            alpha(x, y) = d > 62 ? 0 : static_cast<uint8_t>(static_cast<int>(255 - d * 256 / 63));
        }
    GL_LoadTexture("particlezz", kSize, kSize, rgba.data(), 1, 1, 4);

    // Adds 128 small random dots to the current alpha, each strongest in its middle: distance 0
    // adds 5, distance 2 adds 3.
    auto spots = [&] {
        for (int n = 0; n < 128; ++n) {
            const int cx = R() % kSize, cy = R() % kSize;
            for (int y = cy - 5; y <= cy + 5; ++y)
                for (int x = cx - 5; x <= cx + 5; ++x) {
                    // Dots near the border are clipped, since their square may reach outside the
                    // image.
                    if (x < 0 || y < 0 || x >= kSize || y >= kSize) continue;
                    const float d = distance(x, y, static_cast<float>(cx), static_cast<float>(cy));
                    if (d < 5) alpha(x, y) = static_cast<uint8_t>(alpha(x, y) + static_cast<int>(5 - d));
                }
        }
    };
    // Smoke alpha is 180 in the centre and 52 at the middle of the left edge. Every pixel is
    // rewritten, so nothing of the previous texture remains.
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            alpha(x, y) = static_cast<uint8_t>(static_cast<int>(2 * (90 - distance(x, y, 64, 64))) & 255);
    spots();
    GL_LoadTexture("smoke_part", kSize, kSize, rgba.data(), 0, 1, 4);

    // Trail alpha depends on x alone: 0 at the left edge, 64 at x 32 and 128 at x 64, a soft band
    // running along y.
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) alpha(x, y) = static_cast<uint8_t>((2 * (64 - std::abs(x - 64))) & 255);
    spots();
    GL_LoadTexture("trail_part", kSize, kSize, rgba.data(), 0, 1, 4);
}
