/*
 * Draws a sprite entity as one textured quad, after running its model's effects and corona.
 * R_GetSpriteFrame picks the frame by time, R_SpriteQuad turns it into corners, and the GL state
 * changed for the quad is put back afterwards.
 */
#include "renderer/gl_sprite.h"

#include "client/client.h"
#include "core/mathlib.h"
#include "models/model.h"
#include "renderer/gl_corona.h"
#include "renderer/gl_rentity.h"
#include "renderer/gl_rmain.h"

#include <GL/gl.h>

const SpriteFrame* R_GetSpriteFrame(const ClientEntity* entity)
{
    if (!entity->model || entity->model->type != mod_sprite) return nullptr;
    return R_GetSpriteFrameAt(static_cast<const SpriteHeader*>(entity->model->cache.data), entity->frame,
                              entity->syncbase + client_level.time);
}

void R_DrawSpriteEntity(ClientEntity* e)
{
    const Model* m = e->model;
    // Effects and corona come before the early returns, so an entity whose quad is not drawn still
    // emits them. The entity must have a model.
    if (m->effect_kind) R_RunModelEffects(e);
    if (m->effectparam) Corona_AddWhite(e->origin, m->effectparam, 0, 50);
    if (e->effect_type == 54) return;
    const SpriteFrame* frame = R_GetSpriteFrame(e);
    if (!frame) return;
    const auto* sprite = static_cast<const SpriteHeader*>(m->cache.data);

    // The quad still tests depth but does not write it, so its see-through parts cannot hide
    // things drawn later.
    glDepthMask(GL_FALSE);
    float forward[3], right[3], up[3];
    if (sprite->type == SPR_ORIENTED) {
        Math_AnglesToVectors(e->angles, forward, right, up);
    } else {
        for (int i = 0; i < 3; ++i) {
            up[i] = R_ViewUp[i];
            right[i] = R_ViewRight[i];
        }
    }
    // Effect type 32 shows through everything; 52 only where nothing stands between it and the eye.
    const bool through = e->effect_type == 32 ||
                         (e->effect_type == 52 && R_TraceFraction(e->origin, R_ViewOrigin) > 0.9999f);
    if (through) glDisable(GL_DEPTH_TEST);

    const SpriteQuad quad = R_SpriteQuad(frame, e->origin, up, right, e->scale);
    glColor4f(1, 1, 1, e->alpha);
    // Modulating lets the entity's alpha from glColor4f act on the texture.
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(frame->gl_texturenum));
    glBegin(GL_QUADS);
    for (int c = 0; c < 4; ++c) {
        glTexCoord2fv(quad.st[c]);
        glVertex3fv(quad.corner[c]);
    }
    glEnd();

    if (through) glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glColor4f(1, 1, 1, 1);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}
