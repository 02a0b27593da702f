#pragma once
// Temporary entities, beams and StaticFX emitters.
#include "core/mathlib.h"

struct ClientEntity;
struct Model;

constexpr int CL_MAX_BEAMS = 240;
constexpr int CL_MAX_STATICFX = 340;

struct Beam {
    int entity;    // owner
    Model* model;  // null = free
    float endtime;  // client time
    Vec3 start;
    Vec3 end;
    int flags;  // 1 jittered segment steps, 2 segment step 20 instead of 30, 4 no random roll
};

struct StaticFXEmitter {
    int kind;
    int rule;
    float value;  // the intensity handed to the effect; aged by some rules
    float time;   // client time: the start plus the given seconds
    Vec3 origin;
    Vec3 origin2;
    int inuse;
    int extra;  // stored, not read by the update
};

extern Beam cl_beams[CL_MAX_BEAMS];
extern StaticFXEmitter cl_staticfx[CL_MAX_STATICFX];
extern ClientEntity cl_temp_entities[];
extern int cl_num_temp_entities;

// Loads the temporary-entity sounds and models at client start-up (missing models are fatal).
void CL_InitTempEntities();
// Clears beams and the temporary render entities at level start.
void CL_ClearTempEntities();
// Frees every StaticFX emitter (the server's level spawn).
void CL_ClearStaticFX();
// Reads one svc_temp_entity payload and runs its effects.
void CL_ParseTEnt();
// Per frame, after the relink: beams, lightning, StaticFX.
void CL_UpdateTempEntities();

// A temporary render entity for this frame, cleared and listed as visible; null when the pool
// or the visible list is full.
ClientEntity* CL_AddTempEntity();
void CL_AddStaticFX(const Vec3 origin, const Vec3 origin2, int kind, int rule, float seconds, float value, int extra);
// Two fire emitters that last 43 seconds, one until cleared and one by the clock.
void CL_AddStaticFXPair(const Vec3 point);
// The owner, start and end of a beam, then the beam itself (dropped with a null model).
void CL_ReadBeam(Model* model, int flags);
// The direction an impact throws its sparks: away from the solid around the point.
void CL_ImpactDirection(const Vec3 point, Vec3 direction);
// A crackling line of electric segments.
void CL_ZigzagLine(const Vec3 start, const Vec3 end);
// One untextured line in a solid colour (components 0..1).
void CL_DrawColouredLine(const Vec3 a, const Vec3 b, float red, float green, float blue);

// The sound loaded at start-up under that name (null when unknown or sound is off).
struct sfx_t;
sfx_t* CL_TempEntitySound(const char* name);
