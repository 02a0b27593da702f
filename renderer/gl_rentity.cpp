#include "renderer/gl_rentity.h"

#include "client/client.h"
#include "core/host_state.h"
#include "core/mathlib.h"
#include "models/model.h"
#include "renderer/gl_rmain.h"
#include "client/cl_hud.h"
#include "renderer/gl_rsurf.h"
#include "renderer/gl_sprite.h"

#include <GL/gl.h>

#include <algorithm>
#include <vector>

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
            R_DrawBrushEntity(e);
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
        if (e->model && e->model->type == mod_alias && client_level.viewentity > 0 &&
            e == &client_entities[client_level.viewentity])
            e->angles[0] *= 0.3f;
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
        const float d2 = SquaredDistanceFromView(e);
        if (d2 <= 0) continue;
        order.emplace_back(d2, e);
    }
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (auto& [d2, e] : order) {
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

void Orient(const float* origin, const float* angles, float scale, int yaw_only)
{
    glTranslatef(origin[0], origin[1], origin[2]);
    glRotatef(angles[1], 0, 0, 1);
    if (!yaw_only) {
        glRotatef(-angles[0], 0, 1, 0);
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
    Orient(origin, angles, e->scale, yaw_only);
}

void R_PlaceEntity(ClientEntity* e, int yaw_only) { Orient(e->origin, e->angles, e->scale, yaw_only); }

// not built yet
void R_DrawHeldModel() {}
void R_DrawAliasEntity(ClientEntity*, int) {}
float R_TraceFraction(const float*, const float*) { return 0; }
