#include "renderer/gl_rlight.h"

#include "client/client.h"
#include "core/console.h"
#include "core/mathlib.h"
#include "core/sys.h"
#include "models/model.h"
#include "renderer/gl_rmain.h"
#include "renderer/gl_rsurf.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

int R_LightStyleValues[256];
int R_DynamicLightPass = 0;
float R_SampledLight[3];
float R_LightSpot[3];

namespace {

bool LightLive(const DynamicLight& light) { return light.die >= client_level.time && light.radius != 0; }

// A surface's texture coordinate at a point, kept within a billion units. A map's texture
// vectors can be as large as a float while the face's own corners stay inside its extents;
// away from the corners such a coordinate is far beyond what an int holds, and a face is never
// that far from any point the lighting asks about.
float SurfaceCoordinate(const float* point, const float* axis)
{
    constexpr float kFar = 1 << 30;
    const float c = Math_DotProduct(point, axis) + axis[3];
    return c > -kFar ? (c < kFar ? c : kFar) : -kFar;
}

float PlaneDistance(const Plane* plane, const float* point)
{
    return Math_DotProduct(point, plane->normal) - plane->dist;
}

void MarkSurface(ModelSurface* s, int bit)
{
    if (s->dlightframe != R_FrameCount) {
        s->dlightbits = 0;
        s->dlightframe = R_FrameCount;
    }
    s->dlightbits |= bit;
}

// Whether the light reaches the surface through visibility (twice its radius, r2).
bool ReachesThroughPVS(const DynamicLight* light, const ModelSurface* s, float r2)
{
    float d = PlaneDistance(s->plane, light->origin);
    if (s->flags & SURF_PLANEBACK) d = -d;
    if (d < -0.25f || d >= r2) return false;
    float dist2 = d * d;
    float impact[3];
    for (int i = 0; i < 3; ++i) impact[i] = light->origin[i] - s->plane->normal[i] * d;
    for (int axis = 0; axis < 2; ++axis) {
        int c = static_cast<int>(SurfaceCoordinate(impact, s->texinfo->vecs[axis]) - s->texturemins[axis]);
        if (c < 0) {
            dist2 += static_cast<float>(c) * c;
        } else {
            c -= s->extents[axis] + 16;
            if (c > 0) dist2 += static_cast<float>(c) * c;
        }
        if (dist2 >= r2 * r2) return false;
    }
    return true;
}

bool IsLeaf(const ModelNodeBase* node) { return node->contents < 0; }

// The light of the first surface of a node that holds the point `mid` (on the node's plane),
// added to the colour; false when none holds it.
bool LightFromNodeSurfaces(Model* world, const ModelNode* n, const float* mid, float* colour)
{
    for (int i = 0; i < n->numsurfaces; ++i) {
        const int index = n->firstsurface + i;
        if (index >= world->numsurfaces) break;
        const ModelSurface* s = world->surfaces + index;
        if (s->flags & SURF_DRAWTILED) continue;
        const TextureInfo* tex = s->texinfo;
        int ds = static_cast<int>(SurfaceCoordinate(mid, tex->vecs[0]));
        int dt = static_cast<int>(SurfaceCoordinate(mid, tex->vecs[1]));
        if (ds < s->texturemins[0] || dt < s->texturemins[1]) continue;
        ds -= s->texturemins[0];
        dt -= s->texturemins[1];
        if (ds > s->extents[0] || dt > s->extents[1]) continue;
        if (!s->samples) return true;
        const int smax = (s->extents[0] >> 4) + 1;
        const int tmax = (s->extents[1] >> 4) + 1;
        const int size = smax * tmax * 3;
        // On the last column or row the neighbour weighs nothing: it stays on the surface.
        const int column = ds >> 4, row = dt >> 4;
        const int right = column < smax - 1 ? 3 : 0;
        const int down = row < tmax - 1 ? smax * 3 : 0;
        const uint8_t* lightmap = s->samples + (row * smax + column) * 3;
        const uint8_t* data_end = world->lightdata + world->lightsize;
        int sums[4][3] = {};
        for (int map = 0; map < MAXLIGHTMAPS && s->styles[map] != 255; ++map) {
            if (s->samples < world->lightdata || data_end - s->samples < (map + 1) * size) break;
            const float scale = R_LightStyleValues[s->styles[map]] / 256.0f;
            for (int c = 0; c < 3; ++c) {
                sums[0][c] += static_cast<int>(lightmap[c] * scale);
                sums[1][c] += static_cast<int>(lightmap[right + c] * scale);
                sums[2][c] += static_cast<int>(lightmap[down + c] * scale);
                sums[3][c] += static_cast<int>(lightmap[down + right + c] * scale);
            }
            lightmap += size;
        }
        const int fs = ds & 15, ft = dt & 15;
        for (int c = 0; c < 3; ++c) {
            const int top = sums[0][c] + ((sums[1][c] - sums[0][c]) * fs >> 4);
            const int bottom = sums[2][c] + ((sums[3][c] - sums[2][c]) * fs >> 4);
            colour[c] += static_cast<float>(top + ((bottom - top) * ft >> 4));
        }
        return true;
    }
    return false;
}

// The walk down the nodes from start to end, in the order a recursion would take: the part on
// start's side of a crossed plane first, then that plane's surfaces, then the far child with the
// same start and end. The crossings still open wait on a store of their own, since a map's node
// tree can be a chain some 32,000 nodes deep, more than the call stack holds.
bool LightPointWalk(Model* world, ModelNodeBase* head, const float* start_point, const float* end_point, float* colour)
{
    struct Crossing {
        const ModelNode* node;
        int side;
        float start[3], end[3], mid[3];
    };
    static std::vector<Crossing> crossings;
    crossings.clear();
    ModelNodeBase* node = head;
    float start[3], end[3];
    for (int i = 0; i < 3; ++i) {
        start[i] = start_point[i];
        end[i] = end_point[i];
    }
    for (;;) {
        while (!IsLeaf(node)) {
            auto* n = static_cast<ModelNode*>(node);
            const float front = PlaneDistance(n->plane, start);
            const float back = PlaneDistance(n->plane, end);
            const int side = front < 0;
            if ((back < 0) == side) {
                node = n->children[side];
                continue;
            }
            const float frac = front / (front - back);
            Crossing c{n, side, {}, {}, {}};
            for (int i = 0; i < 3; ++i) {
                c.start[i] = start[i];
                c.end[i] = end[i];
                c.mid[i] = start[i] + (end[i] - start[i]) * frac;
                end[i] = c.mid[i];
            }
            crossings.push_back(c);
            node = n->children[side];
        }
        // A leaf: nothing on this part; the latest crossing goes on past its plane.
        if (crossings.empty()) return false;
        const Crossing c = crossings.back();
        crossings.pop_back();
        for (int i = 0; i < 3; ++i) R_LightSpot[i] = c.mid[i];
        if (LightFromNodeSurfaces(world, c.node, c.mid, colour)) return true;
        node = c.node->children[!c.side];
        for (int i = 0; i < 3; ++i) {
            start[i] = c.start[i];
            end[i] = c.end[i];
        }
    }
}

// Efrag splitting state of the entity being linked.
ClientEntity* efrag_entity = nullptr;
Efrag** efrag_tail = nullptr;
ModelNodeBase* efrag_topnode = nullptr;
float efrag_mins[3], efrag_maxs[3];
// Set when the pool ran out during this entity's split. Nothing frees an efrag before the split
// ends, so the rest of its leaves would only be walked to be refused: a map can give a box tens
// of thousands of leaves and a server thousands of such entities, which held the level's start
// for minutes and printed the refusal once for every leaf.
bool efrag_pool_empty = false;

void SplitEntityOnNode(ModelNodeBase* node)
{
    if (efrag_pool_empty || node->contents == CONTENTS_SOLID) return;
    if (IsLeaf(node)) {
        auto* leaf = static_cast<ModelLeaf*>(node);
        if (!efrag_topnode) efrag_topnode = node;
        Efrag* ef = client_level.free_efrags;
        if (!ef) {
            Console_Printf("Too many efrags!\n");
            efrag_pool_empty = true;
            return;
        }
        client_level.free_efrags = ef->entnext;
        ef->entity = efrag_entity;
        ef->entnext = nullptr;
        *efrag_tail = ef;
        efrag_tail = &ef->entnext;
        ef->leaf = leaf;
        ef->leafnext = leaf->efrags;
        leaf->efrags = ef;
        return;
    }
    auto* n = static_cast<ModelNode*>(node);
    const Plane* plane = n->plane;
    int sides;
    if (plane->type < 3) {
        if (plane->dist <= efrag_mins[plane->type]) sides = 1;
        else if (plane->dist >= efrag_maxs[plane->type]) sides = 2;
        else sides = 3;
    } else {
        sides = BoxOnPlaneSide(efrag_mins, efrag_maxs, plane);
    }
    if (sides == 3 && !efrag_topnode) efrag_topnode = node;
    if (sides & 1) SplitEntityOnNode(n->children[0]);
    if (sides & 2) SplitEntityOnNode(n->children[1]);
}

}  // namespace

void R_StepLightStyles()
{
    // The time comes from the server or a demo: one past the int range stops at its end.
    const int i = Math_FloatToInt(client_level.time * 10);
    for (int j = 0; j < CL_MAX_LIGHTSTYLES; ++j) {
        const LightStyle& style = client_lightstyles[j];
        if (style.length <= 0) {
            R_LightStyleValues[j] = 256;
            continue;
        }
        const int length = style.length < static_cast<int>(sizeof(style.map)) ? style.length
                                                                              : static_cast<int>(sizeof(style.map));
        const int k = (i % length + length) % length;
        // The letters come from a server or a demo as any bytes: read unsigned, so a byte past
        // 127 is as bright on every platform, and one below 'a' gives no light, where a negative
        // value would wrap in the lightmap sums and draw the face at full light.
        const int letter = static_cast<unsigned char>(style.map[k]);
        R_LightStyleValues[j] = letter < 'a' ? 0 : (letter - 'a') * 25;
    }
}

void R_MarkDynamicLights()
{
    Model* world = client_level.worldmodel;
    if (!world || !world->nodes) return;
    for (int k = 0; k < CL_MAX_DLIGHTS; ++k) {
        const DynamicLight& light = client_dlights[k];
        if (!LightLive(light)) continue;
        R_MarkLightThroughPVS(&light, 1 << (k & 31), world);
    }
}

void R_MarkLightThroughPVS(const DynamicLight* light, int bit, Model* world)
{
    ModelLeaf* leaf = Mod_PointInLeaf(light->origin, world);
    if (!leaf || !leaf->compressed_vis || !world->visdata) {
        R_MarkSurfacesNearLight(light, bit, world->nodes);
        return;
    }
    const float r2 = light->radius * 2;
    float box_mins[3], box_maxs[3];
    for (int i = 0; i < 3; ++i) {
        box_mins[i] = light->origin[i] - r2;
        box_maxs[i] = light->origin[i] + r2;
    }
    Math_CountUp(R_DynamicLightPass);
    // The decompressed row stops at the leaf count, whatever the map's row says.
    const uint8_t* row = Mod_LeafVisibility(leaf, world);
    for (int n = 0; n < world->numleafs && n + 1 < world->totalleafs; ++n) {
        if (!(row[n >> 3] & (1 << (n & 7)))) continue;
        ModelLeaf* seen = &world->leafs[n + 1];
        if (seen->visframe != R_VisFrameCount || seen->contents == CONTENTS_SOLID) continue;
        bool overlaps = true;
        for (int i = 0; i < 3; ++i)
            if (seen->minmaxs[i] > box_maxs[i] || seen->minmaxs[3 + i] < box_mins[i]) overlaps = false;
        if (!overlaps) continue;
        for (int m = 0; m < seen->nummarksurfaces; ++m) {
            ModelSurface* s = seen->firstmarksurface[m];
            if (s->dlightpass == R_DynamicLightPass) continue;
            s->dlightpass = R_DynamicLightPass;
            if (ReachesThroughPVS(light, s, r2)) MarkSurface(s, bit);
        }
    }
}

void R_MarkSurfacesNearLight(const DynamicLight* light, int bit, ModelNode* start)
{
    Model* world = client_level.worldmodel;
    if (!world || !start) return;
    const float r = light->radius;
    ModelNodeBase* node = start;
    while (node && !IsLeaf(node)) {
        auto* n = static_cast<ModelNode*>(node);
        const float d = PlaneDistance(n->plane, light->origin);
        if (d > r) {
            node = n->children[0];
            continue;
        }
        if (d < -r) {
            node = n->children[1];
            continue;
        }
        for (int i = 0; i < n->numsurfaces; ++i) {
            const int index = n->firstsurface + i;
            if (index >= world->numsurfaces) break;
            ModelSurface* s = world->surfaces + index;
            float impact[3];
            for (int j = 0; j < 3; ++j) impact[j] = light->origin[j] - s->plane->normal[j] * d;
            int delta[2];
            for (int axis = 0; axis < 2; ++axis) {
                const float l = SurfaceCoordinate(impact, s->texinfo->vecs[axis]) - s->texturemins[axis];
                int m = static_cast<int>(l + 0.5f);
                if (m < 0) m = 0;
                if (m > s->extents[axis]) m = s->extents[axis];
                delta[axis] = static_cast<int>(l - m);
            }
            if (static_cast<float>(delta[0]) * delta[0] + static_cast<float>(delta[1]) * delta[1] + d * d < r * r)
                MarkSurface(s, bit);
        }
        ModelNodeBase* front = n->children[0];
        ModelNodeBase* back = n->children[1];
        const bool front_node = !IsLeaf(front), back_node = !IsLeaf(back);
        if (front_node && back_node) {
            R_MarkSurfacesNearLight(light, bit, static_cast<ModelNode*>(front));
            node = back;
        } else if (front_node) {
            node = front;
        } else if (back_node) {
            node = back;
        } else {
            return;
        }
    }
}

void R_AddLightsToBlock(ModelSurface* s)
{
    const int smax = (s->extents[0] >> 4) + 1;
    const int tmax = (s->extents[1] >> 4) + 1;
    if (smax * tmax > LIGHTMAP_MAX_TEXELS) return;
    for (int k = 0; k < CL_MAX_DLIGHTS; ++k) {
        if (!(s->dlightbits & (1 << (k & 31)))) continue;
        const DynamicLight& light = client_dlights[k];
        // A light that died keeps its radius: it must not come back through a live light's bit.
        if (!LightLive(light)) continue;
        const float d = PlaneDistance(s->plane, light.origin);
        const float rad = light.radius - std::fabs(d);
        if (rad < light.minlight) continue;
        const float limit = rad - light.minlight;
        float impact[3];
        for (int i = 0; i < 3; ++i) impact[i] = light.origin[i] - s->plane->normal[i] * d;
        const float local_s = SurfaceCoordinate(impact, s->texinfo->vecs[0]) - s->texturemins[0];
        const float local_t = SurfaceCoordinate(impact, s->texinfo->vecs[1]) - s->texturemins[1];
        // A glow's colour comes from the server as any float: its weight stops at the int range,
        // and each texel's share is made in 64 bits before it joins the sum.
        const int factor[3] = {Math_FloatToInt(light.color[0] * 256.0), Math_FloatToInt(light.color[1] * 256.0),
                               Math_FloatToInt(light.color[2] * 256.0)};
        unsigned* sum = R_BlockLights;
        for (int t = 0; t < tmax; ++t) {
            const int td = std::abs(static_cast<int>(local_t - t * 16));
            for (int si = 0; si < smax; ++si, sum += 3) {
                const int sd = std::abs(static_cast<int>(local_s - si * 16));
                const int dist = sd > td ? sd + (td >> 1) : td + (sd >> 1);
                if (dist < limit) {
                    // A fading light grows when the server's clock jumps back, past the int range.
                    const int add = Math_FloatToInt(rad - dist);
                    for (int c = 0; c < 3; ++c) sum[c] += static_cast<unsigned>(static_cast<int64_t>(add) * factor[c]);
                }
            }
        }
    }
}

void R_SampleLightAt(const float* point)
{
    Model* world = client_level.worldmodel;
    if (!world || !world->lightdata || !world->nodes) {
        R_SampledLight[0] = R_SampledLight[1] = R_SampledLight[2] = 255;
        return;
    }
    R_SampledLight[0] = R_SampledLight[1] = R_SampledLight[2] = r_ambient.value;
    const float end[3] = {point[0], point[1], point[2] - 2048};
    LightPointWalk(world, world->nodes, point, end, R_SampledLight);
}

void R_LinkStaticEntity(ClientEntity* entity)
{
    Model* world = client_level.worldmodel;
    if (!entity->model || !world || !world->nodes) return;
    for (int i = 0; i < 3; ++i) {
        efrag_mins[i] = entity->origin[i] + entity->model->mins[i];
        efrag_maxs[i] = entity->origin[i] + entity->model->maxs[i];
    }
    efrag_entity = entity;
    efrag_tail = &entity->efrag;
    while (*efrag_tail) efrag_tail = &(*efrag_tail)->entnext;
    efrag_topnode = nullptr;
    efrag_pool_empty = false;
    SplitEntityOnNode(world->nodes);
    entity->topnode = efrag_topnode;
}

void R_ClearEntityEfrags(ClientEntity* entity)
{
    Efrag* ef = entity->efrag;
    while (ef) {
        auto* leaf = static_cast<ModelLeaf*>(ef->leaf);
        for (Efrag** link = &leaf->efrags; *link; link = &(*link)->leafnext) {
            if (*link == ef) {
                *link = ef->leafnext;
                break;
            }
        }
        Efrag* next = ef->entnext;
        ef->entnext = client_level.free_efrags;
        client_level.free_efrags = ef;
        ef = next;
    }
    entity->efrag = nullptr;
}

void R_StoreEfrags(Efrag** list)
{
    for (Efrag* ef = *list; ef; ef = ef->leafnext) {
        ClientEntity* entity = ef->entity;
        const int type = entity->model ? entity->model->type : 0;
        if (type < 0 || type > 4) System_Error("R_StoreEfrags: Bad entity type %d\n", type);
        if (entity->visframe != R_FrameCount && client_num_visible_entities < CL_MAX_VISIBLE_ENTITIES) {
            client_visible_entities[client_num_visible_entities++] = entity;
            entity->visframe = R_FrameCount;
        }
    }
}
