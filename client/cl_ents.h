#pragma once
// Entity relinking, interpolation and effects.
struct ClientEntity;

// The share of the way from the previous server message to the newest at the client time, in
// [0, 1]; pulls the client time back toward the messages when it has strayed.
float CL_LerpFraction();
// Relinks every entity for this frame and fills the visible-entity list.
void CL_UpdateEntities();
// The four effect tables for one entity: its effect bits, second effect bits, effect type and
// its model's flags; lights take the key (the entity number).
void CL_EntityEffects(int effects, int effects2, int effect_type, int model_flags, ClientEntity* entity, int key);
