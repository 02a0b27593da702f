#pragma once
// World surfaces and lightmaps.
#include <cstdint>

struct ClientEntity;
struct BrushTexture;
struct Model;
struct ModelSurface;

struct SurfacePolygon;
// Vertex i of a display polygon (x, y, z, s, t, ls, lt): the record holds room for all of them
// past the four it declares.
float* R_PolygonVertex(SurfacePolygon* polygon, int i);
const float* R_PolygonVertex(const SurfacePolygon* polygon, int i);

constexpr int LIGHTMAP_BLOCKS = 512;
constexpr int LIGHTMAP_BLOCK_SIZE = 128;  // texels on a side
// The largest surface lightmap a block takes (AllocBlock refuses 128 or more wide).
constexpr int LIGHTMAP_MAX_TEXELS = LIGHTMAP_BLOCK_SIZE * LIGHTMAP_BLOCK_SIZE;

// Light sums of the surface lightmap being built (red, green, blue per texel); the dynamic
// lights add into it.
extern unsigned R_BlockLights[LIGHTMAP_MAX_TEXELS * 3];

// Marks the leaves and nodes to draw for the current view leaf.
void R_MarkVisibleLeaves();
// Draws the world.
void R_DrawWorldModel();
// Draws a brush entity (doors, platforms, inline submodels).
void R_DrawBrushEntity(ClientEntity* entity);
// The frame of a texture's animation to draw now for the current entity.
BrushTexture* R_TextureAnimation(BrushTexture* texture);
// Counts the surface and rebuilds its lightmap when a style or dynamic light changed it; the
// model is the one the surface belongs to.
void R_UpdateSurfaceLightmap(const Model* model, ModelSurface* surface);
// Builds every surface lightmap of the models of a new map.
void R_BuildAllLightmaps();
// Finds room for a w x h lightmap: the block, and its texel position in *s, *t. Raises the
// recoverable "AllocBlock: full" when no block has room.
int AllocBlock(int width, int height, int* s, int* t);
// Builds a surface's lightmap into texels of the given row length in bytes, from the light data
// of the model the surface belongs to.
void R_BuildLightmap(const Model* model, ModelSurface* surface, uint8_t* dest, int stride);
// Builds the display polygon of an ordinary (neither sky nor liquid) surface of a model.
void R_BuildSurfacePolygon(Model* model, ModelSurface* surface);
// Binds a lightmap block's texture and sends the rows that changed since it was last sent.
void R_BindLightmapBlock(int block);
// Its first polygon as a line loop with texturing off.
void R_OutlineSurface(ModelSurface* surface);

void R_DrawSurfaceMultitexture(ModelSurface* surface);
void R_DrawSurfaceTwoPass(ModelSurface* surface);
void R_DrawSurfaceTranslucent(ModelSurface* surface, float alpha);
void R_DrawSurfaceTranslucentTwoPass(ModelSurface* surface, float alpha);

// Draws the liquid chain the walk gathered, and empties it.
void R_DrawWaterChain();

// The chains the walk hands on (emptied by their drawers in the same frame).
extern ModelSurface* R_SkyChain;
extern ModelSurface* R_WaterChain;
extern ModelSurface* R_MirrorChain;
// The visible-frame counter (it only grows) and the frame counter (restarts at every map).
extern int R_VisFrameCount;
extern int R_FrameCount;
// World polygons and alias polygons drawn this scene (r_speeds).
extern int R_WorldPolygonCount;
extern int R_AliasPolygonCount;
// The view leaf of the previous visibility marking.
extern struct ModelLeaf* R_OldViewLeaf;
// Set by the walk when a mirror surface is in view; set while the mirror pass draws.
extern bool R_MirrorInView;
extern bool R_DrawingMirror;

// The entity being drawn.
extern ClientEntity* R_CurrentEntity;
// The view origin in the current model's space.
extern float R_ModelOrigin[3];

// What a block holds, for tests: its texels (128 x 128 RGBA), its first texture number and
// its column heights.
const uint8_t* R_LightmapTexels(int block);
int R_LightmapTextureBase();
// Clears the block allocation (the first step of a map's lightmap build).
void R_ClearLightmapBlocks();
// Tests: the texture manager was reset, so the blocks take new texture numbers at the next build.
void R_ForgetLightmapTextures();
