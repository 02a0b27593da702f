// Brush maps of versions 29 and 30: lumps, collision hulls, submodels, textures, light and
// visibility. Every count, index and offset of the file is checked before it is used; a bad
// structure is fatal with a message naming the lump.
#include "models/model.h"
#include "models/model_brush_local.h"

#include "core/common.h"
#include "core/console.h"
#include "core/files.h"
#include "core/host_error.h"
#include "core/host_state.h"
#include "core/sys.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

BrushTexture* r_notexture_mip;

// A record followed by four mip levels of a 2 x 2 checkerboard (255 in the top-left and
// bottom-right quadrants), the offsets counted from the record's start.
void R_MakeNoTexture()
{
    // Four levels of 256, 64, 16 and 4 pixels, 340 bytes in all, follow the record in the same
    // block, so the texture and its pixels live and die together on the hunk.
    constexpr int levels_size = 16 * 16 + 8 * 8 + 4 * 4 + 2 * 2;
    auto* block = static_cast<uint8_t*>(Hunk_AllocName(static_cast<int>(sizeof(BrushTexture)) + levels_size, "notexture"));
    r_notexture_mip = reinterpret_cast<BrushTexture*>(block);
    std::strcpy(r_notexture_mip->name, "notexture");
    r_notexture_mip->width = r_notexture_mip->height = 16;
    r_notexture_mip->fullbright = -1;
    // Level 0 starts right behind the record and each next level behind the one before it:
    // sizeof(BrushTexture) plus 0, 256, 320 and 336.
    unsigned offset = sizeof(BrushTexture);
    for (int m = 0; m < 4; ++m) {
        r_notexture_mip->offsets[m] = offset;
        const int side = 16 >> m;
        uint8_t* pixels = block + offset;
        // A pixel is 255 when x and y are both in their first half or both in their second. At
        // side 16, (3, 2) and (12, 9) give 255, while (12, 2) gives 0. At side 2 each quadrant is
        // a single pixel.
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                pixels[y * side + x] = ((y < side / 2) == (x < side / 2)) ? 255 : 0;
        offset += static_cast<unsigned>(side * side);
    }
}

namespace brushload {
// The load in progress, shared by the loaders below. Mod_LoadBrushModel sets these before the
// first loader runs, and they describe one map at a time, so a loader has no meaning outside that
// call.
const uint8_t* mod_base;
Lump lumps[HEADER_LUMPS];
bool version30;
bool level_world;
}  // namespace brushload

using namespace brushload;

namespace {

// Stands in when no reader is registered, so worldspawn_reader is never null and
// Mod_LoadBrushModel calls it without a test.
void NoWorldspawnReader(const char*, bool) {}
ModelWorldspawnReader worldspawn_reader = NoWorldspawnReader;

// ---------------------------------------------------------------------------------------------
// Lumps without structure

void LoadEntities()
{
    const Lump& l = lumps[LUMP_ENTITIES];
    // A map without entity text keeps a null pointer, not an empty string. The worldspawn reader
    // is then called with that null.
    if (!l.length) {
        loadmodel->entities = nullptr;
        return;
    }
    // The text is parsed as a C string, so it is always terminated.
    auto* text = static_cast<char*>(Hunk_AllocName(l.length + 1, loadname));
    std::memcpy(text, LumpData(LUMP_ENTITIES), static_cast<size_t>(l.length));
    text[l.length] = 0;
    loadmodel->entities = text;
}

void LoadVisibility()
{
    const Lump& l = lumps[LUMP_VISIBILITY];
    // The size is stored even when it is 0, because LoadLeafs checks every visibility offset
    // against it. With no data, any offset but -1 is fatal there.
    loadmodel->vissize = l.length;
    if (!l.length) {
        loadmodel->visdata = nullptr;
        return;
    }
    loadmodel->visdata = static_cast<uint8_t*>(Hunk_AllocName(l.length, loadname));
    std::memcpy(loadmodel->visdata, LumpData(LUMP_VISIBILITY), static_cast<size_t>(l.length));
}

// Version 29 light is one byte a sample; a ".lit" file beside the map gives its colours.
// Either way the model keeps three bytes a sample.
bool LoadLitFile(int samples)
{
    char path[MOD_NAME_SIZE + 8];
    // The name is cut at its first dot, so "maps/a.bsp" looks for "maps/a.lit". A name without a
    // dot simply gets ".lit" added. The longest stem of 255 characters still fits the buffer with
    // the suffix and the terminator.
    const char* dot = std::strchr(loadmodel->name, '.');
    const size_t stem = dot ? static_cast<size_t>(dot - loadmodel->name) : std::strlen(loadmodel->name);
    std::snprintf(path, sizeof(path), "%.*s.lit", static_cast<int>(stem), loadmodel->name);

    // The mark is taken before the file goes onto the hunk, so a refused file can be given back at
    // the end and the caller can expand the map's own light in its place.
    const int mark = Hunk_GetLowMark();
    const uint8_t* data = COM_LoadFileToHunk(path);
    if (!data) return false;
    const long long length = COM_LastFileSize;
    // Eight header bytes, then three colour bytes for each light byte of the map: a lump of 1,000
    // samples needs a file of at least 3,008 bytes. The sum is made in 64 bits so that a large
    // lump cannot wrap it.
    const long long needed = 8 + 3LL * samples;
    if (length < 8 || std::memcmp(data, "BLIT", 4) != 0) {
        // A bad colour file is not fatal. Each of these refusals prints a line and falls through
        // to the release of the hunk, and the map is then lit from its own lump.
        Console_Printf("Corrupt .lit file (old version?), ignoring\n");
    } else if (const int version = ReadLong(data + 4); version != 1) {
        Console_Printf("Unknown .lit file version (%d)\n", version);
    } else if (length < needed) {
        Console_Printf("Corrupt .lit file (old version?), ignoring\n");
    } else {
        Console_DevPrintf("%s loaded\n", path);
        // The light data points into the loaded file, past its header, instead of being copied.
        // The file must therefore stay on the hunk, which is why this path returns without freeing
        // to the mark.
        loadmodel->lightdata = const_cast<uint8_t*>(data + 8);
        loadmodel->lightsize = 3 * samples;
        return true;
    }
    Hunk_FreeToLowMark(mark);
    return false;
}

void LoadLighting()
{
    const Lump& l = lumps[LUMP_LIGHTING];
    loadmodel->lightdata = nullptr;
    loadmodel->lightsize = 0;
    if (!l.length) return;
    const uint8_t* in = LumpData(LUMP_LIGHTING);
    // Version 30 light already has three bytes a sample and is copied as it stands; no ".lit" file
    // is looked for.
    if (version30) {
        char name[64];
        std::snprintf(name, sizeof(name), "%s lightmaps", loadname);
        loadmodel->lightdata = static_cast<uint8_t*>(Hunk_AllocName(l.length, name));
        std::memcpy(loadmodel->lightdata, in, static_cast<size_t>(l.length));
        loadmodel->lightsize = l.length;
        return;
    }
    // Here one lump byte is one sample, so the lump length is the sample count. Without a usable
    // colour file, each byte is repeated three times as grey: 90 becomes 90, 90, 90. Either way
    // the data is three times the lump, which LoadFaces relies on when it scales light offsets.
    if (LoadLitFile(l.length)) return;
    const auto size = Memory_CheckedMultiply(l.length, 3);
    if (!size) System_Error("MOD_LoadBmodel: bad lump %d in %s", LUMP_LIGHTING, loadmodel->name);
    loadmodel->lightdata = static_cast<uint8_t*>(Hunk_AllocName(*size, loadname));
    for (int i = 0; i < l.length; ++i)
        loadmodel->lightdata[3 * i] = loadmodel->lightdata[3 * i + 1] = loadmodel->lightdata[3 * i + 2] = in[i];
    loadmodel->lightsize = *size;
}

// ---------------------------------------------------------------------------------------------
// Geometry

void LoadVertexes()
{
    const int count = LumpCount(LUMP_VERTEXES, DVERTEX_SIZE);
    const uint8_t* in = LumpData(LUMP_VERTEXES);
    auto* out = AllocArray<ModelVertex>(count, LUMP_VERTEXES);
    loadmodel->vertexes = out;
    loadmodel->numvertexes = count;
    for (int i = 0; i < count; ++i, in += DVERTEX_SIZE)
        for (int j = 0; j < 3; ++j) out[i].position[j] = ReadFloat(in + 4 * j);
}

void LoadEdges()
{
    const int count = LumpCount(LUMP_EDGES, DEDGE_SIZE);
    const uint8_t* in = LumpData(LUMP_EDGES);
    // Room for one edge more than the file has; numedges leaves it out, so the bound check in
    // LoadSurfedges does not admit it.
    auto* out = AllocArray<ModelEdge>(static_cast<long long>(count) + 1, LUMP_EDGES);
    loadmodel->edges = out;
    loadmodel->numedges = count;
    for (int i = 0; i < count; ++i, in += DEDGE_SIZE) {
        for (int j = 0; j < 2; ++j) {
            out[i].v[j] = ReadUShort(in + 2 * j);
            // The vertex count must already be set, so LoadVertexes runs first. CalcSurfaceExtents
            // later follows these numbers without checking them again.
            if (out[i].v[j] >= loadmodel->numvertexes)
                System_Error("Mod_LoadEdges: bad vertex %d in %s", out[i].v[j], loadmodel->name);
        }
    }
}

void LoadSurfedges()
{
    const int count = LumpCount(LUMP_SURFEDGES, SURFEDGE_SIZE);
    const uint8_t* in = LumpData(LUMP_SURFEDGES);
    auto* out = AllocArray<int>(count, LUMP_SURFEDGES);
    loadmodel->surfedges = out;
    loadmodel->numsurfedges = count;
    for (int i = 0; i < count; ++i, in += SURFEDGE_SIZE) {
        const int e = ReadLong(in);
        // The sign tells which way the edge is walked: 7 starts at v[0] of edge 7, -7 at v[1] of
        // the same edge. The value is widened before it is negated because the lowest 32-bit
        // integer has no positive counterpart in 32 bits.
        const long long magnitude = e < 0 ? -static_cast<long long>(e) : e;
        if (magnitude >= loadmodel->numedges) System_Error("Mod_LoadSurfedges: bad edge %d in %s", e, loadmodel->name);
        out[i] = e;
    }
}

// The first plane record whose normal is not a direction (not finite, or far from unit length)
// or whose distance is not finite, else -1. Every trace divides by distances to these planes:
// such values would make fractions that no longer order anything.
int FirstUnusablePlane()
{
    if (lumps[LUMP_PLANES].length % DPLANE_SIZE) return -1;  // the loader reports the size
    const int count = lumps[LUMP_PLANES].length / DPLANE_SIZE;
    const uint8_t* in = LumpData(LUMP_PLANES);
    for (int i = 0; i < count; ++i, in += DPLANE_SIZE) {
        double length2 = 0;
        for (int j = 0; j < 3; ++j) {
            const double n = ReadFloat(in + 4 * j);
            length2 += n * n;
        }
        // The squared length must lie between 0.81 and 1.21, a length of about 0.9 to 1.1. (0.6,
        // 0.8, 0) gives 1 and passes; (0.5, 0.5, 0.5) gives 0.75 and is refused. The test is
        // written as a negated "inside the range" because a NaN fails both comparisons and so is
        // refused too.
        if (!std::isfinite(ReadFloat(in + 12)) || !(length2 > 0.81 && length2 < 1.21)) return i;
    }
    return -1;
}

void LoadPlanes()
{
    const int count = LumpCount(LUMP_PLANES, DPLANE_SIZE);
    const uint8_t* in = LumpData(LUMP_PLANES);
    // Room for two planes a file plane, as the renderer expects.
    auto* out = AllocArray<Plane>(2LL * count, LUMP_PLANES);
    loadmodel->planes = out;
    loadmodel->numplanes = count;
    for (int i = 0; i < count; ++i, in += DPLANE_SIZE) {
        int bits = 0;
        for (int j = 0; j < 3; ++j) {
            out[i].normal[j] = ReadFloat(in + 4 * j);
            // One bit for each negative component, x in bit 0, y in bit 1 and z in bit 2: the
            // normal (0, -0.6, -0.8) gives 6. A zero component leaves its bit clear.
            if (out[i].normal[j] < 0) bits |= 1 << j;
        }
        out[i].dist = ReadFloat(in + 12);
        const int type = ReadLong(in + 16);
        // Only 0 to 2 read a single axis; anything the byte cannot hold is taken as non-axial.
        out[i].type = static_cast<uint8_t>(type >= 0 && type <= 255 ? type : 3);
        out[i].signbits = static_cast<uint8_t>(bits);
    }
}

// ---------------------------------------------------------------------------------------------
// Surfaces

void CalcSurfaceExtents(ModelSurface* s)
{
    // The start values lie outside what the 16-bit fields accept, so the first vertex replaces
    // them for any surface that can pass the range check below. The sums are kept in double until
    // they are rounded.
    double mins[2] = {999999, 999999}, maxs[2] = {-99999, -99999};
    const TextureInfo* tex = s->texinfo;
    for (int i = 0; i < s->numedges; ++i) {
        const int e = loadmodel->surfedges[s->firstedge + i];
        // Takes the starting vertex of each edge in the surface's winding, so that each corner is
        // visited once. The edge and vertex numbers were checked by LoadSurfedges and LoadEdges.
        const ModelVertex* v =
            e >= 0 ? &loadmodel->vertexes[loadmodel->edges[e].v[0]] : &loadmodel->vertexes[loadmodel->edges[-e].v[1]];
        for (int j = 0; j < 2; ++j) {
            const double val = static_cast<double>(v->position[0]) * tex->vecs[j][0] +
                               static_cast<double>(v->position[1]) * tex->vecs[j][1] +
                               static_cast<double>(v->position[2]) * tex->vecs[j][2] + tex->vecs[j][3];
            // A NaN coordinate (from NaN texture vectors) would slip past both comparisons.
            if (!std::isfinite(val)) Host_Error("Bad surface extents");
            if (val < mins[j]) mins[j] = val;
            if (val > maxs[j]) maxs[j] = val;
        }
    }
    // With no vertices the start values would remain, minimum above maximum. A surface without
    // edges gets zero extents instead.
    if (!s->numedges) mins[0] = mins[1] = maxs[0] = maxs[1] = 0;
    for (int i = 0; i < 2; ++i) {
        // The range is widened outwards to multiples of 16. A surface running from 10 to 70 gets 0
        // and 5, so texturemins is 0 and extents is 80; one from -10 to 20 gets -1 and 2, so -16
        // and 48.
        const double bmin = std::floor(mins[i] / 16), bmax = std::ceil(maxs[i] / 16);
        // The fields are 16-bit: what does not fit them is no surface the renderer could light.
        if (!(bmin * 16 >= -32768 && bmax * 16 <= 32767 && bmin <= bmax && (bmax - bmin) * 16 <= 32767))
            Host_Error("Bad surface extents");
        s->texturemins[i] = static_cast<short>(bmin * 16);
        s->extents[i] = static_cast<short>((bmax - bmin) * 16);
        // Special textures are let past this smaller limit; they are bound only by the 16-bit
        // check above.
        if (!(tex->flags & TEX_SPECIAL) && s->extents[i] > 4095) Host_Error("Bad surface extents");
    }
}

void LoadFaces()
{
    const int count = LumpCount(LUMP_FACES, DFACE_SIZE);
    const uint8_t* in = LumpData(LUMP_FACES);
    auto* out = AllocArray<ModelSurface>(count, LUMP_FACES);
    loadmodel->surfaces = out;
    loadmodel->numsurfaces = count;
    // A version 29 offset counts one-byte samples of the lump, while the loaded data has three
    // bytes for each, so offset 100 becomes byte 300. Version 30 offsets are used unchanged.
    const int bytes_per_sample = version30 ? 1 : 3;  // light offsets count file bytes
    for (int i = 0; i < count; ++i, in += DFACE_SIZE) {
        ModelSurface* s = &out[i];
        const int planenum = ReadUShort(in);
        const int side = ReadShort(in + 2);
        s->firstedge = ReadLong(in + 4);
        s->numedges = ReadUShort(in + 8);
        const int texinfo = ReadUShort(in + 10);
        if (planenum >= loadmodel->numplanes) System_Error("Mod_LoadFaces: bad plane %d in %s", planenum, loadmodel->name);
        if (texinfo >= loadmodel->numtexinfo)
            System_Error("Mod_LoadFaces: bad texinfo %d in %s", texinfo, loadmodel->name);
        // The end of the run is added up in 64 bits, since firstedge is any 32-bit value from the
        // file and could otherwise wrap past the check.
        if (s->firstedge < 0 || static_cast<long long>(s->firstedge) + s->numedges > loadmodel->numsurfedges)
            System_Error("Mod_LoadFaces: bad edges %d of surface %d in %s", s->firstedge, i, loadmodel->name);
        s->flags = side ? SURF_PLANEBACK : 0;
        s->plane = loadmodel->planes + planenum;
        s->texinfo = loadmodel->texinfo + texinfo;
        // Needs firstedge, numedges and texinfo to be set and checked. It must also come before
        // the light check below, which works out the size of the light block from these extents.
        CalcSurfaceExtents(s);

        int styles = 0;
        for (int j = 0; j < MAXLIGHTMAPS; ++j) {
            s->styles[j] = in[12 + j];
            // Counts only the styles before the first 255: {0, 5, 255, 3} gives 2, because at the
            // last entry the count no longer equals j. All four bytes are still stored in the
            // surface.
            if (s->styles[j] != 255 && styles == j) ++styles;
        }
        const int lightofs = ReadLong(in + 16);
        s->samples = nullptr;
        if (lightofs != -1) {
            // One light sample every 16 texture units, plus the closing one. Extents of 80 by 32
            // give 6 by 3 samples; with two styles and three bytes a sample the surface needs 108
            // bytes.
            const long long smax = (s->extents[0] >> 4) + 1, tmax = (s->extents[1] >> 4) + 1;
            const long long start = static_cast<long long>(lightofs) * bytes_per_sample;
            const long long need = smax * tmax * styles * 3;
            // The whole block has to fit, not just its first byte. Otherwise samples stays null
            // and the map still loads, with a developer message as the only sign.
            if (lightofs >= 0 && loadmodel->lightdata && start + need <= loadmodel->lightsize)
                s->samples = loadmodel->lightdata + start;
            else
                Console_DevPrintf("Mod_LoadFaces: light offset %d of surface %d out of range in %s\n", lightofs, i,
                                  loadmodel->name);
        }

        // A texture info may have no texture; the empty name then matches none of the cases below.
        const char* name = s->texinfo->texture ? s->texinfo->texture->name : "";
        if (BeginsWith(name, "sky")) {
            s->flags |= SURF_DRAWSKY | SURF_DRAWTILED;
            Mod_Renderer().split_surface_polygons(s);
        } else if (BeginsWith(name, "window02_1")) {
            s->flags |= SURF_WINDOW02;
        } else if (BeginsWith(name, "grx_")) {
            s->flags |= SURF_GRX;
        } else if (name[0] == '*' || name[0] == '!') {
            s->flags |= SURF_DRAWTURB | SURF_DRAWTILED;
            // Liquids get one fixed range of -8192 to 8192 in place of the measured one. This
            // comes after the light check on purpose, as that check has to use the real extents.
            for (int j = 0; j < 2; ++j) {
                s->extents[j] = 16384;
                s->texturemins[j] = -8192;
            }
            Mod_Renderer().split_surface_polygons(s);
        }
    }
}

void LoadMarksurfaces()
{
    const int count = LumpCount(LUMP_MARKSURFACES, MARKSURFACE_SIZE);
    const uint8_t* in = LumpData(LUMP_MARKSURFACES);
    auto* out = AllocArray<ModelSurface*>(count, LUMP_MARKSURFACES);
    loadmodel->marksurfaces = out;
    loadmodel->nummarksurfaces = count;
    for (int i = 0; i < count; ++i, in += MARKSURFACE_SIZE) {
        const int j = ReadUShort(in);
        // The file number is turned into a pointer to a surface, so the surface array must be in
        // place before this runs. LoadLeafs then hands out slices of this pointer array.
        if (j >= loadmodel->numsurfaces) System_Error("Mod_ParseMarksurfaces: bad surface number");
        out[i] = loadmodel->surfaces + j;
    }
}

// ---------------------------------------------------------------------------------------------
// The node tree and the hulls

void LoadLeafs()
{
    const int count = LumpCount(LUMP_LEAFS, DLEAF_SIZE);
    const uint8_t* in = LumpData(LUMP_LEAFS);
    auto* out = AllocArray<ModelLeaf>(count, LUMP_LEAFS);
    loadmodel->leafs = out;
    // This is a provisional value: Mod_LoadBrushModel replaces numleafs with the submodel's
    // visible leaf count. totalleafs keeps the full array size and is the bound to use for leaf
    // numbers.
    loadmodel->numleafs = count;
    loadmodel->totalleafs = count;
    for (int i = 0; i < count; ++i, in += DLEAF_SIZE) {
        ModelLeaf* leaf = &out[i];
        for (int j = 0; j < 3; ++j) {
            leaf->minmaxs[j] = ReadShort(in + 8 + 2 * j);
            leaf->minmaxs[3 + j] = ReadShort(in + 14 + 2 * j);
        }
        // Contents 0 or more would make the leaf walk as a node; hull 0 keeps them in a 16-bit
        // child, where a value below -32768 would turn into a node number.
        leaf->contents = ReadLong(in);
        if (leaf->contents >= 0 || leaf->contents < -32768)
            System_Error("Mod_LoadLeafs: bad contents %d of leaf %d in %s", leaf->contents, i, loadmodel->name);
        const int firstmark = ReadUShort(in + 20), nummarks = ReadUShort(in + 22);
        // Both numbers are unsigned 16-bit values held in int, so their sum cannot overflow. A
        // leaf with no mark surfaces may point just past the end of the array.
        if (firstmark + nummarks > loadmodel->nummarksurfaces)
            System_Error("Mod_LoadLeafs: bad mark surfaces %d of leaf %d in %s", firstmark, i, loadmodel->name);
        leaf->firstmarksurface = loadmodel->marksurfaces + firstmark;
        leaf->nummarksurfaces = nummarks;
        const int visofs = ReadLong(in + 4);
        if (visofs == -1) {
            leaf->compressed_vis = nullptr;
        } else if (visofs < 0 || visofs >= loadmodel->vissize) {
            System_Error("Mod_LoadLeafs: bad visibility offset %d of leaf %d in %s", visofs, i, loadmodel->name);
        } else {
            leaf->compressed_vis = loadmodel->visdata + visofs;
        }
        leaf->efrags = nullptr;
        for (int j = 0; j < NUM_AMBIENTS; ++j) leaf->ambient_sound_level[j] = in[24 + j];
        // The flag sits on the surface, not on the leaf, and is set by leaves of any contents but
        // empty, solid included. A surface that is also listed by an empty leaf keeps it.
        if (leaf->contents != CONTENTS_EMPTY)
            for (int j = 0; j < nummarks; ++j) leaf->firstmarksurface[j]->flags |= SURF_UNDERWATER;
    }
}

// Node and leaf parents by a walk from a head node. In a tree every node has one parent, so
// a node met twice (a cycle, or two parents) is refused: the walks of the point-in-leaf test
// and the renderer would otherwise never end.
void SetParents(int head, std::vector<uint8_t>& seen)
{
    // The walk keeps its own stack, so a deep tree from a file cannot exhaust the call stack. The
    // head gets a null parent, which marks the top of the tree.
    std::vector<std::pair<ModelNodeBase*, ModelNode*>> stack{{loadmodel->nodes + head, nullptr}};
    while (!stack.empty()) {
        auto [current, parent] = stack.back();
        stack.pop_back();
        current->parent = parent;
        // Leaves end the walk here and are not entered in `seen`, so several nodes may share one
        // leaf, such as the common solid leaf 0. Its parent is then the one set last.
        if (current->contents < 0) continue;
        auto* node = static_cast<ModelNode*>(current);
        const size_t index = static_cast<size_t>(node - loadmodel->nodes);
        if (seen[index]) System_Error("Mod_LoadNodes: bad node tree in %s", loadmodel->name);
        seen[index] = 1;
        stack.push_back({node->children[0], node});
        stack.push_back({node->children[1], node});
    }
}

void LoadNodes()
{
    const int count = LumpCount(LUMP_NODES, DNODE_SIZE);
    const uint8_t* in = LumpData(LUMP_NODES);
    auto* out = AllocArray<ModelNode>(count, LUMP_NODES);
    loadmodel->nodes = out;
    loadmodel->numnodes = count;
    for (int i = 0; i < count; ++i, in += DNODE_SIZE) {
        ModelNode* node = &out[i];
        for (int j = 0; j < 3; ++j) {
            node->minmaxs[j] = ReadShort(in + 8 + 2 * j);
            node->minmaxs[3 + j] = ReadShort(in + 14 + 2 * j);
        }
        const int plane = ReadLong(in);
        // The unsigned comparison refuses negative numbers as well: -1 turns into 4294967295,
        // which is above any plane count.
        if (static_cast<unsigned>(plane) >= static_cast<unsigned>(loadmodel->numplanes))
            System_Error("Mod_LoadNodes: bad plane %d of node %d in %s", plane, i, loadmodel->name);
        // Zero is what tells a node from a leaf. LoadLeafs refuses leaves with contents of 0 or
        // more, so the two cannot be mixed up through a child pointer.
        node->contents = 0;
        node->plane = loadmodel->planes + plane;
        node->firstsurface = ReadUShort(in + 20);
        node->numsurfaces = ReadUShort(in + 22);
        if (node->firstsurface + node->numsurfaces > loadmodel->numsurfaces)
            System_Error("Mod_LoadNodes: bad surfaces %d of node %d in %s", node->firstsurface, i, loadmodel->name);
        for (int j = 0; j < 2; ++j) {
            // A child of 0 or more is a node number, a negative one a leaf counted down from -1:
            // -1 is leaf 0, -5 is leaf 4. The leaves must be loaded by now; a node further on in
            // the file can be pointed to before it is filled, since the array already exists.
            const int p = ReadShort(in + 4 + 2 * j);
            if (p >= 0) {
                if (p >= count) System_Error("Mod_LoadNodes: bad child %d of node %d in %s", p, i, loadmodel->name);
                node->children[j] = loadmodel->nodes + p;
            } else {
                if (-1 - p >= loadmodel->totalleafs)
                    System_Error("Mod_LoadNodes: bad child %d of node %d in %s", p, i, loadmodel->name);
                node->children[j] = loadmodel->leafs + (-1 - p);
            }
        }
    }
}

void LoadClipnodes()
{
    const int count = LumpCount(LUMP_CLIPNODES, DCLIPNODE_SIZE);
    const uint8_t* in = LumpData(LUMP_CLIPNODES);
    auto* out = AllocArray<ClipNode>(count, LUMP_CLIPNODES);
    loadmodel->clipnodes = out;
    loadmodel->numclipnodes = count;
    for (int i = 0; i < count; ++i, in += DCLIPNODE_SIZE) {
        out[i].planenum = ReadLong(in);
        if (static_cast<unsigned>(out[i].planenum) >= static_cast<unsigned>(loadmodel->numplanes))
            System_Error("Mod_LoadClipnodes: bad plane %d of clip node %d in %s", out[i].planenum, i, loadmodel->name);
        for (int j = 0; j < 2; ++j) {
            out[i].children[j] = ReadShort(in + 4 + 2 * j);
            // Only the upper bound is checked, because a negative child is a contents value and
            // not an index. Loops are still possible at this point and are looked for in
            // CheckNodeTrees.
            if (out[i].children[j] >= count)
                System_Error("Mod_LoadClipnodes: bad child %d of clip node %d in %s", out[i].children[j], i,
                             loadmodel->name);
        }
    }

    static const float boxes29[3][6] = {{-16, -16, -24, 16, 16, 32}, {-32, -32, -24, 32, 32, 64}, {-16, -16, -24, 16, 16, 32}};
    static const float boxes30[3][6] = {{-16, -16, -36, 16, 16, 36}, {-32, -32, -32, 32, 32, 32}, {-16, -16, -18, 16, 16, 18}};
    // Hulls 1 to 3 share one clip node array and differ in their box and, later, in their head
    // node. Hull 0 has no clip nodes in the file; MakeHull0 builds it from the drawing nodes.
    for (int h = 1; h < MAX_MAP_HULLS; ++h) {
        Hull* hull = &loadmodel->hulls[h];
        hull->clipnodes = out;
        hull->planes = loadmodel->planes;
        hull->firstclipnode = 0;
        // This is -1 for a map without clip nodes. LoadSubmodels then accepts only negative
        // clip-hull heads, so no trace starts from a node that does not exist.
        hull->lastclipnode = count - 1;
        const float* box = version30 ? boxes30[h - 1] : boxes29[h - 1];
        for (int j = 0; j < 3; ++j) {
            hull->clip_mins[j] = box[j];
            hull->clip_maxs[j] = box[3 + j];
            // In version 30, hull 1 runs from (-16, -16, -36) to (16, 16, 36), which gives a size
            // of 32 by 32 by 72.
            hull->hull_size[j] = version30 ? box[3 + j] - box[j] : 0;
        }
    }
}

void LoadSubmodels()
{
    const int count = LumpCount(LUMP_MODELS, DMODEL_SIZE);
    const uint8_t* in = LumpData(LUMP_MODELS);
    if (count < 1) System_Error("Mod_LoadSubmodels: no models in %s", loadmodel->name);
    auto* out = AllocArray<Submodel>(count, LUMP_MODELS);
    loadmodel->submodels = out;
    loadmodel->numsubmodels = count;
    for (int i = 0; i < count; ++i, in += DMODEL_SIZE) {
        Submodel* m = &out[i];
        for (int j = 0; j < 3; ++j) {
            // The box is widened by one unit on every side: -64 to 64 in the file becomes -65 to
            // 65.
            m->mins[j] = ReadFloat(in + 4 * j) - 1;
            m->maxs[j] = ReadFloat(in + 12 + 4 * j) + 1;
            m->origin[j] = ReadFloat(in + 24 + 4 * j);
        }
        for (int j = 0; j < MAX_MAP_HULLS; ++j) m->headnode[j] = ReadLong(in + 36 + 4 * j);
        m->visleafs = ReadLong(in + 52);
        m->firstface = ReadLong(in + 56);
        m->numfaces = ReadLong(in + 60);
        const char* name = loadmodel->name;
        // Hull 0 must start at a real node, unlike the clip hulls below. As at least one submodel
        // exists, passing this check also proves that the map has a node 0, which CheckNodeTrees
        // starts from.
        if (m->headnode[0] < 0 || m->headnode[0] >= loadmodel->numnodes)
            System_Error("Mod_LoadSubmodels: bad head node %d of model %d in %s", m->headnode[0], i, name);
        // A negative clip-hull head is a contents value: a hull that is all of one kind.
        for (int j = 1; j < MAX_MAP_HULLS; ++j)
            if (m->headnode[j] >= loadmodel->numclipnodes || m->headnode[j] < -32768)
                System_Error("Mod_LoadSubmodels: bad head node %d of model %d in %s", m->headnode[j], i, name);
        // Rows hold 4,096 bytes and cover leaves 1 to the visible count.
        if (m->visleafs < 0 || m->visleafs > loadmodel->totalleafs - 1 || m->visleafs > MAX_MAP_LEAFS_VISIBLE)
            System_Error("Mod_LoadSubmodels: bad visible leaf count %d of model %d in %s", m->visleafs, i, name);
        // Mod_LoadBrushModel copies this range into the model as it is, so it has to lie inside
        // the surface array here.
        if (m->firstface < 0 || m->numfaces < 0 || static_cast<long long>(m->firstface) + m->numfaces > loadmodel->numsurfaces)
            System_Error("Mod_LoadSubmodels: bad surfaces %d of model %d in %s", m->firstface, i, name);
    }
}

// A clip hull must be a tree or a graph without loops: a walk that comes back to a node it is
// still inside would recurse for ever in the server's traces. `state` is shared by all the
// heads (0 not met, 1 on the walk, 2 done): a node done has no loop below it, so no head needs
// to walk it again.
void CheckClipHull(int head, std::vector<uint8_t>& state)
{
    if (head < 0 || state[static_cast<size_t>(head)] == 2) return;
    // Each entry is a clip node and the number of its next child to visit, 0 to 2. At 2 both sides
    // are finished and the node is marked done.
    std::vector<std::pair<int, int>> stack{{head, 0}};
    state[static_cast<size_t>(head)] = 1;
    while (!stack.empty()) {
        auto& [node, next_child] = stack.back();
        if (next_child == 2) {
            state[static_cast<size_t>(node)] = 2;
            stack.pop_back();
            continue;
        }
        // The count is advanced through the reference before anything is pushed, because push_back
        // may move the entries and leave `node` and `next_child` dangling.
        const int child = loadmodel->clipnodes[node].children[next_child++];
        if (child < 0) continue;
        // Meeting a node still on the walk is a loop: with 0 leading to 1 and 1 back to 0, node 0
        // is met in state 1. Two nodes leading to the same finished node is allowed, as that one
        // is in state 2 and is passed over.
        if (state[static_cast<size_t>(child)] == 1) System_Error("Mod_LoadClipnodes: bad node tree in %s", loadmodel->name);
        if (state[static_cast<size_t>(child)] == 0) {
            state[static_cast<size_t>(child)] = 1;
            stack.push_back({child, 0});
        }
    }
}

void CheckNodeTrees()
{
    std::vector<uint8_t> seen(static_cast<size_t>(loadmodel->numnodes), 0);
    std::vector<uint8_t> clip_state(static_cast<size_t>(loadmodel->numclipnodes), 0);
    // The world's tree goes first, from node 0. A submodel head already met inside it keeps the
    // parent it got there. A head not met yet starts a tree of its own, which is fatal if it runs
    // into a node of an earlier one.
    SetParents(0, seen);
    for (int i = 0; i < loadmodel->numsubmodels; ++i) {
        // A head already walked belongs to a tree checked before.
        const int head = loadmodel->submodels[i].headnode[0];
        if (!seen[static_cast<size_t>(head)]) SetParents(head, seen);
        for (int h = 1; h < MAX_MAP_HULLS; ++h) CheckClipHull(loadmodel->submodels[i].headnode[h], clip_state);
    }
}

void MakeHull0(bool maphack)
{
    const int count = loadmodel->numnodes;
    // One clip node for each drawing node, under the same number, so a submodel's headnode[0]
    // serves unchanged as the first clip node of hull 0.
    auto* out = AllocArray<ClipNode>(count, LUMP_NODES);
    Hull* hull = &loadmodel->hulls[0];
    hull->clipnodes = out;
    hull->firstclipnode = 0;
    hull->lastclipnode = count - 1;
    hull->planes = loadmodel->planes;
    for (int i = 0; i < count; ++i) {
        const ModelNode* node = &loadmodel->nodes[i];
        out[i].planenum = static_cast<int>(node->plane - loadmodel->planes);
        bool sky = false;
        // With the option on, a node whose first surface has a sky texture gives sky contents to
        // its leaf children, whatever those leaves hold. Children that are nodes are left alone.
        // The surface count is tested first because firstsurface may be past the array when the
        // node has none.
        if (maphack && node->numsurfaces) {
            const BrushTexture* tx = loadmodel->surfaces[node->firstsurface].texinfo->texture;
            sky = tx && BeginsWith(tx->name, "sky");
        }
        for (int j = 0; j < 2; ++j) {
            const ModelNodeBase* child = node->children[j];
            // Both kinds of value fit in 16 bits: LoadLeafs refuses contents below -32768, and
            // node children were read from signed 16-bit fields.
            if (child->contents < 0)
                out[i].children[j] = static_cast<short>(sky ? CONTENTS_SKY : child->contents);
            else
                out[i].children[j] = static_cast<short>(static_cast<const ModelNode*>(child) - loadmodel->nodes);
        }
    }
}

}  // namespace

void Mod_SetWorldspawnReader(ModelWorldspawnReader reader)
{
    worldspawn_reader = reader ? reader : NoWorldspawnReader;
}

// Raised at the start of each load, before the file is checked, so a refused file changes it too.
static unsigned brush_loads = 0;

unsigned Mod_BrushLoadCount() { return brush_loads; }

// Checks the header, lump table and planes, runs the loaders in order, then fills the model from
// the first submodel and, for the level's world, one inline model for each further submodel. The
// loaders write through `loadmodel` while this function reads `mod`, so the caller must have both
// pointing to the same record. A wrong version or a bad plane returns with numvertexes at -1;
// other bad structure is fatal.
void Mod_LoadBrushModel(Model* mod, const uint8_t* buffer, int length)
{
    ++brush_loads;
    // Kept here too: a texture script's grass model loaded inside this load is a map of its own.
    const bool world = Mod_TakeLevelWorld();
    level_world = world;
    mod->type = mod_brush;
    // A buffer too short to hold a version number counts as version 0 and is refused by the next
    // test.
    const int version = length >= 4 ? ReadLong(buffer) : 0;
    if (version != BSPVERSION && version != BSPVERSION30) {
        Console_Printf("Mod_LoadBrushModel: %s has wrong version number (%i should be %i (B1) or %i (v30))\n",
                       mod->name, version, BSPVERSION, BSPVERSION30);
        mod->numvertexes = -1;
        return;
    }
    version30 = version == BSPVERSION30;
    mod->secondformat = version30 ? 1 : 0;
    if (length < HEADER_SIZE) System_Error("MOD_LoadBmodel: bad lump %d in %s", 0, mod->name);
    mod_base = buffer;
    for (int i = 0; i < HEADER_LUMPS; ++i) {
        // The table follows the four version bytes, with an offset and a length of four bytes
        // each: lump 3 has its offset at byte 28 and its length at byte 32.
        lumps[i].offset = ReadLong(buffer + 4 + 8 * i);
        lumps[i].length = ReadLong(buffer + 8 + 8 * i);
        // After this check every lump lies inside the buffer. The end is added in 64 bits so that
        // a huge offset and length cannot wrap to a small sum.
        if (lumps[i].offset < 0 || lumps[i].length < 0 ||
            static_cast<long long>(lumps[i].offset) + lumps[i].length > length)
            System_Error("MOD_LoadBmodel: bad lump %d in %s", i, mod->name);
    }
    // Refused before anything is loaded, as a map of the wrong version is: the server that was
    // asked for it stays up without a level.
    if (const int bad = FirstUnusablePlane(); bad >= 0) {
        Console_Printf("Mod_LoadPlanes: bad plane %d in %s\n", bad, mod->name);
        mod->numvertexes = -1;
        return;
    }

    LoadEntities();
    worldspawn_reader(mod->entities, world);
    // From here the order matters, because loaders check against counts and point into arrays made
    // earlier. Faces need surface edges, planes, texture infos and light; leaves need mark
    // surfaces and visibility; nodes need leaves; the tree checks need submodels.
    LoadVertexes();
    LoadEdges();
    LoadSurfedges();
    LoadTextures();
    LoadLighting();
    LoadPlanes();
    LoadTexinfo();
    LoadFaces();
    LoadMarksurfaces();
    LoadVisibility();
    LoadLeafs();
    LoadNodes();
    LoadClipnodes();
    LoadSubmodels();
    CheckNodeTrees();
    MakeHull0(COM_FindParameter("-maphack") != 0);
    FindTextureScripts();

    mod->numframes = 2;
    // The defaults come before the script so that they cannot overwrite what it sets. Both run
    // before the loop below, whose copies therefore carry the results to the inline models.
    Mod_ApplyEffectDefaults(mod);
    Mod_Renderer().apply_model_script(mod->name, mod);

    for (int i = 0; i < mod->numsubmodels; ++i) {
        const Submodel* bm = &mod->submodels[i];
        // The submodels share the node and clip node arrays; choosing another head node is what
        // gives each model its own collision shape.
        mod->hulls[0].firstclipnode = bm->headnode[0];
        for (int j = 1; j < MAX_MAP_HULLS; ++j) {
            mod->hulls[j].firstclipnode = bm->headnode[j];
            mod->hulls[j].lastclipnode = mod->numclipnodes - 1;
        }
        mod->firstmodelsurface = bm->firstface;
        mod->nummodelsurfaces = bm->numfaces;
        float corner[3];
        for (int j = 0; j < 3; ++j) {
            mod->mins[j] = bm->mins[j];
            mod->maxs[j] = bm->maxs[j];
            // Takes the larger distance from zero on each axis, so the sphere around the model's
            // own origin holds the whole box. Mins (-3, -4, 0) and maxs (1, 2, 12) give the corner
            // (3, 4, 12) and a radius of 13.
            corner[j] = std::fabs(bm->mins[j]) > std::fabs(bm->maxs[j]) ? std::fabs(bm->mins[j]) : std::fabs(bm->maxs[j]);
        }
        mod->radius = std::sqrt(Math_DotProduct(corner, corner));
        mod->numleafs = bm->visleafs;
        // An item's submodels would take the places of the level's doors and platforms, so it
        // is drawn and collides as its whole map.
        if (!world) break;
        // A world with three submodels fills its own record from submodel 0, copies it to "*1",
        // fills that from submodel 1, copies it to "*2" and fills that from submodel 2. The last
        // pass makes no copy.
        if (i < mod->numsubmodels - 1) {
            char name[16];
            std::snprintf(name, sizeof(name), "*%i", i + 1);
            Model* next = Mod_FindOrAddName(name);
            *next = *mod;
            // The copy of the whole record has just overwritten the name as well, so it is put
            // back. The arrays are not duplicated: the inline models point to the same ones as the
            // map.
            std::strcpy(next->name, name);
            // The next pass writes to the new record. When the loop ends, `loadmodel` is left at
            // the last inline model and no longer at the map.
            loadmodel = next;
            mod = next;
        }
    }
}
