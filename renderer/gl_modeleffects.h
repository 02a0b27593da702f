#pragma once
// The per-model effects the entity drawing runs every frame (flames, smoke, sparks, coronas,
// lights, beams, grass fading and footsteps), and the table of calls they make into the
// particle systems, the coronas, the client's entity effects, the lights and the sound. A test
// takes the table over to see every call in order. R_RunModelEffects itself is declared with
// the entity drawing (gl_rentity.h).
struct ClientEntity;
struct Particle;
struct sfx_t;

// X(name, result, parameters)
#define R_MODEL_EFFECT_CALLS(X)                                                      \
    X(Particle_FireTrail, Particle*, (ClientEntity*, int))                           \
    X(Particle_BlackSmokeTrail, void, (ClientEntity*, int))                          \
    X(Particle_BlackSmokePuff, void, (const float*, int))                            \
    X(Particle_ImpactSparks, void, (const float*, const float*))                     \
    X(Particle_FlameSpark, void, (const float*, float, float))                       \
    X(Particle_RandomTexture, int, (int))                                            \
    X(Particle_EntityBlueFlame, void, (ClientEntity*, int))                          \
    X(Particle_FlameJet, void, (ClientEntity*, int))                                 \
    X(Particle_FallingFire, void, (ClientEntity*, int))                              \
    X(Particle_EntityFlame, void, (ClientEntity*, int))                              \
    X(Particle_PuffFountainLarge, void, (const float*))                              \
    X(Particle_PuffFountainSmall, void, (const float*))                              \
    X(Particle_FallingSmoke, void, (ClientEntity*, int))                             \
    X(Particle_GreenGlowSpark, void, (const float*))                                 \
    X(Particle_BlueGlowSpark, void, (const float*))                                  \
    X(Particle_FocusFlash, void, (const float*))                                     \
    X(Particle_FocusFlicker, void, (const float*))                                   \
    X(Particle_ZingCrackle, void, (const float*))                                    \
    X(Particle_WhiteBeam, void, (const float*, const float*))                        \
    X(Particle_BoltTrail, void, (const float*, const float*, ClientEntity*))         \
    X(Particle_WaterBlood, void, (const float*))                                     \
    X(Particle_SmokeCloud, void, (const float*))                                     \
    X(Particle_EntityFlies, void, (ClientEntity*))                                   \
    X(Particle2_AddShortSegment, void, (const float*, const float*, float, float, const float*)) \
    X(Corona_Add, void, (const float*, int, int, int, int, int, int))                \
    X(Corona_AddTextured, void, (const float*, int, int, int, int, int, int, int))   \
    X(CL_EntityEffects, void, (int, int, int, int, ClientEntity*, int))              \
    X(R_EffectLight, void, (int, const float*, float, float, float, const float*))   \
    X(R_DrawLaserQuad, void, (const float*, const float*, float))                    \
    X(StartSound, void, (const char*, sfx_t*, int, int, const float*, float, float))

struct ModelEffectCalls {
#define R_MODEL_EFFECT_MEMBER(name, result, parameters) result(*name) parameters;
    R_MODEL_EFFECT_CALLS(R_MODEL_EFFECT_MEMBER)
#undef R_MODEL_EFFECT_MEMBER
};

// StartSound is S_StartSound with the sound's name beside it, so a test sees which sound it was
// while the sound system is off.
extern ModelEffectCalls r_model_fx;
// The table as start-up fills it: every entry the module's own function.
extern const ModelEffectCalls r_model_fx_defaults;

// A dynamic light keyed to an entity (key 0: none) for the effects; a null colour keeps the new
// light's own.
void R_EffectLight(int key, const float origin[3], float radius, float die, float decay, const float colour[3]);
// The red laser's untextured quad from the origin to the hit point, `lift` units below and above
// the line, opaque at the origin and clear at the hit point.
void R_DrawLaserQuad(const float origin[3], const float hit[3], float lift);

// a + r × (b − a) / 32,767 truncated: a size drawn from the range a..b by a random number r of
// 0..32,767.
int R_RandomRange(int a, int b, int r);
