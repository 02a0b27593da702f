/*
 * Declares a table of function pointers through which client effects are started, built from one
 * macro list so that its type and its default contents stay in step. The list is expanded here
 * into the members of ClientEffectCalls, and again in client/cl_fx.cpp into the functions that
 * fill them. Effect code calls through cl_fx, which can be written at run time, while
 * cl_fx_defaults is constant and can be assigned back to undo a replacement. A call goes to
 * whatever the entry holds at that moment, so a replacement must be in place before the effects
 * run.
 */
#pragma once
// The calls the client's effects make into the particle systems, the coronas and the sound, in
// one table filled with those modules' functions. A test takes the table over to see every call
// in order, whether or not the modules behind it draw anything yet.
struct ClientEntity;
// Only pointers to this type pass through the table, so the name alone is enough and files that
// include this one need not pull in the particle headers for it. Particle_FireTrail is the one
// entry that returns a value; code that wants to look inside the result needs the full type.
struct Particle;
// Used by StartSound alone. The default entry hands this pointer on to S_StartSound and drops the
// name, so both arguments must mean the same sound: with a mismatch one would be played and
// another reported.
struct sfx_t;

// X(name, result, parameters)
#define CL_EFFECT_CALLS(X)                                                                                   \
    X(Particle_RunEffect, void, (const float*, const float*, int, int))                                      \
    X(Particle_SparkSpray, void, (const float*, const float*))                                               \
    X(Particle_ImpactSparks, void, (const float*, const float*))                                             \
    X(Particle_FlameSpray, void, (const float*, const float*))                                               \
    X(Particle_FocusBurst, void, (const float*))                                                             \
    X(Particle_DebrisChunk, void, (const float*))                                                            \
    X(Particle_FocusImplosion, void, (const float*))                                                         \
    X(Particle_FocusFlash, void, (const float*))                                                             \
    X(Particle_ExplosionDebris, void, (const float*))                                                        \
    X(Particle_GreenExplosionDebris, void, (const float*))                                                   \
    X(Particle_TrailingExplosion, void, (const float*))                                                      \
    X(Particle_SparkShower, void, (const float*))                                                            \
    X(Particle_TintedExplosion, void, (const float*))                                                        \
    X(Particle_SmokeSparkBurst, void, (const float*))                                                        \
    X(Particle_ExplosionCloud, void, (const float*))                                                         \
    X(Particle_LavaBurst, void, (const float*))                                                              \
    X(Particle_BoltCubeBurst, void, (const float*))                                                          \
    X(Particle_GlowImplosion, void, (const float*))                                                          \
    X(Particle_FogPuffs, void, (const float*))                                                               \
    X(Particle_ZingCrackle, void, (const float*))                                                            \
    X(Particle_PuffFountainSmall, void, (const float*))                                                      \
    X(Particle_PuffFountainLarge, void, (const float*))                                                      \
    X(Particle_FlameSpark, void, (const float*, float, float))                                               \
    X(Particle_PaletteExplosion, void, (const float*, int, int))                                             \
    X(Particle_BoxSnowfall, void, (const float*, const float*, int))                                         \
    X(Particle_BoxSnowFlurry, void, (const float*, const float*, int))                                       \
    X(Particle_BoxEmbers, void, (const float*, const float*, int))                                           \
    X(Particle_BoxSteam, void, (const float*, const float*, int))                                            \
    X(Particle_BoxBlackSmoke, void, (const float*, const float*, int))                                       \
    X(Particle_BoxRain, void, (const float*, const float*, int))                                             \
    X(Particle_HelixBeam, void, (float*, const float*, float*))                                              \
    X(Particle_FlameHelix, void, (float*, const float*, float*))                                             \
    X(Particle_CustomBurst, void, (const float*, const float*, const float*, int, int, int, int, int, int))  \
    X(Particle_CustomCloud, void, (const float*, const float*, int, const float*, int))                      \
    X(Particle_ElectricSegment, void, (const float*, const float*))                                          \
    X(Particle_FireBurst, void, (const float*, float))                                                       \
    X(Particle_FireballBurst, void, (const float*, float))                                                   \
    X(Particle_ShockRing, void, (const float*, float))                                                       \
    X(Particle_ExpandingRing, void, (const float*, float))                                                   \
    X(Particle_BlackSmokeBurst, void, (const float*, float))                                                 \
    X(Particle2_SpawnPreset, void, (const float*, int, float, float, int))                                   \
    X(Particle2_ExplosionSparks, void, (const float*))                                                       \
    X(Particle2_WhiteSparks, void, (const float*))                                                           \
    X(Particle2_BlueSparks, void, (const float*))                                                            \
    X(Particle_EntityFlies, void, (ClientEntity*))                                                           \
    X(Particle_EntityGlowField, void, (ClientEntity*))                                                       \
    X(Particle_EntitySmokeField, void, (ClientEntity*))                                                      \
    X(Particle_DriftSmokeThin, void, (ClientEntity*))                                                        \
    X(Particle_DriftSmokeSmall, void, (ClientEntity*))                                                       \
    X(Particle_DriftSmokeThick, void, (ClientEntity*))                                                       \
    X(Particle_BoxBurst, void, (ClientEntity*))                                                              \
    X(Particle_FlameTrail, void, (ClientEntity*))                                                            \
    X(Particle_EntityBlueFlame, void, (ClientEntity*, int))                                                  \
    X(Particle_EntityFlame, void, (ClientEntity*, int))                                                      \
    X(Particle_EntityFlameSmall, void, (ClientEntity*, int))                                                 \
    X(Particle_FireTrail, Particle*, (ClientEntity*, int))                                                   \
    X(Particle_FlameJet, void, (ClientEntity*, int))                                                         \
    X(Particle_SmallFlameJet, void, (ClientEntity*, int))                                                    \
    X(Particle_BlueSparkJet, void, (ClientEntity*, int))                                                     \
    X(Particle_SprayJet, void, (ClientEntity*, int))                                                         \
    X(Particle_FallingSmoke, void, (ClientEntity*, int))                                                     \
    X(Particle_FallingFire, void, (ClientEntity*, int))                                                      \
    X(Particle_BoltTrail, void, (const float*, const float*, ClientEntity*))                                 \
    X(Particle_SmokeTrail, void, (float*, const float*, ClientEntity*))                                      \
    X(Particle_BloodTrail, void, (const float*, const float*, ClientEntity*))                                \
    X(Particle_RingTrail, void, (const float*, const float*, ClientEntity*))                                 \
    X(Particle_FadingSmokeTrail, void, (const float*, const float*, ClientEntity*, int))                     \
    X(Particle_PaletteStreak, void, (const float*, const float*, ClientEntity*, int))                        \
    X(Particle_PaletteSideSpark, void, (const float*, const float*, ClientEntity*, int))                     \
    X(Corona_AddWhite, void, (const float*, int, int, int))                                                  \
    X(StartSound, void, (const char*, sfx_t*, int, int, const float*, float, float))

// Holds one plain function pointer per entry of the list and nothing else, so the whole table can
// be saved and restored by assignment. A new call is added as one X line: its name must be that of
// a function visible in client/cl_fx.cpp and its types must fit that function, or the initialiser
// there does not compile. StartSound is the exception, mapped there to a wrapper. The callers in
// client/cl_ents.cpp do not test entries for null, so a replacement table needs a function in each
// entry that may be reached. Function pointers carry no default arguments, so callers pass them
// all.
struct ClientEffectCalls {
// The parameter list arrives in its own parentheses, so its commas do not split it into several
// macro arguments and it can follow the member's name unchanged. X(Corona_AddWhite, void, (const
// float*, int, int, int)) becomes void (*Corona_AddWhite)(const float*, int, int, int). The
// parentheses round *name matter: without them the line would declare a member function that
// returns a pointer.
#define CL_EFFECT_MEMBER(name, result, parameters) result(*name) parameters;
    // Members take the order of the list, and the initialiser in client/cl_fx.cpp relies on that
    // because it gives its values by position. Where a vector is not const, as in the first
    // argument of Particle_SmokeTrail, the function called may change the caller's data.
    // client/cl_ents.cpp passes the entity's own origin_before there, so later effects in the same
    // frame would see such a change.
    CL_EFFECT_CALLS(CL_EFFECT_MEMBER)
#undef CL_EFFECT_MEMBER
};

// StartSound is S_StartSound with the effect's name beside it (a test sees which sound it was
// even while the sound system is off and every effect is null).
extern ClientEffectCalls cl_fx;
// The table as start-up fills it: every entry the module's own function.
extern const ClientEffectCalls cl_fx_defaults;
