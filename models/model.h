#pragma once
// Model table: every model known by name (brush maps and their inline submodels, alias models,
// sprites, pictures, built-in emitters), the brush-map records with their collision hulls, the
// point-in-leaf walk, visibility rows and the per-model effect defaults.
#include "core/cvar.h"
#include "core/mathlib.h"
#include "core/zone.h"

#include <cstdint>

struct Picture;
struct Terrain;
struct Efrag;

constexpr int MAX_MOD_KNOWN = 2048;
constexpr int MOD_NAME_SIZE = 256;  // names of 256 characters or more are refused
constexpr int MOD_SYNC_RANDOM = 1;

// Model types.
enum ModelType { mod_brush = 0, mod_sprite = 1, mod_alias = 2, mod_picture = 3, mod_kvp3 = 4 };

// Surface flag bits.
constexpr int SURF_PLANEBACK = 2;
constexpr int SURF_DRAWSKY = 4;
constexpr int SURF_DRAWTURB = 0x10;
constexpr int SURF_DRAWTILED = 0x20;
constexpr int SURF_UNDERWATER = 0x80;
constexpr int SURF_GRX = 0x100;
constexpr int SURF_WINDOW02 = 0x8000;

// Texture info flag: sky, liquid or otherwise untiled.
constexpr int TEX_SPECIAL = 1;

// Leaf contents.
constexpr int CONTENTS_EMPTY = -1;
constexpr int CONTENTS_SOLID = -2;
constexpr int CONTENTS_WATER = -3;
constexpr int CONTENTS_SLIME = -4;
constexpr int CONTENTS_LAVA = -5;
constexpr int CONTENTS_SKY = -6;

constexpr int MAX_MAP_HULLS = 4;
constexpr int MAXLIGHTMAPS = 4;
constexpr int NUM_AMBIENTS = 4;
constexpr int MIPLEVELS = 4;
constexpr int MAX_VIS_ROW = 4096;  // bytes of one decompressed visibility row
constexpr int MAX_MAP_LEAFS_VISIBLE = MAX_VIS_ROW * 8 - 1;  // 32,767 visible leaves at most

struct ModelVertex {
    Vec3 position;
};

struct ModelEdge {
    uint16_t v[2];
    unsigned int cachededgeoffset;  // renderer
};

struct BrushTexture {
    char name[16];
    unsigned width, height;
    int gl_texturenum;
    int anim_total;            // frames in the sequence × 2; 0 when not animating
    int anim_min, anim_max;    // this frame's time window in the sequence
    BrushTexture* anim_next;
    BrushTexture* alternate_anims;
    unsigned offsets[MIPLEVELS];  // zeroed once loaded (pixels no longer follow the record)
    int fullbright;            // texture number of the fullbright layer, -1 none
    int transparent;
    int rscript;               // texture-script slot, 0 none
    int render_work[3];        // renderer working words
    int mapsource;             // pixels came from the map (not an external image)
    int water, lava, teleport, skylight, skyrain, skysnow;
    int nodraw;
    int effect_color[3];       // 0 to 225
};

struct TextureInfo {
    float vecs[2][4];  // s and t axes with their offsets
    float mipadjust;
    BrushTexture* texture;
    int flags;
};

constexpr int SURFACE_POLYGON_VERTEX_SIZE = 7;  // x, y, z, s, t, ls, lt

// A display polygon of a surface: allocated with room for all its vertices past the four here.
struct SurfacePolygon {
    SurfacePolygon* next;
    SurfacePolygon* chain;
    int numverts;
    int flags;
    float verts[4][SURFACE_POLYGON_VERTEX_SIZE];
};

struct ModelSurface {
    int visframe;
    Plane* plane;
    int flags;
    int firstedge;  // into the surface-edge array
    int numedges;
    short texturemins[2];
    short extents[2];
    // renderer working fields
    int light_s, light_t;
    SurfacePolygon* polys;
    ModelSurface* texturechain;
    TextureInfo* texinfo;
    int dlightframe;
    int dlightbits;
    int dlightpass;  // the dynamic-light pass that last considered the surface
    int lightmaptexturenum;
    uint8_t styles[MAXLIGHTMAPS];
    int cached_light[MAXLIGHTMAPS];
    int cached_dlight;
    uint8_t* samples;  // into the light data, null when none (offset -1, or past the data)
};

struct ModelNode;

// What nodes and leaves share: a child pointer is either, told apart by contents (0 node,
// negative leaf).
struct ModelNodeBase {
    int contents;
    int visframe;
    float minmaxs[6];
    ModelNode* parent;
};

struct ModelNode : ModelNodeBase {
    Plane* plane;
    ModelNodeBase* children[2];
    uint16_t firstsurface;
    uint16_t numsurfaces;
};

struct ModelLeaf : ModelNodeBase {
    uint8_t* compressed_vis;  // null: no row
    Efrag* efrags;
    ModelSurface** firstmarksurface;
    int nummarksurfaces;
    int key;
    uint8_t ambient_sound_level[NUM_AMBIENTS];
};

struct ClipNode {
    int planenum;
    short children[2];  // clip node number, or contents when negative
};

struct Hull {
    ClipNode* clipnodes;
    Plane* planes;
    int firstclipnode;
    int lastclipnode;
    Vec3 clip_mins;
    Vec3 clip_maxs;
    Vec3 hull_size;  // version 30 only; zero for version 29
};

struct Submodel {
    float mins[3], maxs[3];
    float origin[3];
    int headnode[MAX_MAP_HULLS];
    int visleafs;
    int firstface, numfaces;
};

// Words a model script copies into the model (switches and values by effect, the
// script-effects-present flag, the monster kind).
constexpr int MSCRIPT_WORDS = 64;
// Where each word sits in the block, in the order the entity drawing reads them.
enum MScriptWord {
    MSW_KIND3, MSW_KIND4, MSW_FIRE2, MSW_FIRELAMP, MSW_BLUEFIRE2, MSW_BLUEFIRE, MSW_DOWFIRE,
    MSW_ENGINEFIRE2, MSW_BIGFIRE, MSW_FOGMAKER, MSW_FOGMAKERLITE, MSW_WATERFALL, MSW_SPARKSHOWER,
    MSW_ALIENBLOOD, MSW_BOLTFX, MSW_SUN, MSW_LASER, MSW_SPIKE, MSW_GLOW, MSW_LUX, MSW_GIB, MSW_GRASS,
    MSW_GRASS2, MSW_LUX2, MSW_LASERBEAM, MSW_FOOTSTEP, MSW_VORE, MSW_LIGHT, MSW_SCRIPTEFFECTS,
    MSW_WALLSMOKE, MSW_FLIES1, MSW_MONSTERKIND
};

struct Model {
    char name[MOD_NAME_SIZE];
    int needload;   // 0 present, 1 must be loaded before use
    int type;       // ModelType
    int subtype;    // type 2: 1 first generation, 2 second generation
    int numframes;
    int synctype;
    float glow_size;
    float glow_color[3];
    int noshadow;
    int fullbright;
    int drawmesh;
    int flags;
    Vec3 mins, maxs;
    float radius;
    int effect_kind;
    int scripteffects[3];  // effects bits, second effects bits, effect-type number
    int effectparam;
    int emitter;       // holds the built-in emitter mesh
    int kvp3version;
    int mscript[MSCRIPT_WORDS];
    int monsterkind;   // 0 player .. 6 shambler (effect kind 27)
    Picture* picture;
    int secondformat;  // brush: BSP version 30
    Terrain* terrain;

    // brush arrays
    int firstmodelsurface, nummodelsurfaces;
    int numsubmodels;
    Submodel* submodels;
    int numplanes;
    Plane* planes;
    int numleafs;    // the visible leaf count (leaves 1 to numleafs have visibility rows)
    int totalleafs;  // leaves in the array, the outside leaf 0 included
    ModelLeaf* leafs;
    int numvertexes;  // -1: a file of the wrong version was asked for (not a usable map)
    ModelVertex* vertexes;
    int numedges;
    ModelEdge* edges;
    int numnodes;
    ModelNode* nodes;
    int numtexinfo;
    TextureInfo* texinfo;
    int numsurfaces;
    ModelSurface* surfaces;
    int numsurfedges;
    int* surfedges;
    int numclipnodes;
    ClipNode* clipnodes;
    int nummarksurfaces;
    ModelSurface** marksurfaces;

    Hull hulls[MAX_MAP_HULLS];

    int numtextures;
    BrushTexture** textures;

    uint8_t* visdata;
    int vissize;
    uint8_t* lightdata;  // three bytes a sample once loaded
    int lightsize;
    char* entities;      // NUL-terminated

    CacheOwner cache;
};

// Registered by Mod_Setup.
extern Cvar gl_subdivide_size;

// Folder of external texture images and of the texture archives a map names.
extern Cvar gl_themefolder;
// Folder of inline submodel files ("*3" is looked for as "<folder>/3").
extern Cvar gl_decalfolder;

// The shared "notexture" texture that maps fall back to (built by R_MakeNoTexture, in the hunk
// below the level mark, also on a dedicated server).
extern BrushTexture* r_notexture_mip;
void R_MakeNoTexture();

// What the loaders ask of the renderer: the texture and model scripts, the sky layers, the
// cutting of sky and liquid surfaces into small polygons and the pictures. The renderer
// registers its own at start-up; until then a script is never found, no sky is built, no
// surface is cut and no picture is loaded (a dedicated server or a loader test without it).
struct ModelRendererHooks {
    int (*find_texture_script)(const char* name);               // slot, 0 when none
    int (*apply_model_script)(const char* name, Model* model);  // slot, 0 when none
    void (*init_sky_layers)(const unsigned char* pixels, int bytes_per_pixel);
    void (*split_surface_polygons)(ModelSurface* surface);
    Picture* (*cache_picture)(const char* path);
};
// Null puts back the neutral table.
void Mod_SetRendererHooks(const ModelRendererHooks* hooks);
const ModelRendererHooks& Mod_Renderer();

// Reads the world entity's keys (sky box, fog, texture archives) of every map loaded, before its
// textures are; the client registers its reader, nothing reads them until it does. `world` is
// false for a map loaded after the level's world (an item made as a small map), whose keys are
// no level's sky or fog.
using ModelWorldspawnReader = void (*)(const char* entities, bool world);
void Mod_SetWorldspawnReader(ModelWorldspawnReader reader);

// The model being loaded and its base name (names the hunk and cache blocks of the loaders).
extern Model* loadmodel;
extern char loadname[32];

// The built-in emitter mesh: a first-generation alias model file.
extern const uint8_t Mod_EmitterMesh[244];

void Mod_Setup();
Model* Mod_FindOrAddName(const char* name);
Model* Mod_NumForName(Model* model, int crash);
// The record of that name, loaded when it needs it; null for a missing file unless `crash`.
Model* Mod_FindAndLoad(const char* name, int crash);
// Marks a cached alias model most recently used.
void Mod_TouchCache(const char* name);
void* Mod_Extradata(Model* model);
void Mod_MarkAllForReload();
ModelLeaf* Mod_PointInLeaf(const float* point, Model* model);
uint8_t* Mod_LeafVisibility(ModelLeaf* leaf, Model* model);
void Mod_ApplyEffectDefaults(Model* model);
int Mod_HasFullbrightIndices(const uint8_t* pixels, int count);
void Mod_ListCached_f();

// A brush map (any file whose magic is none of the alias and sprite ones).
void Mod_LoadBrushModel(Model* model, const uint8_t* buffer, int length);
// How many brush files have been loaded: it changes whenever clip hulls may have been
// replaced, so what is made from a hull can tell when it is out of date.
unsigned Mod_BrushLoadCount();
// The first brush map loaded after a map change (or since start-up) is the level's world: it
// alone sets the level's sky and fog and fills the inline models *1, *2, ..., which the level's
// precache names. A later one (an item, a beam's model) keeps its submodels to itself. True when
// the brush map about to be loaded is the world; the call counts it as loaded.
bool Mod_TakeLevelWorld();

// While one lives, the names asked for are the level's own list (the server's precache and
// world, the client's list from the server). A record only such lists asked for is held by
// nothing once its level is over, so when the table is full a new name takes the place of the
// one that no list asked for longest; a record asked for in any other way is kept for good.
struct ModelLevelNames {
    ModelLevelNames();
    ~ModelLevelNames();
    ModelLevelNames(const ModelLevelNames&) = delete;
    ModelLevelNames& operator=(const ModelLevelNames&) = delete;
};
// How many new names the table takes: its free records and those past levels alone held.
int Mod_Room();
// `Mod_FindAndLoad` for a name of the level's list: the name is the list's, while what loading
// it asks for (inline models, models of texture scripts) is kept for good.
Model* Mod_FindAndLoadForLevel(const char* name, int crash);

// The table itself, for listings and tests.
int Mod_KnownCount();
Model* Mod_KnownModel(int index);
// Empties the table (tests start afresh).
void Mod_ResetForTests();
