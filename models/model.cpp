/*
 * Keeps a fixed table of model records, loads their files on demand with a loader chosen by the
 * first four bytes, and answers visibility and effect questions about them. Mod_FindOrAddName
 * turns a name into a record without reading anything; Mod_NumForName then fills it unless it is
 * loaded and, for cached types, still in the cache. Mod_MarkAllForReload starts a new level by
 * advancing mod_serial, and records that only an earlier level's list asked for may then be given
 * to other names. Mod_Setup has to run before the visibility rows are used.
 */
#include "models/model.h"

#include "core/cmd.h"
#include "core/console.h"
#include "core/files.h"
#include "core/host_error.h"
#include "core/sys.h"
#include "models/alias3.h"
#include "models/alias.h"
#include "models/sprite.h"

#include <cstdio>
#include <cstring>

Cvar gl_subdivide_size = Cvar_Declare("gl_subdivide_size", "128", CVAR_MASK_ARCHIVE);

Cvar gl_themefolder = Cvar_Declare("gl_themefolder", "textures");
Cvar gl_decalfolder = Cvar_Declare("gl_decalfolder", "mapmodel");

// Set together with loadname just before a loader runs; it keeps pointing at that record after the
// load.
Model* loadmodel;
char loadname[32];

// A first-generation alias model of one 8 x 8 skin, one triangle and one frame: what the
// built-in emitters ("progs/fx_*") carry instead of a file.
const uint8_t Mod_EmitterMesh[244] = {
    0x4b, 0x56, 0x50, 0x4f, 0x06, 0x00, 0x00, 0x00, 0xca, 0x34, 0x1a, 0x3b, 0xe7, 0xa6, 0xcd, 0x3a,
    0x4f, 0x3d, 0xd2, 0x39, 0x00, 0x00, 0x00, 0xbf, 0xcd, 0xcc, 0x4c, 0xbe, 0xa8, 0x57, 0x4a, 0x3e,
    0x64, 0xcc, 0x1d, 0x3f, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x01, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00,
    0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x86, 0xe6, 0x3a, 0x3d, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00,
    0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0x00, 0x73, 0x6b, 0x69, 0x6e, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0x18, 0xff, 0xbf, 0xff, 0x18,
    0xff, 0xff, 0x00, 0x18,
};

namespace {

// Records never move, so a Model pointer stays usable across loads. Once the table is full,
// though, an idle record is cleared and renamed in place, so a pointer kept from an earlier level
// may come to mean another model.
Model mod_known[MAX_MOD_KNOWN];
int mod_numknown;
// The level (counted by map changes) whose list last asked for each record, whether anything
// but a level's list asked for it, and how many level-list scopes are open.
int mod_level[MAX_MOD_KNOWN];
// Once set, it stays set until Mod_ResetForTests, so that record is never given to another name.
bool mod_kept[MAX_MOD_KNOWN];
int mod_serial;
// A counter and not a flag, so that scopes can nest.
int mod_level_names;
// The map change after which the level's world was loaded; -1 before any.
int mod_world_serial = -1;

// The record no one holds that a level's list asked for longest ago, -1 when none; with
// `count`, how many there are.
int IdleRecord(int* count)
{
    int idle = 0, oldest = -1;
    for (int i = 0; i < mod_numknown; ++i) {
        if (mod_kept[i] || mod_level[i] == mod_serial) continue;
        ++idle;
        // The strict comparison keeps the earlier record on a tie. With mod_serial 5 and unkept
        // records stamped 3, 5, 2 and 2, three are idle and index 2 is returned.
        if (oldest < 0 || mod_level[i] < mod_level[oldest]) oldest = i;
    }
    if (count) *count = idle;
    return oldest;
}

// Inside a level-list scope the record is only stamped with the current level and can go idle
// later; outside one it is pinned.
void MarkAsked(int index)
{
    if (mod_level_names)
        mod_level[index] = mod_serial;
    else
        mod_kept[index] = true;
}

// The row every leaf sees from the outside leaf. All 4,096 bytes are set so that a map with
// the most visible leaves still sees its last ones.
uint8_t mod_novis[MAX_VIS_ROW];
uint8_t mod_decompressed[MAX_VIS_ROW];

bool BeginsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool IsOneOf(const char* name, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (!std::strcmp(name, n)) return true;
    return false;
}

bool BeginsWithOneOf(const char* name, std::initializer_list<const char*> prefixes)
{
    for (const char* p : prefixes)
        if (BeginsWith(name, p)) return true;
    return false;
}

// These types keep their data in the cache, which may drop it, so needload being 0 does not prove
// that the data is still there.
bool UsesCache(const Model* model)
{
    return model->type == mod_alias || model->type == mod_kvp3;
}

// The part of the name between its last '/' and its last '.'.
void SetLoadName(const char* name)
{
    const char* start = std::strrchr(name, '/');
    start = start ? start + 1 : name;
    // Searched from the last slash on, so a dot in a folder does not count: maps/e1.v2/start.bsp
    // gives start. Names over 31 characters are cut to fit loadname.
    const char* end = std::strrchr(start, '.');
    size_t length = end ? static_cast<size_t>(end - start) : std::strlen(start);
    if (length > sizeof(loadname) - 1) length = sizeof(loadname) - 1;
    std::memcpy(loadname, start, length);
    loadname[length] = 0;
}

void SetGlow(Model* model, float size, float r, float g, float b)
{
    model->glow_size = size;
    model->glow_color[0] = r;
    model->glow_color[1] = g;
    model->glow_color[2] = b;
}

// Leaves glow_size alone, so the colour rules can run after the size rules in
// Mod_ApplyEffectDefaults.
void SetGlowColor(Model* model, float r, float g, float b)
{
    model->glow_color[0] = r;
    model->glow_color[1] = g;
    model->glow_color[2] = b;
}

struct EmitterRow {
    const char* names[2];
    int kind;
};

// Both spellings in a row give the same kind; a null second name means there is only one. Names
// are compared whole, so fx_enginefire.mdl cannot be taken for fx_enginefire2.mdl.
constexpr EmitterRow emitter_table[] = {
    {{"progs/fx_enginefire.mdl", "progs/fx_ffire.mdl"}, 8},
    {{"progs/fx_enginefire2.mdl", "progs/fx_fflux.mdl"}, 9},
    {{"progs/fx_bigfire.mdl", "progs/fx_bfire.mdl"}, 10},
    {{"progs/fx_fireblue.mdl", "progs/fx_fblue.mdl"}, 6},
    {{"progs/fx_fogmaker.mdl", "progs/fx_fm.mdl"}, 11},
    {{"progs/fx_fogmakerlite.mdl", "progs/fx_fmlit.mdl"}, 12},
    {{"progs/fx_waterfall.mdl", "progs/fx_wfall.mdl"}, 13},
    {{"progs/fx_sparkshower.mdl", "progs/fx_sprks.mdl"}, 14},
    {{"progs/fx_alien.mdl", nullptr}, 16},
    {{"progs/fx_sun.mdl", nullptr}, 18},
    {{"progs/fx_lux.mdl", nullptr}, 21},
    {{"progs/fx_glow.mdl", nullptr}, 22},
    {{"progs/fx_vore.mdl", nullptr}, 33},
    {{"progs/fx_light.mdl", nullptr}, 34},
};

}  // namespace

namespace {

// Do-nothing hooks for running without a renderer, so callers need no null test before a call.
// NoPicture gives null, which then lands in the picture field of a pics/ model.
int NoScript(const char*) { return 0; }
int NoModelScript(const char*, Model*) { return 0; }
void NoSky(const unsigned char*, int) {}
void NoSplit(ModelSurface*) {}
Picture* NoPicture(const char*) { return nullptr; }

constexpr ModelRendererHooks no_renderer = {NoScript, NoModelScript, NoSky, NoSplit, NoPicture};
// Only the address is kept, so a table passed to Mod_SetRendererHooks must live as long as it is
// in use.
const ModelRendererHooks* renderer_hooks = &no_renderer;

}  // namespace

void Mod_SetRendererHooks(const ModelRendererHooks* hooks) { renderer_hooks = hooks ? hooks : &no_renderer; }
const ModelRendererHooks& Mod_Renderer() { return *renderer_hooks; }

void Mod_Setup()
{
    // Start-up may run more than once in one process (tests); the records stay registered.
    if (!Cvar_Lookup(gl_subdivide_size.name)) Cvar_RegisterVariable(&gl_subdivide_size);
    std::memset(mod_novis, 0xff, sizeof(mod_novis));
    if (!Cmd_IsCommand("mcache")) Cmd_AddCommand("mcache", Mod_ListCached_f);
}

// Finds a record by exact, case-sensitive name or makes a new one marked for loading. Asking also
// counts as use: MarkAsked records it for existing and new names alike.
Model* Mod_FindOrAddName(const char* name)
{
    if (!name) return nullptr;
    // A shortened name could collide with another model's, so a long one is refused whole.
    if (std::strlen(name) >= MOD_NAME_SIZE) Host_Error("Mod_FindOrAddName: name too long: %s", name);
    for (int i = 0; i < mod_numknown; ++i) {
        if (std::strcmp(mod_known[i].name, name) != 0) continue;
        MarkAsked(i);
        return &mod_known[i];
    }
    if (!name[0]) return nullptr;
    int index = mod_numknown;
    if (mod_numknown == MAX_MOD_KNOWN) {
        index = IdleRecord(nullptr);
        // With nothing idle there is no record to give. The code below relies on System_Error not
        // returning, as index is -1.
        if (index < 0) System_Error("mod_numknown == MAX_MOD_KNOWN");
        // The record keeps its place; what it held of its old model goes.
        Model* old = &mod_known[index];
        // The cached data must be freed before the record is cleared, since clearing wipes the
        // cache field needed to free it.
        if (UsesCache(old) && old->cache.data) Cache_Free(&old->cache);
        *old = Model{};
    } else {
        ++mod_numknown;
    }
    Model* model = &mod_known[index];
    std::strcpy(model->name, name);
    model->needload = 1;
    mod_level[index] = mod_serial;
    mod_kept[index] = false;
    MarkAsked(index);
    return model;
}

// While such an object exists, names asked for count as the level's list only.
ModelLevelNames::ModelLevelNames() { ++mod_level_names; }
ModelLevelNames::~ModelLevelNames() { --mod_level_names; }

// Counts unused slots plus idle records: with 10 slots never used and 3 idle, 13 new names still
// fit.
int Mod_Room()
{
    int idle = 0;
    IdleRecord(&idle);
    return MAX_MOD_KNOWN - mod_numknown + idle;
}

// Returns a loaded model at once and otherwise reads its file and runs a loader. A cached type is
// loaded again whenever the cache has dropped its data, although needload is 0.
Model* Mod_NumForName(Model* model, int crash)
{
    if (!model) return nullptr;
    if (!model->needload) {
        if (!UsesCache(model)) return model;
        if (Cache_GetData(&model->cache)) return model;
    }

    char path[MOD_NAME_SIZE + 512];
    // With the default folder, *rock is read from mapmodel/rock. The extra 512 bytes of path leave
    // room for the folder.
    if (model->name[0] == '*')
        std::snprintf(path, sizeof(path), "%s/%s", gl_decalfolder.string, model->name + 1);
    else
        std::snprintf(path, sizeof(path), "%s", model->name);

    // These names never reach the file system; the built-in mesh goes through the same loader
    // choice as a file.
    const bool emitter = BeginsWith(model->name, "progs/fx_");
    unsigned char stack_buffer[1024];
    const uint8_t* buffer;
    int length;
    if (emitter) {
        buffer = Mod_EmitterMesh;
        length = static_cast<int>(sizeof(Mod_EmitterMesh));
    } else {
        buffer = COM_LoadFileToBuffer(path, stack_buffer, sizeof(stack_buffer));
        length = COM_LastFileSize;
    }
    // Nothing in the record has changed yet, so the next call tries the file again.
    if (!buffer) {
        if (crash) System_Error("Mod_NumForName: %s not found", model->name);
        return nullptr;
    }

    SetLoadName(model->name);
    loadmodel = model;
    model->needload = 0;
    // The flag says what the record holds, so it changes only when the record is (re)loaded.
    model->emitter = emitter ? 1 : 0;

    // A loader that gives up leaves a half-filled record: it must be loaded again next time.
    try {
        // The file had to exist to get this far, but its bytes are not used: the renderer's hook
        // supplies the picture.
        if (BeginsWith(model->name, "pics/")) {
            model->picture = Mod_Renderer().cache_picture(model->name);
            model->type = mod_picture;
            return model;
        }
        // Stays 0 for fewer than 4 bytes, which matches no tag. The bytes are joined by shifts, so
        // the result does not depend on the host's byte order.
        uint32_t magic = 0;
        if (length >= 4)
            magic = static_cast<uint32_t>(buffer[0]) | static_cast<uint32_t>(buffer[1]) << 8 |
                    static_cast<uint32_t>(buffer[2]) << 16 | static_cast<uint32_t>(buffer[3]) << 24;
        auto magic_of = [](const char* m) {
            return static_cast<uint32_t>(m[0]) | static_cast<uint32_t>(m[1]) << 8 | static_cast<uint32_t>(m[2]) << 16 |
                   static_cast<uint32_t>(m[3]) << 24;
        };
        // Data with none of the four tags, very short files included, goes to the brush loader as
        // the last choice.
        if (magic == magic_of("KVPO"))
            Mod_LoadAliasModel(model, buffer, length);
        else if (magic == magic_of("KVP2"))
            Mod_LoadB2AliasModel(model, buffer, length);
        else if (magic == magic_of("KVP3"))
            Mod_LoadB3AliasModel(model, buffer, length);
        else if (magic == magic_of("KVSP"))
            Mod_LoadSpriteModel(model, buffer, length);
        else
            Mod_LoadBrushModel(model, buffer, length);
    } catch (...) {
        model->needload = 1;
        throw;
    }
    return model;
}

Model* Mod_FindAndLoad(const char* name, int crash)
{
    return Mod_NumForName(Mod_FindOrAddName(name), crash);
}

Model* Mod_FindAndLoadForLevel(const char* name, int crash)
{
    Model* model;
    {
        // The scope ends before loading, so it does not cover names that a loader asks for in
        // turn.
        ModelLevelNames level_names;
        model = Mod_FindOrAddName(name);
    }
    return Mod_NumForName(model, crash);
}

// Never loads anything, but an unknown name does get a record. Cache_GetData is called only for
// its effect on the cache's order of use.
void Mod_TouchCache(const char* name)
{
    Model* model = Mod_FindOrAddName(name);
    if (model && !model->needload && UsesCache(model)) Cache_GetData(&model->cache);
}

// The cache may drop the data later, so fetch the pointer anew for each use and do not store it.
// The reload passes crash as 1, so a missing file ends in System_Error.
void* Mod_Extradata(Model* model)
{
    if (void* data = Cache_GetData(&model->cache)) return data;
    Mod_NumForName(model, 1);
    if (!model->cache.data) System_Error("Mod_Extradata: caching failed");
    return model->cache.data;
}

// True once per map change. mod_world_serial starts at -1 and mod_serial at 0, so the first call
// succeeds; a second one fails until Mod_MarkAllForReload raises mod_serial to 1.
bool Mod_TakeLevelWorld()
{
    if (mod_world_serial == mod_serial) return false;
    mod_world_serial = mod_serial;
    return true;
}

void Mod_MarkAllForReload()
{
    // From here on, every record that is not kept counts as idle until the new level asks for it.
    ++mod_serial;
    // Records of type mod_alias stay loaded, and Mod_NumForName checks their cache instead. The
    // other types, mod_kvp3 included, load again.
    for (int i = 0; i < mod_numknown; ++i)
        if (mod_known[i].type != mod_alias) mod_known[i].needload = 1;
}

ModelLeaf* Mod_PointInLeaf(const float* point, Model* model)
{
    if (!model || !model->nodes) System_Error("Mod_PointInLeaf: bad model");
    // The loader refused child links that leave the arrays or loop, so this walk ends.
    ModelNodeBase* current = model->nodes + model->hulls[0].firstclipnode;
    // A contents value of 0 marks an inner node; anything else is a leaf, which is what makes both
    // casts valid.
    while (current->contents == 0) {
        auto* node = static_cast<ModelNode*>(current);
        const Plane* plane = node->plane;
        // Types 0 to 2 are planes square to that axis, where one coordinate replaces the dot
        // product. A point exactly on the plane goes to child 0: with dist 64, 64 goes to child 0
        // and 63 to child 1.
        const float d = plane->type < 3 ? point[plane->type] : Math_DotProduct(point, plane->normal);
        current = node->children[d < plane->dist ? 1 : 0];
    }
    return static_cast<ModelLeaf*>(current);
}

// Rows never pass the end of the map's visibility lump: a run or a copy that would reads
// zeros from there on.
static uint8_t* Mod_DecompressVis(const uint8_t* in, const Model* model)
{
    // One bit for each leaf, rounded up to bytes: 100 leaves take 13.
    const int row = (model->numleafs + 7) >> 3;
    if (!in) {
        std::memset(mod_decompressed, 0xff, static_cast<size_t>(row));
        return mod_decompressed;
    }
    const uint8_t* end = model->visdata + model->vissize;
    int out = 0;
    while (out < row && in < end) {
        // Nonzero bytes are copied; a zero is followed by the number of zero bytes it stands for.
        // With a row of 6, the bytes 05 00 03 81 unpack to 05 00 00 00 81, and the last byte is
        // filled with 0.
        if (*in) {
            mod_decompressed[out++] = *in++;
            continue;
        }
        if (in + 1 >= end) break;
        int count = in[1];
        in += 2;
        // The count comes from the file and may reach past the row.
        if (count > row - out) count = row - out;
        std::memset(mod_decompressed + out, 0, static_cast<size_t>(count));
        out += count;
    }
    if (out < row) std::memset(mod_decompressed + out, 0, static_cast<size_t>(row - out));
    return mod_decompressed;
}

uint8_t* Mod_LeafVisibility(ModelLeaf* leaf, Model* model)
{
    // The first leaf is the outside leaf. Either result is a shared buffer: unpacked rows are
    // overwritten by the next call, so use or copy them before it.
    if (leaf == model->leafs) return mod_novis;
    return Mod_DecompressVis(leaf->compressed_vis, model);
}

// Derives glow, effect, shadow and brightness settings from the model's name alone. The blocks run
// in order and later ones may overwrite earlier ones; within a chain of tests the first match
// wins. progs/missile.mdl, for example, gets glow size 6, then its colour, then effect_kind 1,
// then noshadow 1.
void Mod_ApplyEffectDefaults(Model* m)
{
    const char* name = m->name;

    m->drawmesh = 1;
    SetGlow(m, 0, 0, 0, 0);

    if (!std::strcmp(name, "progs/fire.spr")) {
        m->effect_kind = 10;
        m->effectparam = 10;
    } else if (IsOneOf(name, {"progs/missile.mdl", "progs/multimisil.mdl", "progs/plasma.mdl"})) {
        m->glow_size = 6;
    } else if (BeginsWithOneOf(name, {"progs/glow_", "progs/bolt"}) || !std::strcmp(name, "progs/laser.mdl")) {
        m->glow_size = 24;
    } else if (!std::strcmp(name, "progs/floater.mdl")) {
        m->glow_size = 94;
    } else if (IsOneOf(name, {"progs/fx_enginefire.mdl", "progs/fx_ffire.mdl"})) {
        m->glow_size = 30;
    } else if (!std::strcmp(name, "progs/star2.mdl")) {
        m->glow_size = 10;
    }

    if (!std::strcmp(name, "progs/missile.mdl"))
        SetGlowColor(m, 0.7f, 0.49f, 0.28f);
    else if (!std::strcmp(name, "progs/plasma.mdl"))
        SetGlowColor(m, 0, 0.7f, 0);
    else if (IsOneOf(name, {"progs/bolt.mdl", "progs/fx_enginefire.mdl", "progs/fx_ffire.mdl", "progs/laser.mdl"}))
        SetGlowColor(m, 0.2f, 0.06f, 0.06f);
    else if (IsOneOf(name, {"progs/bolt2.mdl", "progs/floater.mdl", "progs/star2.mdl", "progs/bolt3.mdl"}))
        SetGlowColor(m, 0.06f, 0.06f, 0.2f);
    else if (!std::strcmp(name, "progs/gexp.mdl"))
        SetGlow(m, 20, 0.7f, 0.49f, 0.28f);

    if (!std::strcmp(name, "progs/missile.mdl")) {
        m->effect_kind = 1;
    } else if (BeginsWithOneOf(name, {"progs/fire2", "progs/flame2"})) {
        // Tested before the shorter prefixes progs/fire and progs/flame, which would match these
        // names as well.
        m->effect_kind = 4;
        m->effectparam = 90;
    } else if (BeginsWithOneOf(name, {"progs/fire", "progs/flame"})) {
        m->effect_kind = 2;
        m->effectparam = 90;
    } else if (!std::strcmp(name, "progs/quaddama.mdl")) {
        m->effectparam = 90;
    } else if (!std::strcmp(name, "progs/lavaball.mdl")) {
        m->effect_kind = 9;
        m->effectparam = 220;
    } else if (!std::strcmp(name, "progs/bolt.mdl")) {
        m->effect_kind = 3;
        m->effectparam = 10;
    } else if (!std::strcmp(name, "progs/k_spike.mdl")) {
        m->effect_kind = 3;
        m->effectparam = 40;
    } else if (IsOneOf(name, {"progs/floater.mdl", "progs/star2.mdl"})) {
        m->effect_kind = 6;
    } else if (!std::strcmp(name, "progs/bolt2.mdl")) {
        m->effect_kind = 17;
    } else if (IsOneOf(name, {"progs/s_spike.mdl", "progs/spike.mdl"})) {
        m->effect_kind = 20;
    } else if (!std::strcmp(name, "progs/laser.mdl")) {
        m->effect_kind = 19;
    } else if (!std::strcmp(name, "progs/s_light.spr")) {
        m->effectparam = 100;
        m->effect_kind = 19;
        SetGlow(m, 20, 0.8f, 0.8f, 0.8f);
    } else if (BeginsWith(name, "progs/glow_")) {
        m->effect_kind = 15;
    }

    // The position in this list is stored as monsterkind, from 0 for the player to 6 for the
    // shambler, so the order matters and the loop bound of 7 has to follow the length.
    static const char* const monsters[] = {"progs/player.mdl", "progs/soldier.mdl", "progs/enforcer.mdl",
                                           "progs/demon.mdl",  "progs/ogre.mdl",    "progs/knight.mdl",
                                           "progs/shambler.mdl"};
    if (!std::strcmp(name, "progs/multimisil.mdl")) {
        m->effect_kind = 7;
    } else if (!BeginsWith(name, "progs/fx_")) {
        if (BeginsWith(name, "progs/gib")) {
            m->effect_kind = 23;
        } else if (BeginsWith(name, "progs/grx_")) {
            m->effect_kind = 24;
        } else if (BeginsWithOneOf(name, {"progs/candle", "progs/lantern"})) {
            m->effect_kind = 25;
        } else if (!std::strcmp(name, "progs/v_spike.mdl")) {
            m->effect_kind = 6;
            SetGlow(m, 10, 0.8f, 0.2f, 0.8f);
        } else {
            for (int k = 0; k < 7; ++k) {
                if (!std::strcmp(name, monsters[k])) {
                    m->effect_kind = 27;
                    m->monsterkind = k;
                    break;
                }
            }
        }
    } else {
        // An emitter's built-in triangle only gives it a model to load, so it is not drawn.
        m->drawmesh = 0;
        for (const EmitterRow& row : emitter_table) {
            if (!std::strcmp(name, row.names[0]) || (row.names[1] && !std::strcmp(name, row.names[1]))) {
                m->effect_kind = row.kind;
                break;
            }
        }
    }

    if (IsOneOf(name, {"progs/flare.spr", "progs/bigflare.spr"})) SetGlow(m, 40, 0.7f, 0.7f, 0.7f);

    m->noshadow = 0;
    if (IsOneOf(name, {"progs/lavaball.mdl", "progs/laser.mdl", "progs/boss.mdl", "progs/oldone.mdl",
                       "progs/missile.mdl", "progs/grenade.mdl", "progs/spike.mdl", "progs/s_spike.mdl",
                       "progs/zom_gib.mdl", "progs/star2.mdl"}) ||
        BeginsWithOneOf(name, {"progs/v_", "progs/bolt", "progs/gib", "progs/h_", "progs/fx_", "progs/flame"}))
        m->noshadow = 1;

    m->fullbright = 0;
    if (IsOneOf(name, {"progs/laser.mdl", "progs/lavaball.mdl", "progs/gexp.mdl"}) ||
        BeginsWithOneOf(name, {"progs/bolt", "progs/flame"}))
        m->fullbright = 1;

    // Must come before the next line: progs/fire.mdl has effectparam 90 and kind 2 here, gets
    // noshadow from the 90, and only then has effectparam cleared.
    if (m->effectparam || m->fullbright) m->noshadow = 1;
    if (m->effect_kind == 2) m->effectparam = 0;
}

// Palette indices from 224 to 255 count as fullbright; the first one found ends the scan.
int Mod_HasFullbrightIndices(const uint8_t* pixels, int count)
{
    for (int i = 0; i < count; ++i)
        if (pixels[i] >= 224) return 1;
    return 0;
}

void Mod_ListCached_f()
{
    Console_Printf("Cached models:\n");
    for (int i = 0; i < mod_numknown; ++i) Console_Printf("%8p : %s\n", mod_known[i].cache.data, mod_known[i].name);
}

int Mod_KnownCount()
{
    return mod_numknown;
}

Model* Mod_KnownModel(int index)
{
    return index >= 0 && index < mod_numknown ? &mod_known[index] : nullptr;
}

void Mod_ResetForTests()
{
    // Call it while the arenas that hold the cached data still exist. A sprite's owner points
    // into the hunk, which is no cache entry to free.
    for (int i = 0; i < mod_numknown; ++i) {
        if (UsesCache(&mod_known[i]) && mod_known[i].cache.data) Cache_Free(&mod_known[i].cache);
        mod_known[i] = Model{};
    }
    mod_numknown = 0;
    mod_serial = 0;
    mod_world_serial = -1;
    // mod_level needs no reset, because each new record is stamped before IdleRecord looks at it.
    std::memset(mod_kept, 0, sizeof(mod_kept));
    loadmodel = nullptr;
    std::memset(mod_novis, 0xff, sizeof(mod_novis));
}
