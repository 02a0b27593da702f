#include "renderer/gl_sprite.h"

#include "client/client.h"
#include "models/model.h"

const SpriteFrame* R_GetSpriteFrame(const ClientEntity* entity)
{
    if (!entity->model || entity->model->type != mod_sprite) return nullptr;
    return R_GetSpriteFrameAt(static_cast<const SpriteHeader*>(entity->model->cache.data), entity->frame,
                              entity->syncbase + client_level.time);
}

// not built yet
void R_DrawSpriteEntity(ClientEntity*) {}
