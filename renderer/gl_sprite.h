#pragma once
// Sprites as the renderer draws them.
#include "models/sprite.h"

struct ClientEntity;

// The frame to draw for an entity of a sprite model, at its sync base plus the client time;
// null for an entity of another model.
const SpriteFrame* R_GetSpriteFrame(const ClientEntity* entity);
// Draws a sprite entity facing the view.
void R_DrawSpriteEntity(ClientEntity* entity);
