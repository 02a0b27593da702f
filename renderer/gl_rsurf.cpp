/*
 * Draws the brush surfaces of the world and of brush entities, and keeps the lightmaps that light
 * them. At map start R_BuildAllLightmaps gives each lit surface a place in a shared lightmap
 * block, fills its texels and builds its polygon. Later, R_MarkVisibleLeaves must stamp the
 * visible nodes before R_DrawWorldModel walks them; that walk draws ordinary surfaces and chains
 * sky, water and mirrors. Changed light is rewritten in memory and its rows marked, and
 * R_BindLightmapBlock uploads them when the block is next bound.
 */
#include "renderer/gl_rsurf.h"

#include "client/client.h"
#include "core/host_error.h"
#include "core/mathlib.h"
#include "core/sys.h"
#include "core/zone.h"
#include "models/model.h"
#include "models/texman.h"
#include "renderer/gl_corona.h"
#include "renderer/gl_palette.h"
#include "renderer/gl_rentity.h"
#include "renderer/gl_rlight.h"
#include "renderer/gl_rmain.h"
#include "renderer/gl_rscript.h"
#include "renderer/gl_sky.h"
#include "renderer/gl_warp.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>

// Red, green and blue sums for the surface being built, before they are scaled to bytes. It is
// shared scratch space, so only one lightmap can be built at a time.
unsigned R_BlockLights[LIGHTMAP_MAX_TEXELS * 3];

// The three chains are linked through each surface's texturechain field, newest first, so a
// surface can be on only one of them at a time.
ModelSurface* R_SkyChain = nullptr;
ModelSurface* R_WaterChain = nullptr;
ModelSurface* R_MirrorChain = nullptr;
// Stamp for nodes and leaves in the visible set. It changes only when that set is marked again,
// while R_FrameCount stamps the surfaces that the walk reaches.
int R_VisFrameCount = 0;
int R_FrameCount = 0;
int R_WorldPolygonCount = 0;
int R_AliasPolygonCount = 0;
ModelLeaf* R_OldViewLeaf = nullptr;
bool R_MirrorInView = false;
bool R_DrawingMirror = false;
ClientEntity* R_CurrentEntity = nullptr;
// The view point in the space of the model being drawn; side and facing tests compare it with the
// model's planes.
float R_ModelOrigin[3];

namespace {

struct BlockRect {
    int left, top, width, height;
};
// Left and top start at the far edge so that the first changed surface lowers them; zero width and
// height mean nothing is waiting for upload.
constexpr BlockRect kEmptyRect = {LIGHTMAP_BLOCK_SIZE, LIGHTMAP_BLOCK_SIZE, 0, 0};
constexpr int kBlockBytes = LIGHTMAP_BLOCK_SIZE * LIGHTMAP_BLOCK_SIZE * 4;

// For each column of a block, the first row still free. AllocBlock stacks surfaces on this
// skyline.
int allocated[LIGHTMAP_BLOCKS][LIGHTMAP_BLOCK_SIZE];
// The copy in memory of all blocks, four bytes a texel. Rebuilds write here and the textures are
// refreshed from it.
uint8_t lightmap_texels[LIGHTMAP_BLOCKS * kBlockBytes];
bool block_modified[LIGHTMAP_BLOCKS];
BlockRect block_changed[LIGHTMAP_BLOCKS];
// Texture number of block 0, with the other blocks numbered directly after it; 0 means no numbers
// have been taken yet.
int lightmap_texture_base = 0;

// One lightmap sample covers 16 texture units, with one more to close the far edge: an extent of
// 32 gives 3 samples.
int SurfaceSmax(const ModelSurface* s) { return (s->extents[0] >> 4) + 1; }
int SurfaceTmax(const ModelSurface* s) { return (s->extents[1] >> 4) + 1; }
bool FitsBlock(const ModelSurface* s)
{
    // Width must be strictly less than the block, as in AllocBlock, whose column search never runs
    // for a full-width surface. Height may fill the block.
    return s->extents[0] >= 0 && s->extents[1] >= 0 && SurfaceSmax(s) < LIGHTMAP_BLOCK_SIZE &&
           SurfaceTmax(s) <= LIGHTMAP_BLOCK_SIZE && s->lightmaptexturenum >= 0 &&
           s->lightmaptexturenum < LIGHTMAP_BLOCKS;
}

uint8_t* BlockTexels(int block) { return lightmap_texels + static_cast<size_t>(block) * kBlockBytes; }

}  // namespace

// Binds on whichever texture unit is active and first brings the texture up to date if texels
// changed. A block number out of range leaves the previous binding in place.
void R_BindLightmapBlock(int block)
{
    if (block < 0 || block >= LIGHTMAP_BLOCKS) return;
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(lightmap_texture_base + block));
    if (!block_modified[block]) return;
    block_modified[block] = false;
    const BlockRect& rect = block_changed[block];
    // Whole rows are sent, so the source pointer needs only a row offset and no row length has to
    // be set; the rectangle's left and width are not used here.
    if (rect.height > 0)
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, rect.top, LIGHTMAP_BLOCK_SIZE, rect.height, GL_RGBA, GL_UNSIGNED_BYTE,
                        BlockTexels(block) + rect.top * LIGHTMAP_BLOCK_SIZE * 4);
    block_changed[block] = kEmptyRect;
}

namespace {

void BindTexture(int texnum) { glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texnum)); }

void PolygonST(const SurfacePolygon* p)
{
    glBegin(GL_POLYGON);
    for (int i = 0; i < p->numverts; ++i) {
        glTexCoord2f(R_PolygonVertex(p, i)[3], R_PolygonVertex(p, i)[4]);
        glVertex3fv(R_PolygonVertex(p, i));
    }
    glEnd();
}

void PolygonLightmap(const SurfacePolygon* p)
{
    glBegin(GL_POLYGON);
    for (int i = 0; i < p->numverts; ++i) {
        glTexCoord2f(R_PolygonVertex(p, i)[5], R_PolygonVertex(p, i)[6]);
        glVertex3fv(R_PolygonVertex(p, i));
    }
    glEnd();
}

void PolygonBothUnits(const SurfacePolygon* p)
{
    glBegin(GL_POLYGON);
    for (int i = 0; i < p->numverts; ++i) {
        GL_MultiTexCoord2f(GL_TextureUnit0, R_PolygonVertex(p, i)[3], R_PolygonVertex(p, i)[4]);
        GL_MultiTexCoord2f(GL_TextureUnit1, R_PolygonVertex(p, i)[5], R_PolygonVertex(p, i)[6]);
        glVertex3fv(R_PolygonVertex(p, i));
    }
    glEnd();
}

// Texture on unit 0 and its lightmap on unit 1, in one polygon (steps shared by the opaque and
// translucent multitexture modes).
void DrawBothUnits(ModelSurface* s, const BrushTexture* t)
{
    if (gl_dither.value != 0) glEnable(GL_DITHER);
    BindTexture(t->gl_texturenum);
    GL_SelectTexture(GL_TextureUnit1);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_TEXTURE_2D);
    R_BindLightmapBlock(s->lightmaptexturenum);
    PolygonBothUnits(s->polys);
    glDisable(GL_TEXTURE_2D);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    GL_SelectTexture(GL_TextureUnit0);
}

// Passes laid over a surface already drawn, picked by console settings and surface flags. A
// gl_caustics value above 1 adds steam to the caustics on underwater surfaces.
void EffectPasses(ModelSurface* s)
{
    if (gl_caustics.value != 0 && (s->flags & SURF_UNDERWATER)) {
        R_DrawCausticsPass(s);
        if (gl_caustics.value > 1) R_EmitSurfaceSteam(s);
    }
    if (gl_geocaustics.value != 0) R_DrawGeoCausticsPass(s);
    if (s->flags & SURF_GRX) R_PlaceAutoGrass(s);
    if (gl_detail.value != 0) R_DrawDetailPass(s);
}

float PlaneDistance(const Plane* plane, const float* point)
{
    // Plane types 0 to 2 lie across the x, y or z axis, so a single coordinate replaces the dot
    // product.
    if (plane->type < 3) return point[plane->type] - plane->dist;
    return Math_DotProduct(point, plane->normal) - plane->dist;
}

bool OutlineMode(bool second_walk) { return second_walk || gl_wireonly.value != 0; }

Model* WorldModel() { return client_level.worldmodel; }

void DrawWorldSurface(ModelSurface* s, bool outline_walk)
{
    // Outlines return before the chains. The wireframe walk comes while the sky and water chains
    // still hold this frame's surfaces, and linking one a second time could turn its chain into a
    // loop.
    if (OutlineMode(outline_walk)) {
        R_OutlineSurface(s);
        return;
    }
    if (s->flags & SURF_DRAWSKY) {
        s->texturechain = R_SkyChain;
        R_SkyChain = s;
    } else if (s->flags & SURF_DRAWTURB) {
        s->texturechain = R_WaterChain;
        R_WaterChain = s;
    } else if ((s->flags & SURF_WINDOW02) && r_mirroralpha.value < 1 && !R_DrawingMirror) {
        // A mirror is set aside without being drawn or having its lightmap updated here. While the
        // mirror's own view is drawn, such surfaces fall through to the ordinary path.
        s->texturechain = R_MirrorChain;
        R_MirrorChain = s;
        R_MirrorInView = true;
        return;
    } else if (GL_MultitextureAvailable) {
        R_DrawSurfaceMultitexture(s);
    } else {
        R_DrawSurfaceTwoPass(s);
    }
    if (gl_showpolys.value != 0) R_OutlineSurface(s);
    // This runs after the draw, so light that changed now shows on this surface the next time it
    // is drawn with its block bound.
    R_UpdateSurfaceLightmap(WorldModel(), s);
}

// Walks the tree from near to far and prunes solid leaves, nodes without the current visibility
// stamp and boxes outside the view.
void RecursiveWorldNode(Model* world, ModelNodeBase* node, bool outline_walk)
{
    if (node->contents == CONTENTS_SOLID) return;
    if (node->visframe != R_VisFrameCount) return;
    if (R_BoxOutsideFrustum(node->minmaxs, node->minmaxs + 3)) return;
    if (node->contents < 0) {
        auto* leaf = static_cast<ModelLeaf*>(node);
        // A leaf only marks its surfaces. They are drawn at the nodes that hold them, when the
        // walk comes back up.
        for (int i = 0; i < leaf->nummarksurfaces; ++i) leaf->firstmarksurface[i]->visframe = R_FrameCount;
        if (leaf->efrags) R_StoreEfrags(&leaf->efrags);
        return;
    }
    auto* n = static_cast<ModelNode*>(node);
    const float d = PlaneDistance(n->plane, R_ModelOrigin);
    const int side = d >= 0 ? 0 : 1;
    // The near side must go first: its leaves put the R_FrameCount stamp on surfaces that the loop
    // below looks for.
    RecursiveWorldNode(world, n->children[side], outline_walk);
    for (int i = 0; i < n->numsurfaces; ++i) {
        const int index = n->firstsurface + i;
        if (index >= world->numsurfaces) break;
        ModelSurface* s = world->surfaces + index;
        if (s->visframe != R_FrameCount) continue;
        if (!(s->flags & SURF_UNDERWATER)) {
            const bool back = (s->flags & SURF_PLANEBACK) != 0;
            // Skips surfaces facing away. With d = 5 the view is in front of the plane, so one
            // flagged SURF_PLANEBACK is dropped. Underwater surfaces skip this test and are drawn
            // from both sides.
            if (back != (d < 0)) continue;
        }
        DrawWorldSurface(s, outline_walk);
    }
    RecursiveWorldNode(world, n->children[!side], outline_walk);
}

}  // namespace

float* R_PolygonVertex(SurfacePolygon* polygon, int i)
{
    return &polygon->verts[0][0] + i * SURFACE_POLYGON_VERTEX_SIZE;
}
const float* R_PolygonVertex(const SurfacePolygon* polygon, int i)
{
    return &polygon->verts[0][0] + i * SURFACE_POLYGON_VERTEX_SIZE;
}

const uint8_t* R_LightmapTexels(int block) { return BlockTexels(block); }
int R_LightmapTextureBase() { return lightmap_texture_base; }

// Frees the space and drops pending uploads, but leaves the old texels, which are overwritten as
// surfaces are placed.
void R_ClearLightmapBlocks()
{
    memset(allocated, 0, sizeof(allocated));
    for (int b = 0; b < LIGHTMAP_BLOCKS; ++b) {
        block_modified[b] = false;
        block_changed[b] = kEmptyRect;
    }
}

// After this the next R_BuildAllLightmaps takes new texture numbers instead of reusing the old
// ones.
void R_ForgetLightmapTextures() { lightmap_texture_base = 0; }

// Finds the lowest spot for a w by h rectangle in the first block with room, and returns the block
// with the position in s and t. With free rows 5, 5, 0, 0, 0 and w = 2, column 0 gives row 5,
// column 1 stops early, and column 2 gives row 0, which wins.
int AllocBlock(int w, int h, int* s, int* t)
{
    for (int block = 0; block < LIGHTMAP_BLOCKS; ++block) {
        int best = LIGHTMAP_BLOCK_SIZE;
        int x_found = 0;
        for (int x = 0; x < LIGHTMAP_BLOCK_SIZE - w; ++x) {
            int highest = 0;
            int j = 0;
            for (; j < w; ++j) {
                // Stopping on equal height as well keeps the leftmost of equally low places.
                if (allocated[block][x + j] >= best) break;
                if (allocated[block][x + j] > highest) highest = allocated[block][x + j];
            }
            if (j == w) {
                best = highest;
                x_found = x;
            }
        }
        if (best + h > LIGHTMAP_BLOCK_SIZE) continue;
        // All columns under the rectangle rise to its bottom edge, so any gap beneath it is given
        // up.
        for (int j = 0; j < w; ++j) allocated[block][x_found + j] = best + h;
        *s = x_found;
        *t = best;
        return block;
    }
    Host_Error("AllocBlock: full, %i unable to find room for %i by %i lightmap", LIGHTMAP_BLOCKS, w, h);
}

// Sums the surface's light styles and dynamic lights into R_BlockLights, then writes them as RGBA
// bytes at dest, with stride bytes from one row to the next.
void R_BuildLightmap(const Model* model, ModelSurface* s, uint8_t* dest, int stride)
{
    // Remembers that dynamic light is baked in, so that R_UpdateSurfaceLightmap rebuilds once more
    // after the light has gone.
    s->cached_dlight = s->dlightframe == R_FrameCount;
    const int smax = SurfaceSmax(s);
    const int tmax = SurfaceTmax(s);
    // AllocBlock refuses anything larger, so only a surface without a block gets here with it.
    if (smax <= 0 || tmax <= 0 || smax * tmax > LIGHTMAP_MAX_TEXELS) return;
    const int size = smax * tmax;
    Model* world = WorldModel();
    if (world && world->lightdata) {
        memset(R_BlockLights, 0, sizeof(unsigned) * size * 3);
        if (const uint8_t* samples = s->samples) {
            // A face whose styles would read past its model's light data keeps only what is there.
            // A brush model loaded from its own file has light data of its own, not the world's.
            const uint8_t* end = model->lightdata + model->lightsize;
            for (int map = 0; map < MAXLIGHTMAPS && s->styles[map] != 255; ++map) {
                if (samples < model->lightdata || end - samples < size * 3) break;
                const int value = R_LightStyleValues[s->styles[map]];
                // Keeps the style value used here; a later difference from the live value is what
                // triggers a rebuild.
                s->cached_light[map] = value;
                for (int i = 0; i < size * 3; ++i) R_BlockLights[i] += static_cast<unsigned>(samples[i] * value);
                samples += size * 3;
            }
        }
        if (s->dlightframe == R_FrameCount) R_AddLightsToBlock(s);
    } else {
        // Without world light data every sum becomes 0x7f7f7f7f, far above the limit below, so the
        // surface comes out fully bright.
        memset(R_BlockLights, 127, sizeof(unsigned) * size * 3);
    }
    const unsigned* sum = R_BlockLights;
    for (int t = 0; t < tmax; ++t, dest += stride) {
        uint8_t* texel = dest;
        for (int i = 0; i < smax; ++i, texel += 4) {
            // Sums are divided by 128 and capped. A sample of 100 at style value 256 gives 25600,
            // stored as 200; a sample of 128 gives 32768 and is stored as 255.
            for (int c = 0; c < 3; ++c, ++sum) texel[c] = *sum < 32768 ? static_cast<uint8_t>(*sum >> 7) : 255;
            texel[3] = 255;
        }
    }
}

// Rebuilds a surface's texels only when its light changed, and marks the rows for
// R_BindLightmapBlock to upload. Every call counts towards R_WorldPolygonCount, even when nothing
// is rebuilt.
void R_UpdateSurfaceLightmap(const Model* model, ModelSurface* s)
{
    ++R_WorldPolygonCount;
    if (s->flags & (SURF_DRAWSKY | SURF_DRAWTURB)) return;
    // A surface the map's start never reached has no polygon and no place in the lightmaps: a
    // brush model outside the level's model list, such as a script's grass. It draws as nothing,
    // and its block and position are still 0, so a rebuild would write over the texels of the
    // world surface placed first.
    if (!s->polys) return;
    bool rebuild = false;
    for (int map = 0; map < MAXLIGHTMAPS && s->styles[map] != 255; ++map)
        if (R_LightStyleValues[s->styles[map]] != s->cached_light[map]) rebuild = true;
    // The second test catches the first frame without a dynamic light, when its glow still has to
    // be removed from the texels.
    if (s->dlightframe == R_FrameCount || s->cached_dlight) rebuild = true;
    if (!rebuild || r_dynamic.value == 0) return;
    if (!FitsBlock(s)) return;
    const int block = s->lightmaptexturenum;
    block_modified[block] = true;
    // Grows the pending rectangle to take in this surface. From empty, rows 10 to 14 give top 10
    // and height 5; a surface on rows 4 to 6 then moves top to 4 and height to 11, still ending at
    // row 14.
    BlockRect& rect = block_changed[block];
    const int smax = SurfaceSmax(s);
    const int tmax = SurfaceTmax(s);
    if (s->light_t < rect.top) {
        if (rect.height) rect.height += rect.top - s->light_t;
        rect.top = s->light_t;
    }
    if (s->light_s < rect.left) {
        if (rect.width) rect.width += rect.left - s->light_s;
        rect.left = s->light_s;
    }
    // The far edges are checked after left and top have moved, since width and height are measured
    // from them.
    if (rect.width + rect.left < s->light_s + smax) rect.width = s->light_s + smax - rect.left;
    if (rect.height + rect.top < s->light_t + tmax) rect.height = s->light_t + tmax - rect.top;
    R_BuildLightmap(model, s, BlockTexels(block) + (s->light_t * LIGHTMAP_BLOCK_SIZE + s->light_s) * 4,
                    LIGHTMAP_BLOCK_SIZE * 4);
}

// Turns the surface's edge list into a polygon with texture and lightmap coordinates. The surface
// must already have its place in a block, because light_s and light_t go into those coordinates.
void R_BuildSurfacePolygon(Model* model, ModelSurface* s)
{
    const int count = s->numedges;
    if (count < 3 || !s->texinfo || !s->texinfo->texture) return;
    // SurfacePolygon has room for four vertices, so only those beyond the fourth need extra
    // memory.
    const int extra = count > 4 ? count - 4 : 0;
    auto* poly = static_cast<SurfacePolygon*>(
        Hunk_AllocName(static_cast<int>(sizeof(SurfacePolygon) + sizeof(float) * SURFACE_POLYGON_VERTEX_SIZE * extra),
                       "polygon"));
    poly->next = s->polys;
    poly->chain = nullptr;
    poly->flags = s->flags;
    s->polys = poly;
    const TextureInfo* tex = s->texinfo;
    const float width = tex->texture->width ? static_cast<float>(tex->texture->width) : 1.0f;
    const float height = tex->texture->height ? static_cast<float>(tex->texture->height) : 1.0f;
    for (int i = 0; i < count; ++i) {
        const int lindex = model->surfedges[s->firstedge + i];
        // The sign gives the direction along a shared edge: a positive index starts at the edge's
        // first vertex, any other at the second vertex of the negated index.
        const float* vec = lindex > 0 ? model->vertexes[model->edges[lindex].v[0]].position
                                      : model->vertexes[model->edges[-lindex].v[1]].position;
        float* v = R_PolygonVertex(poly, i);
        v[0] = vec[0];
        v[1] = vec[1];
        v[2] = vec[2];
        const float ps = Math_DotProduct(vec, tex->vecs[0]) + tex->vecs[0][3];
        const float pt = Math_DotProduct(vec, tex->vecs[1]) + tex->vecs[1][3];
        v[3] = ps / width;
        v[4] = pt / height;
        // The 8 is half a sample and aims at texel centres. A vertex 32 units from the surface's
        // edge, placed at light_s 10, gives (32 + 160 + 8) / 16 = 12.5, the middle of texel 12,
        // before dividing by the block size.
        v[5] = (ps - s->texturemins[0] + s->light_s * 16 + 8) / (LIGHTMAP_BLOCK_SIZE * 16);
        v[6] = (pt - s->texturemins[1] + s->light_t * 16 + 8) / (LIGHTMAP_BLOCK_SIZE * 16);
    }
    int numverts = count;
    // Drops vertices lying on a straight line between their neighbours, as they add nothing to the
    // outline. For (0,0,0), (1,0,0), (2,0,0) both directions from the first point are (1,0,0), so
    // the middle one goes. At least three vertices remain.
    if (gl_keeptjunctions.value == 0 && !(s->flags & SURF_UNDERWATER)) {
        for (int i = 0; i < numverts && numverts > 3; ++i) {
            const float* prev = R_PolygonVertex(poly, (i + numverts - 1) % numverts);
            const float* here = R_PolygonVertex(poly, i);
            const float* next = R_PolygonVertex(poly, (i + 1) % numverts);
            float v1[3] = {here[0] - prev[0], here[1] - prev[1], here[2] - prev[2]};
            float v2[3] = {next[0] - prev[0], next[1] - prev[1], next[2] - prev[2]};
            Math_NormalizeVector(v1);
            Math_NormalizeVector(v2);
            if (std::fabs(v1[0] - v2[0]) <= 0.001f && std::fabs(v1[1] - v2[1]) <= 0.001f &&
                std::fabs(v1[2] - v2[2]) <= 0.001f) {
                for (int j = i + 1; j < numverts; ++j)
                    memcpy(R_PolygonVertex(poly, j - 1), R_PolygonVertex(poly, j), sizeof(float) * SURFACE_POLYGON_VERTEX_SIZE);
                --numverts;
                --i;  // the vertex after it now sits here
            }
        }
    }
    poly->numverts = numverts;
}

// Run at map start, once the level's models are in model_precache. It starts packing afresh and
// uploads the blocks in use as whole textures, which the partial updates in R_BindLightmapBlock
// depend on.
void R_BuildAllLightmaps()
{
    R_ClearLightmapBlocks();
    // Starting at 1 keeps a surface whose dlightframe is 0 from counting as lit by a dynamic
    // light.
    R_FrameCount = 1;
    if (!lightmap_texture_base) {
        lightmap_texture_base = GL_AllocateTextureNumber();
        // The numbers are thrown away because blocks are addressed as base plus index; this relies
        // on consecutive calls giving consecutive numbers.
        for (int i = 1; i < LIGHTMAP_BLOCKS; ++i) GL_AllocateTextureNumber();
    }
    for (int j = 1; j < CL_MAX_MODELS; ++j) {
        Model* m = client_level.model_precache[j];
        if (!m) break;
        // Names starting with '*' are the level's own submodels, whose surfaces belong to the
        // world's array; handling them again would take a second place for each.
        if (m->name[0] == '*') continue;
        if (m->type != 0 || m->numvertexes < 0 || !m->surfaces) continue;
        for (int i = 0; i < m->numsurfaces; ++i) {
            ModelSurface* s = m->surfaces + i;
            if (s->flags & (SURF_DRAWSKY | SURF_DRAWTURB)) continue;
            s->lightmaptexturenum = AllocBlock(SurfaceSmax(s), SurfaceTmax(s), &s->light_s, &s->light_t);
            R_BuildLightmap(m, s, BlockTexels(s->lightmaptexturenum) + (s->light_t * LIGHTMAP_BLOCK_SIZE + s->light_s) * 4,
                            LIGHTMAP_BLOCK_SIZE * 4);
            // Cleared first because R_BuildSurfacePolygon links the new polygon in front of
            // whatever is here, which may be left from an earlier build.
            s->polys = nullptr;
            R_BuildSurfacePolygon(m, s);
        }
    }
    if (GL_MultitextureAvailable) GL_SelectTexture(GL_TextureUnit1);
    // The first surface placed in an empty block lands at column 0, so a zero there means the
    // block is unused. Blocks fill in order, so the loop can stop at it.
    for (int b = 0; b < LIGHTMAP_BLOCKS && allocated[b][0] != 0; ++b) {
        block_modified[b] = false;
        block_changed[b] = kEmptyRect;
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(lightmap_texture_base + b));
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, 4, LIGHTMAP_BLOCK_SIZE, LIGHTMAP_BLOCK_SIZE, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     BlockTexels(b));
    }
    if (GL_MultitextureAvailable) GL_SelectTexture(GL_TextureUnit0);
}

// Picks the frame to show now, ten steps a second. It reads R_CurrentEntity, whose non-zero frame
// selects the alternate set, so that must be set before surfaces are drawn.
BrushTexture* R_TextureAnimation(BrushTexture* base)
{
    if (R_CurrentEntity && R_CurrentEntity->frame && base->alternate_anims) base = base->alternate_anims;
    if (!base->anim_total) return base;
    // The time comes from the server or a demo: before 0 it still names a frame of the cycle,
    // and one past the int range stops at its end.
    int r = Math_FloatToInt(client_level.time * 10) % base->anim_total;
    // The remainder keeps the sign of the time: -7 in a cycle of 6 gives -1, which becomes 5.
    // Without this no frame's range would match.
    if (r < 0) r += base->anim_total;
    int count = 0;
    while (base->anim_min > r || base->anim_max <= r) {
        base = base->anim_next;
        if (!base) System_Error("R_TextureAnimation: broken cycle");
        if (++count > 100) System_Error("R_TextureAnimation: infinite cycle");
    }
    return base;
}

void R_OutlineSurface(ModelSurface* s)
{
    const SurfacePolygon* p = s->polys;
    if (!p) return;
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_LINE_LOOP);
    for (int i = 0; i < p->numverts; ++i) glVertex3fv(R_PolygonVertex(p, i));
    glEnd();
    glEnable(GL_TEXTURE_2D);
}

// A scripted texture is drawn wholly by its stages and gets the effect passes, but not the
// fullbright pass below. Expects unit 0 to be active.
void R_DrawSurfaceMultitexture(ModelSurface* s)
{
    if (!s->polys) return;
    BrushTexture* t = R_TextureAnimation(s->texinfo->texture);
    if (t->rscript) {
        RScript_DrawSurface(s);
        EffectPasses(s);
        return;
    }
    DrawBothUnits(s, t);
    EffectPasses(s);
    if (t->fullbright > 0 && gl_fbr.value != 0) {
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        BindTexture(t->fullbright);
        PolygonST(s->polys);
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    }
}

// For hardware without multitexture: the texture first, then the lightmap over it. Blending must
// already be enabled, since only the blend function is set here.
void R_DrawSurfaceTwoPass(ModelSurface* s)
{
    if (!s->polys) return;
    BrushTexture* t = R_TextureAnimation(s->texinfo->texture);
    BindTexture(t->gl_texturenum);
    PolygonST(s->polys);
    R_BindLightmapBlock(s->lightmaptexturenum);
    // Multiplies what is on screen by the lightmap: a texel of 0.8 under light 0.5 ends at 0.4.
    glBlendFunc(GL_ZERO, GL_SRC_COLOR);
    PolygonLightmap(s->polys);
    if (t->fullbright > 0 && gl_fbr.value != 0) {
        // Black texels of the fullbright texture leave the lit wall as it is, while full white
        // ones replace it.
        glBlendFunc(GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR);
        BindTexture(t->fullbright);
        PolygonST(s->polys);
    }
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void R_DrawSurfaceTranslucent(ModelSurface* s, float alpha)
{
    if (!s->polys) return;
    // Alpha testing depends on the world's format, even when the surface belongs to an entity with
    // a model of its own.
    const bool version30 = WorldModel() && WorldModel()->secondformat;
    glColor4f(1, 1, 1, alpha);
    // The alpha in the current colour takes effect only under modulate; the colour and mode are
    // both restored at the end for later opaque surfaces.
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    if (version30) glEnable(GL_ALPHA_TEST);
    DrawBothUnits(s, R_TextureAnimation(s->texinfo->texture));
    if (version30) glDisable(GL_ALPHA_TEST);
    glColor4f(1, 1, 1, 1);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

void R_DrawSurfaceTranslucentTwoPass(ModelSurface* s, float alpha)
{
    if (!s->polys) return;
    const bool version30 = WorldModel() && WorldModel()->secondformat;
    glColor4f(1, 1, 1, alpha);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    if (version30) glEnable(GL_ALPHA_TEST);
    BindTexture(R_TextureAnimation(s->texinfo->texture)->gl_texturenum);
    PolygonST(s->polys);
    R_BindLightmapBlock(s->lightmaptexturenum);
    glBlendFunc(GL_ZERO, GL_SRC_COLOR);
    PolygonLightmap(s->polys);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (version30) glDisable(GL_ALPHA_TEST);
    glColor4f(1, 1, 1, 1);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

// Stamps the leaves seen from the view leaf, and all their ancestors, for RecursiveWorldNode to
// follow. Nothing is redone while the view stays in one leaf, unless r_novis is set, and a mirror
// view keeps the set already marked.
void R_MarkVisibleLeaves()
{
    Model* world = WorldModel();
    if (!world) return;
    if ((R_OldViewLeaf == R_ViewLeaf && r_novis.value == 0) || R_DrawingMirror) return;
    Math_CountUp(R_VisFrameCount);
    R_OldViewLeaf = R_ViewLeaf;
    static uint8_t all_visible[MAX_VIS_ROW];
    const uint8_t* row;
    if (r_novis.value != 0 || !R_ViewLeaf) {
        memset(all_visible, 0xff, sizeof(all_visible));
        row = all_visible;
    } else {
        row = Mod_LeafVisibility(R_ViewLeaf, world);
    }
    for (int i = 0; i < world->numleafs && i + 1 < world->totalleafs; ++i) {
        // Bit i stands for leaf i + 1, as leaf 0 has no bit: leaf 11 is i = 10, found in byte 1,
        // bit 2.
        if (!(row[i >> 3] & (1 << (i & 7)))) continue;
        ModelNodeBase* node = &world->leafs[i + 1];
        do {
            // A node already stamped has stamped ancestors too, so the climb can stop there.
            if (node->visframe == R_VisFrameCount) break;
            node->visframe = R_VisFrameCount;
            node = node->parent;
        } while (node);
    }
}

// Draws the world and then the sky it gathered. The water chain is left for R_DrawWaterChain, and
// the mirror chain stays filled as well.
void R_DrawWorldModel()
{
    Model* world = WorldModel();
    if (!world || !world->nodes) return;
    // Static because R_CurrentEntity still points to it after the function returns. It is cleared
    // on each call, so its frame is 0 and textures use their normal animation.
    static ClientEntity world_entity;
    world_entity = {};
    world_entity.model = world;
    R_CurrentEntity = &world_entity;
    for (int i = 0; i < 3; ++i) R_ModelOrigin[i] = R_ViewOrigin[i];
    RecursiveWorldNode(world, world->nodes, false);
    if (gl_wireframe.value != 0) {
        // With the depth test off, the outlines also show through the walls in front of them.
        glDisable(GL_DEPTH_TEST);
        RecursiveWorldNode(world, world->nodes, true);
        glEnable(GL_DEPTH_TEST);
    }
    if (R_SkyChain) {
        if (Sky_CurrentBoxName()[0]) Sky_DrawBox();
        if (r_dosky.value != 0) Sky_DrawChain(R_SkyChain);
        R_SkyChain = nullptr;
    }
}

void R_DrawBrushEntity(ClientEntity* e)
{
    Model* m = e->model;
    // A brush file of the wrong version was marked, not loaded: it is no model to draw.
    if (!m || m->numvertexes < 0 || !m->surfaces || !m->planes) return;
    R_CurrentEntity = e;
    const bool rotated = e->angles[0] != 0 || e->angles[1] != 0 || e->angles[2] != 0;
    float mins[3], maxs[3];
    for (int i = 0; i < 3; ++i) {
        // A turned model can reach any point within its radius, so a cube of that size stands in
        // for its own box.
        mins[i] = rotated ? e->origin[i] - m->radius : e->origin[i] + m->mins[i];
        maxs[i] = rotated ? e->origin[i] + m->radius : e->origin[i] + m->maxs[i];
    }
    // Effects and corona come before the view test, so they also run for an entity whose box is
    // out of sight.
    if (m->effect_kind) R_RunModelEffects(e);
    if (m->effectparam) Corona_AddWhite(e->origin, m->effectparam, 0, 50);
    if (R_BoxOutsideFrustum(mins, maxs)) return;

    for (int i = 0; i < 3; ++i) R_ModelOrigin[i] = R_ViewOrigin[i] - e->origin[i];
    // The view point is turned into the model's own axes, because the planes tested below are
    // stored unrotated. The right vector is negated since the model's y axis points left.
    if (rotated) {
        float forward[3], right[3], up[3];
        const float v[3] = {R_ModelOrigin[0], R_ModelOrigin[1], R_ModelOrigin[2]};
        Math_AnglesToVectors(e->angles, forward, right, up);
        R_ModelOrigin[0] = Math_DotProduct(v, forward);
        R_ModelOrigin[1] = -Math_DotProduct(v, right);
        R_ModelOrigin[2] = Math_DotProduct(v, up);
    }
    // Lights are marked before the surface loop, whose lightmap updates look at dlightframe. A
    // model whose surfaces start at 0 is not marked.
    if (m->firstmodelsurface != 0) {
        for (int k = 0; k < CL_MAX_DLIGHTS; ++k) {
            const DynamicLight& light = client_dlights[k];
            if (light.die < client_level.time || light.radius == 0) continue;
            if (m->hulls[0].firstclipnode >= 0 && m->hulls[0].firstclipnode < m->numnodes)
                R_MarkSurfacesNearLight(&light, 1 << (k & 31), m->nodes + m->hulls[0].firstclipnode);
        }
    }
    glPushMatrix();
    glTranslatef(e->origin[0], e->origin[1], e->origin[2]);
    glRotatef(e->angles[1], 0, 0, 1);
    glRotatef(e->angles[0], 0, 1, 0);
    glRotatef(e->angles[2], 1, 0, 0);
    const int first = m->firstmodelsurface;
    for (int i = 0; i < m->nummodelsurfaces; ++i) {
        if (first + i < 0 || first + i >= m->numsurfaces) break;
        ModelSurface* s = m->surfaces + first + i;
        const float d = Math_DotProduct(R_ModelOrigin, s->plane->normal) - s->plane->dist;
        const bool back = (s->flags & SURF_PLANEBACK) != 0;
        // The 0.01 margin also skips surfaces seen almost edge-on: a distance of 0.005 is drawn
        // for neither facing.
        if (!((back && d < -0.01f) || (!back && d > 0.01f))) continue;
        if (OutlineMode(R_DrawingOutline)) {
            R_OutlineSurface(s);
            continue;
        }
        // Unlike in the world walk, this comes before the draw, so the bind that follows already
        // uploads the new light.
        R_UpdateSurfaceLightmap(m, s);
        const bool translucent = e->alpha != 1 || s->texinfo->texture->transparent;
        if (GL_MultitextureAvailable) {
            if (translucent) R_DrawSurfaceTranslucent(s, e->alpha);
            else R_DrawSurfaceMultitexture(s);
        } else {
            if (translucent) R_DrawSurfaceTranslucentTwoPass(s, e->alpha);
            else R_DrawSurfaceTwoPass(s);
        }
        if (gl_showpolys.value != 0) R_OutlineSurface(s);
    }
    glPopMatrix();
}

// Draws the water gathered by R_DrawWorldModel and empties the chain for the next frame.
void R_DrawWaterChain()
{
    if (!R_WaterChain) return;
    // Chained surfaces hold world coordinates, so the matrix is reloaded in case another was left
    // in place.
    glLoadMatrixf(R_WorldMatrix);
    const bool translucent = r_wateralpha.value < 1;
    if (translucent) {
        glColor4f(1, 1, 1, r_wateralpha.value);
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }
    for (ModelSurface* s = R_WaterChain; s; s = s->texturechain) {
        BindTexture(s->texinfo->texture->gl_texturenum);
        R_DrawWarpSurface(s);
    }
    R_WaterChain = nullptr;
    if (translucent) {
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        glColor4f(1, 1, 1, 1);
    }
}
