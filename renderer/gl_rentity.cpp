#include "renderer/gl_rentity.h"

#include "client/client.h"
#include "core/host_state.h"
#include "core/mathlib.h"
#include "models/model.h"
#include "renderer/gl_rmain.h"
#include "client/cl_hud.h"
#include "renderer/gl_rsurf.h"
#include "renderer/gl_sprite.h"

#include "client/chase.h"
#include "client/cl_main.h"
#include "particles/particles.h"
#include "platform/random.h"
#include "renderer/gl_autofx.h"
#include "renderer/gl_corona.h"
#include "renderer/gl_ralias.h"
#include "renderer/gl_rlight.h"

#include <GL/gl.h>

#include <cmath>

#include <algorithm>
#include <limits>
#include <vector>

bool R_DrawingOutline = false;

namespace {

float SquaredDistanceFromView(const ClientEntity* e)
{
    float d2 = 0;
    for (int i = 0; i < 3; ++i) {
        const float d = e->origin[i] - R_ViewOrigin[i];
        d2 += d * d;
    }
    return d2;
}

void Dispatch(ClientEntity* e)
{
    switch (e->model->type) {
    case mod_brush:
        R_DrawBrushEntity(e);
        if (gl_wireframe.value != 0) {
            glDisable(GL_DEPTH_TEST);
            R_DrawingOutline = true;
            R_DrawBrushEntity(e);
            R_DrawingOutline = false;
            glEnable(GL_DEPTH_TEST);
        }
        break;
    case mod_sprite:
        R_DrawSpriteEntity(e);
        break;
    case mod_alias:
        R_DrawAliasEntity(e, 1);
        break;
    case mod_picture:
        Hud_AddEntityPicture(e);
        break;
    case mod_kvp3:
        R_DrawB3AliasModel(e);
        break;
    default:
        break;
    }
}

}  // namespace

void R_PrepareVisibleEntities()
{
    Model* world = client_level.worldmodel;
    for (int i = 0; i < client_num_visible_entities; ++i) {
        ClientEntity* e = client_visible_entities[i];
        if (!e) continue;
        ModelLeaf* leaf = world ? Mod_PointInLeaf(e->origin, world) : nullptr;
        e->leaf_contents = leaf ? leaf->contents : CONTENTS_EMPTY;
        if (!(e->alpha > 0 && e->alpha <= 1)) e->alpha = 1;
        if (!(e->scale > 0 && e->scale <= 4)) e->scale = 1;
        e->drawn = 0;
    }
}

void R_DrawEntityPass(int in_liquid)
{
    // Farthest first; of equal distances the earlier in the list, as a stable sort keeps them.
    std::vector<std::pair<float, ClientEntity*>> order;
    order.reserve(static_cast<size_t>(client_num_visible_entities));
    for (int i = 0; i < client_num_visible_entities; ++i) {
        ClientEntity* e = client_visible_entities[i];
        if (!e || e->drawn || !e->model) continue;
        if ((e->leaf_contents == CONTENTS_EMPTY) == (in_liquid != 0)) continue;
        // Only a distance above 0 is ever the farthest: not the view origin, nor no number.
        const float d2 = SquaredDistanceFromView(e);
        if (!(d2 > 0)) continue;
        order.emplace_back(d2, e);
    }
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // The list may hold an entity twice (the player's body is added by every view, and by the
    // relink in the chase view too): it is drawn once.
    for (auto& [d2, e] : order) {
        if (e->drawn) continue;
        e->drawn = 1;
        Dispatch(e);
    }
}

namespace {

void Smooth(double& start, float* from, float* to, const float* now_value, bool angles, float* out)
{
    const double now = Host_RealTime;
    if (start == 0 || now - start > 1) {
        start = now;
        for (int i = 0; i < 3; ++i) from[i] = to[i] = now_value[i];
    }
    float blend;
    if (now_value[0] == to[0] && now_value[1] == to[1] && now_value[2] == to[2]) {
        blend = client_level.paused ? 1.0f : static_cast<float>((now - start) * 10 * slowmo.value);
        if (blend > 1) blend = 1;
    } else {
        start = now;
        for (int i = 0; i < 3; ++i) {
            from[i] = to[i];
            to[i] = now_value[i];
        }
        blend = 0;
    }
    for (int i = 0; i < 3; ++i) {
        float delta = to[i] - from[i];
        if (angles) {
            if (delta > 180) delta -= 360;
            else if (delta < -180) delta += 360;
        }
        out[i] = from[i] + blend * delta;
    }
}

bool IsPlayersAliasBody(const ClientEntity* e)
{
    return e->model && e->model->type == mod_alias && client_level.viewentity > 0 &&
           client_level.viewentity < CL_MAX_ENTITIES && e == &client_entities[client_level.viewentity];
}

void Orient(const ClientEntity* e, const float* origin, const float* angles, float scale, int yaw_only)
{
    glTranslatef(origin[0], origin[1], origin[2]);
    glRotatef(angles[1], 0, 0, 1);
    if (!yaw_only) {
        // The player's own body leans only a little with the view. Scaling the drawn pitch, never
        // the stored one, keeps mirrors and repeated views of one frame from compounding it.
        const float pitch = IsPlayersAliasBody(e) ? angles[0] * 0.3f : angles[0];
        glRotatef(-pitch, 0, 1, 0);
        glRotatef(angles[2], 1, 0, 0);
    }
    glScalef(scale, scale, scale);
}

}  // namespace

void R_TransformForEntity(ClientEntity* e, int yaw_only)
{
    float origin[3], angles[3];
    Smooth(e->lerp_start_time, e->lerp_origins[0], e->lerp_origins[1], e->origin, false, origin);
    Smooth(e->angle_lerp_start_time, e->lerp_angles[0], e->lerp_angles[1], e->angles, true, angles);
    Orient(e, origin, angles, e->scale, yaw_only);
}

void R_PlaceEntity(ClientEntity* e, int yaw_only) { Orient(e, e->origin, e->angles, e->scale, yaw_only); }

bool R_DrawingHeldModel = false;

float R_TraceFraction(const float start[3], const float end[3])
{
    float endpos[3], normal[3];
    return Chase_WorldTrace(start, end, endpos, normal);
}

namespace {

// Step 8 of an alias entity: the light under it plus the live dynamic lights, scaled and
// smoothed with what it had; the two shading rows of its yaw.
// A light value kept within a quarter of the float range (what is no number gives none).
double LightWithinRange(double value)
{
    constexpr double limit = std::numeric_limits<float>::max() / 4.0;
    if (value != value) return 0;
    return value > limit ? limit : value < -limit ? -limit : value;
}

void LightAliasEntity(ClientEntity* e)
{
    if (e->model->fullbright) {
        R_SampledLight[0] = R_SampledLight[1] = R_SampledLight[2] = 1;
    } else {
        R_SampleLightAt(e->origin);
        // A glow's colour comes from the server as any finite float, and a light grown by a
        // clock that went back reaches past the float range: a sum that became endless, or no
        // number (two such lights of opposite signs), would stay in the smoothed light below for
        // as long as the entity lives. Each share and the sum stay within a quarter of the range;
        // a channel of no colour adds nothing however far the light reaches.
        double sum[3] = {LightWithinRange(R_SampledLight[0]), LightWithinRange(R_SampledLight[1]),
                         LightWithinRange(R_SampledLight[2])};
        for (const DynamicLight& light : client_dlights) {
            if (light.die < client_level.time) continue;
            float d[3];
            for (int i = 0; i < 3; ++i) d[i] = e->origin[i] - light.origin[i];
            const double add = static_cast<double>(light.radius) - std::sqrt(Math_DotProduct(d, d));
            if (add > 0)
                for (int i = 0; i < 3; ++i) sum[i] += LightWithinRange(add * light.color[i]);
        }
        for (int i = 0; i < 3; ++i) R_SampledLight[i] = static_cast<float>(LightWithinRange(sum[i]));
    }
    R_AliasShading = R_ShadingForYaw(e->angles[1]);
    bool lit = false;
    for (int i = 0; i < 3; ++i) {
        R_SampledLight[i] *= 0.005f;
        if (R_SampledLight[i] != 0) lit = true;
    }
    if (lit)
        for (int i = 0; i < 3; ++i) R_SampledLight[i] = (R_SampledLight[i] + e->light_color[i]) / 2;
    for (int i = 0; i < 3; ++i) e->light_color[i] = R_SampledLight[i];
}

void BindTexture(int texture) { glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture)); }

int EntityNumber(const ClientEntity* e)
{
    if (e < client_entities || e >= client_entities + CL_MAX_ENTITIES) return -1;
    return static_cast<int>(e - client_entities);
}

void DrawFirstGeneration(ClientEntity* e, Model* model, const AliasHeader* header)
{
    glTranslatef(header->scale_origin[0], header->scale_origin[1], header->scale_origin[2]);
    glScalef(header->scale[0], header->scale[1], header->scale[2]);
    // The skin number comes from the server: one the model lacks shows its first skin.
    const int skin = e->skin >= 0 && e->skin < header->numskins ? e->skin : 0;
    const int slot = Math_FloatToInt(client_level.time * 10) & 3;
    int texture = header->gl_texturenum[skin][slot];
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    if (e->colormap != client_colormap && gl_nocolors.value == 0) {
        const int number = EntityNumber(e);
        if (number >= 1 && number <= client_level.maxclients && number <= CL_MAX_SCOREBOARD)
            texture = R_SkinTextureBase + number - 1;
    }
    BindTexture(texture);
    if (extra_fx.value != 0) glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);
    if (model->effect_kind != 5 && model->drawmesh) GL_DrawAliasBlendedFrame(e->frame, header, e);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    const int fullbright = header->fb_texturenum[skin][slot];
    if (fullbright && gl_fbr.value != 0) {
        BindTexture(fullbright);
        GL_DrawAliasBlendedFrame(e->frame, header, e);
    }
}

void DrawShadow(ClientEntity* e, const AliasHeader* header, float box_min_z)
{
    glPushMatrix();
    R_TransformForEntity(e, 1);
    float ground[3], normal[3];
    const float below[3] = {e->origin[0], e->origin[1], e->origin[2] - 4096};
    Chase_WorldTrace(e->origin, below, ground, normal);
    glDisable(GL_TEXTURE_2D);
    glDepthMask(GL_FALSE);
    float alpha = e->alpha - (box_min_z - ground[2]) / 60;
    if (softshadow.value != 0) {
        if (alpha < 0) alpha = 1;
        const float limit = (R_SampledLight[0] + R_SampledLight[1] + R_SampledLight[2]) * 0.25f;
        if (alpha > limit) alpha = limit;
    }
    glColor4f(0, 0, 0, alpha);
    GL_DrawBlendedShadow(header, e->alias_lerp.previouspose, e->alias_lerp.currentpose, e);
    glDepthMask(GL_TRUE);
    glEnable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
    glPopMatrix();
}

}  // namespace

void R_DrawAliasEntity(ClientEntity* e, int test_frustum)
{
    Model* model = e ? e->model : nullptr;
    if (!model || model->type != mod_alias) return;
    R_CurrentEntity = e;
    float mins[3], maxs[3];
    for (int i = 0; i < 3; ++i) {
        mins[i] = e->origin[i] + model->mins[i];
        maxs[i] = e->origin[i] + model->maxs[i];
    }
    if (model->effect_kind) {
        R_RunModelEffects(e);
        if (e->effect_type == 54) return;
    }
    if (model->effectparam) Corona_AddWhite(e->origin, model->effectparam, 0, 50);
    if (model->emitter) {
        if (model->glow_size != 0) Corona_DrawGlowHalo(e);
        return;
    }
    if (r_autobubbles.value != 0 && Platform_Random() * 100 / 32767 < r_autobubbles.value) {
        ModelLeaf* leaf = client_level.worldmodel ? Mod_PointInLeaf(e->origin, client_level.worldmodel) : nullptr;
        if (leaf && leaf->contents == CONTENTS_WATER) Particle_WaterBubble(e->origin);
    }
    if (test_frustum && R_BoxOutsideFrustum(mins, maxs)) return;
    for (int i = 0; i < 3; ++i) R_ModelOrigin[i] = R_ViewOrigin[i] - e->origin[i];
    LightAliasEntity(e);

    void* data = Mod_Extradata(model);
    if (!data) return;
    const bool first = model->subtype != 2;
    R_AliasPolygonCount += first ? static_cast<const AliasHeader*>(data)->numtris
                                 : static_cast<const B2AliasHeader*>(data)->num_tris;
    glPushMatrix();
    if (R_DrawingHeldModel && e->effect_type != 51) R_PlaceEntity(e, 0);
    else R_TransformForEntity(e, 0);
    if (!first) {
        const auto* header = static_cast<const B2AliasHeader*>(data);
        const int skin = e->skin >= 0 && e->skin < header->num_skins ? e->skin : 0;
        // A skin whose image was not found leaves whatever texture is bound.
        if (header->num_skins > 0 && header->gl_texturenum[skin]) BindTexture(header->gl_texturenum[skin]);
        R_SetupB2AliasFrame(e->frame, header, e);
        glPopMatrix();
        return;
    }
    const auto* header = static_cast<const AliasHeader*>(data);
    DrawFirstGeneration(e, model, header);
    glPopMatrix();
    if (gl_glows.value != 0 && model->glow_size != 0) Corona_DrawGlowHalo(e);
    if (r_shadows.value != 0 && !model->noshadow && model->drawmesh) DrawShadow(e, header, mins[2]);
}

void R_DrawHeldModel()
{
    if (r_drawviewmodel.value == 0 || chase_active.value != 0) return;
    if ((client_level.items & 0x80000) || client_level.stats[STAT_HEALTH] <= 0) return;
    ClientEntity* held = &client_level.viewent;
    if (!held->model) return;
    const int player = client_level.viewentity;
    if (player > 0 && player < CL_MAX_ENTITIES) {
        held->alpha = client_entities[player].alpha;
        held->scale = client_entities[player].scale;
    }
    if (!(held->alpha > 0 && held->alpha <= 1)) held->alpha = 1;
    if (!(held->scale > 0 && held->scale <= 4)) held->scale = 1;
    // The weapon keeps the nearest slice of depth, so it is never pushed into a wall.
    GLdouble range[2];
    glGetDoublev(GL_DEPTH_RANGE, range);
    glDepthRange(range[0], range[0] + 0.3 * (range[1] - range[0]));
    R_DrawingHeldModel = true;
    R_DrawAliasEntity(held, 0);
    R_DrawingHeldModel = false;
    glDepthRange(range[0], range[1]);
}

