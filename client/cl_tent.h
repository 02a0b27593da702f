#pragma once
// Temporary entities, beams and StaticFX emitters.

constexpr int CL_MAX_BEAMS = 240;
constexpr int CL_MAX_STATICFX = 340;

// Loads the temporary-entity sounds and models at client start-up (missing models are fatal).
void CL_InitTempEntities();
// Clears beams and emitters at level start.
void CL_ClearTempEntities();
// Frees every StaticFX emitter (the server's level spawn).
void CL_ClearStaticFX();
// Reads one svc_temp_entity payload and runs its effects.
void CL_ParseTEnt();
void CL_UpdateTempEntities();
// A crackling line of electric segments from start to end.
void CL_ZigzagLine(const float start[3], const float end[3]);
