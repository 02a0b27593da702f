#pragma once
// The main particle system: one fixed pool of records on two lists, the particle textures, the
// per-frame update with its world trace, the two drawing passes, and the effect spawners.
// A spawner takes records from the pool, fills them and returns; an empty pool (always the case
// on a dedicated server, which never starts the renderer) shortens or skips the effect quietly.
#include <cstdint>

struct ClientEntity;
struct Model;

struct Particle {
    int texnum;
    int contents;   // leaf contents at org; the previous occupant's until the first update
    float die;      // client time at which the particle starts dying
    float think;
    float alpha;    // 0..255 scale
    float size;
    float scale[3];
    float bounce;   // 0: no collision; else the share of the normal velocity removed at an impact
    uint8_t color[3];
    uint8_t fade;   // ParticleFadeMode
    float org[3];
    float vel[3];
    float org2[3];
    float vel2[3];
    int type;       // ParticleType
    int additive;
    Particle* next;
    Particle* prev;
    int style;      // ParticleDrawStyle
    int glowsize;
};

// ParticleType: 0 or a single bit.
constexpr int ParticleType_Static = 0;
constexpr int ParticleType_FadeGrow = 1;
constexpr int ParticleType_Bubble = 2;
constexpr int ParticleType_Spark = 4;
constexpr int ParticleType_SlowDrop = 8;
constexpr int ParticleType_Blood = 16;
constexpr int ParticleType_Snow = 32;
constexpr int ParticleType_Rain = 64;
constexpr int ParticleType_Puff = 0x80;
constexpr int ParticleType_FallingPuff = 0x100;
constexpr int ParticleType_SlowFall = 0x200;
constexpr int ParticleType_FastFade = 0x400;
constexpr int ParticleType_Flash = 0x2000;
constexpr int ParticleType_Rise = 0x4000;
constexpr int ParticleType_RiseFast = 0x8000;
constexpr int ParticleType_SmokeCloud = 0x10000;
constexpr int ParticleType_FadeOut = 0x20000;
constexpr int ParticleType_Ring = 0x40000;
constexpr int ParticleType_DriftSmoke = 0x80000;
constexpr int ParticleType_LingerSmoke = 0x100000;
constexpr int ParticleType_Dying = 0x200000;
constexpr int ParticleType_Mist = 0x400000;
constexpr int ParticleType_FogPatch = 0x800000;
constexpr int ParticleType_Homing = 0x1000000;

// ParticleFadeMode, the `fade` byte.
constexpr int ParticleFade_None = 0;
constexpr int ParticleFade_Darken = 1;
constexpr int ParticleFade_DarkenSlow = 2;
constexpr int ParticleFade_GlowFast = 3;
constexpr int ParticleFade_Glow = 4;
constexpr int ParticleFade_EmberTrail = 5;
constexpr int ParticleFade_BloodDrip = 6;
constexpr int ParticleFade_GreenTrail = 7;
constexpr int ParticleFade_BlueTrail = 8;
constexpr int ParticleFade_ColourDecay = 9;
constexpr int ParticleFade_Jitter = 10;
constexpr int ParticleFade_DebrisTrail = 11;
constexpr int ParticleFade_LiftEnd = 13;
constexpr int ParticleFade_Flame = 16;
constexpr int ParticleFade_ZingFlicker = 17;

// ParticleDrawStyle, the `style` field: 0 facing quad, 1 stretched quad, 2 and 3 stretched with
// a random glow, 4 untextured line; any other is not drawn.

// The pool and its lists (null heads are empty lists).
extern Particle* Particle_Pool;
extern int Particle_PoolSize;
extern Particle* Particle_FreeList;
extern Particle* Particle_Active;

// The 37 particle texture numbers, by the identifier each was made under.
struct ParticleTextures {
    int particle, bparticle, fly[3], fglow;
    int smoke[4], b_smoke[4];
    int blood, bubble, snow[3], rain;
    int fire, fcycle[6];
    int flare, bolt, money, flama, circle;
    int focus, zing[4];
};
extern ParticleTextures Particle_Tex;

// What the particle start-up loads for the renderer: the grass model, the cloud texture and the
// two detail textures (null / 0 when missing).
extern Model* Particle_GrassModel;
extern int Particle_CloudTexture;
extern int Particle_DetailTexture;
extern int Particle_GeoDetailTexture;

void Particle_Init();
void Particle_ClearAll();
Particle* Particle_Alloc();
Particle* Particle_Free(Particle* p);
int Particle_RandomTexture(int group);
void Particle_PickSparkColour(int mode, Particle* p);
float Particle_ManhattanDistance(const float a[3], const float b[3]);
int Particle_LoadTextureFile(const char* name);
void Particle_BuildTextures();
void Particle_ReadPointFile_f();

void Particle_Update();
void Particle_Draw(int pass);
// 1 with the impact point and surface normal when start..end enters solid in the client world's
// first hull below the clip node; start is scratch that the trace overwrites.
int Particle_TraceLine(int node, float start[3], const float end[3], float impact[3], float normal[3]);
// The client time the next update measures its frame time from (a new level's start, tests).
void Particle_SetPreviousUpdateTime(double time);

// ---- The generic effect of the effect message.
void Particle_ReadEffectMessage();
void Particle_RunEffect(const float origin[3], const float direction[3], int color, int count);

// ---- Trails and trail steps.
void Particle_FlameTrail(ClientEntity* entity);
void Particle_FlameTrailPuff(const float point[3]);
void Particle_SmokeTrail(float start[3], const float origin[3], ClientEntity* entity);
void Particle_RingTrail(const float start[3], const float ignored[3], ClientEntity* entity);
void Particle_FadingSmokeTrail(const float start[3], const float ignored[3], ClientEntity* entity, int mode);
void Particle_BlackSmokeTrail(ClientEntity* entity, int ignored);
void Particle_BlackSmokePuff(const float point[3], int ignored);
void Particle_BloodTrail(const float start[3], const float ignored[3], ClientEntity* entity);
void Particle_PaletteSideSpark(const float start[3], const float target[3], ClientEntity* entity, int colour);
void Particle_PaletteStreak(const float start[3], const float target[3], ClientEntity* entity, int colour);
void Particle_BoltTrail(const float point[3], const float ignored[3], ClientEntity* entity);
Particle* Particle_FireTrail(ClientEntity* entity, int ignored);
Particle* Particle_FireTrailPuff(const float point[3], int ignored);
void Particle_EmberTrailStep(const float point[3], int alpha);
void Particle_BloodDrip(const float point[3], int alpha);
void Particle_FlameSpark(const float point[3], float spread, float size);
void Particle_GreenGlowSpark(const float point[3]);
void Particle_BlueGlowSpark(const float point[3]);
void Particle_GreenTrailStep(const float point[3]);
void Particle_BlueTrailStep(const float point[3]);
void Particle_DebrisTrailStep(const float point[3], int alpha);

// ---- Explosions, impacts and implosions.
void Particle_TintedExplosion(const float point[3]);
void Particle_SparkShower(const float point[3]);
void Particle_TrailingExplosion(const float point[3]);
void Particle_SmokeSparkBurst(const float point[3]);
void Particle_ExplosionDebris(const float point[3]);
void Particle_GreenExplosionDebris(const float point[3]);
void Particle_SmokeCloud(const float point[3]);
void Particle_DebrisChunk(const float point[3]);
void Particle_ExplosionCloud(const float point[3]);
void Particle_PaletteExplosion(const float point[3], int start, int length);
void Particle_ImpactSparks(const float point[3], const float direction[3]);
void Particle_SparkSpray(const float point[3], const float direction[3]);
void Particle_FlameSpray(const float point[3], const float direction[3]);
void Particle_LavaBurst(const float point[3]);
void Particle_BoltCubeBurst(const float point[3]);
void Particle_CustomBurst(const float point[3], const float colour[3], const float velocity[3], int count, int texnum,
                          int bounce, int size, int life, int type);
void Particle_BoxBurst(ClientEntity* entity);
// Eight grey-green dust puffs around the point.
void Particle_DustPuff(const float point[3]);
void Particle_GlowImplosion(const float point[3]);
void Particle_FocusImplosionGlow(const float point[3]);
void Particle_FocusImplosion(const float point[3]);
void Particle_FocusFlash(const float point[3]);
void Particle_FocusBurst(const float point[3]);
void Particle_FocusFlicker(const float point[3]);

// ---- Entity fire, smoke, flies and fountains.
void Particle_EntityFlies(ClientEntity* entity);
void Particle_EntityFlyCount(ClientEntity* entity, const float point[3]);
void Particle_FlySwarm(const float point[3], int count);
void Particle_EntityGlowField(ClientEntity* entity);
void Particle_EntitySmokeField(ClientEntity* entity);
void Particle_ZingCrackle(const float point[3]);
void Particle_PuffFountainSmall(const float point[3]);
void Particle_PuffFountainLarge(const float point[3]);
void Particle_DriftSmokeThin(ClientEntity* entity);
void Particle_DriftSmokeSmall(ClientEntity* entity);
void Particle_DriftSmokeThick(ClientEntity* entity);
void Particle_EntityFlameSmall(ClientEntity* entity, int lower);
void Particle_EntityFlame(ClientEntity* entity, int lower);
void Particle_EntityBlueFlame(ClientEntity* entity, int lower);
void Particle_FallingFire(ClientEntity* entity, int ignored);
void Particle_FallingSmoke(ClientEntity* entity, int ignored);

// ---- Weather, sky and water-surface effects.
void Particle_BoxSnowfall(const float lo[3], const float hi[3], int count);
void Particle_BoxSnowFlurry(const float lo[3], const float hi[3], int count);
void Particle_BoxEmbers(const float lo[3], const float hi[3], int count);
void Particle_BoxSteam(const float lo[3], const float hi[3], int count);
void Particle_BoxBlackSmoke(const float lo[3], const float hi[3], int count);
void Particle_BoxRain(const float lo[3], const float hi[3], int count);
void Particle_SnowFlake(const float point[3]);
void Particle_RainDrop(const float point[3]);
void Particle_LightShaft(const float point[3]);
void Particle_FaintLightShaft(const float point[3], int spread);
void Particle_DarkMistPuff(const float point[3]);
void Particle_WhiteMistPuff(const float point[3]);
void Particle_RedMistPuff(const float point[3]);
void Particle_TintedFogPatch(const float point[3], int r, int g, int b, float maxalpha);
void Particle_FogPuffs(const float point[3]);
void Particle_WaterBubble(const float point[3]);
void Particle_WaterBlood(const float point[3]);

// ---- Beams, lines, jets and custom clouds.
void Particle_ElectricSegment(const float start[3], const float end[3]);
void Particle_WhiteBeam(const float start[3], const float end[3]);
// A one-frame red line from start to end (the server's entity boxes).
void Particle_RedLine(const float start[3], const float end[3]);
// A one-frame line of one colour (components 0 to 255) from start to end.
void Particle_ColouredLine(const float start[3], const float end[3], const float colour[3]);
void Particle_HelixBeam(float start[3], const float end[3], float angles[3]);
void Particle_FlameHelix(float start[3], const float end[3], float angles[3]);
void Particle_FlameJet(ClientEntity* entity, int ignored);
void Particle_SmallFlameJet(ClientEntity* entity, int ignored);
void Particle_BlueSparkJet(ClientEntity* entity, int ignored);
void Particle_SprayJet(ClientEntity* entity, int ignored);
void Particle_CustomCloud(const float point[3], const float velocity[3], int count, const float colour[3], int spread);
void Particle_CustomCloudTimed(const float point[3], const float velocity[3], int count, const float colour[3],
                               int spread, float life);

// ---- Intensity-scaled bursts and rings (x is the emitter's intensity).
void Particle_FireBurst(const float point[3], float x);
void Particle_LavaEmber(const float point[3], float x);
void Particle_BlackSmokeBurst(const float point[3], float x);
void Particle_FireballBurst(const float point[3], float x);
void Particle_ShockRing(const float point[3], float x);
void Particle_ExpandingRing(const float point[3], float x);
