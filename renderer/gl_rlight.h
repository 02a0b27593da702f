#pragma once
// Light styles, dynamic lights, light sampling and efrags.
struct ClientEntity;

// Links a static entity into the leaves of its box.
void R_LinkStaticEntity(ClientEntity* entity);
// Returns an entity's efrags to the free list.
void R_ClearEntityEfrags(ClientEntity* entity);

// Brightness of each light style (0 to 63 follow the client's style strings; the rest stay at
// 264, what every entry gets at a new map).
extern int R_LightStyleValues[256];
// Lights marked through visibility so far; a new map restarts it.
extern int R_DynamicLightPass;
