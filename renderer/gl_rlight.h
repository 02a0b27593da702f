#pragma once
// Light styles, dynamic lights, light sampling and efrags.
struct ClientEntity;

// Links a static entity into the leaves of its box.
void R_LinkStaticEntity(ClientEntity* entity);
// Returns an entity's efrags to the free list.
void R_ClearEntityEfrags(ClientEntity* entity);
