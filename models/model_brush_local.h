#pragma once
// What the brush loader's files share while one map is read: the file's lumps, the record sizes
// and the checked readers. Only the loader's own files include it.
#include "core/common.h"
#include "core/sys.h"
#include "core/zone.h"
#include "models/model.h"

#include <cstdint>
#include <cstring>

namespace brushload {
constexpr int BSPVERSION = 29;
constexpr int BSPVERSION30 = 30;
constexpr int HEADER_LUMPS = 15;
constexpr int HEADER_SIZE = 4 + 8 * HEADER_LUMPS;

enum {
    LUMP_ENTITIES, LUMP_PLANES, LUMP_TEXTURES, LUMP_VERTEXES, LUMP_VISIBILITY, LUMP_NODES, LUMP_TEXINFO,
    LUMP_FACES, LUMP_LIGHTING, LUMP_CLIPNODES, LUMP_LEAFS, LUMP_MARKSURFACES, LUMP_EDGES, LUMP_SURFEDGES,
    LUMP_MODELS
};

// Sizes of the file's records.
constexpr int DPLANE_SIZE = 20;
constexpr int DVERTEX_SIZE = 12;
constexpr int DNODE_SIZE = 24;
constexpr int TEXINFO_SIZE = 40;
constexpr int DFACE_SIZE = 20;
constexpr int DCLIPNODE_SIZE = 8;
constexpr int DLEAF_SIZE = 28;
constexpr int MARKSURFACE_SIZE = 2;
constexpr int DEDGE_SIZE = 4;
constexpr int SURFEDGE_SIZE = 4;
constexpr int DMODEL_SIZE = 64;
constexpr int MIPTEX_HEADER_SIZE = 40;

struct Lump {
    int offset, length;
};

// The map being read: the file and its lumps.
extern const uint8_t* mod_base;
extern Lump lumps[HEADER_LUMPS];
extern bool version30;
// The map is the level's world (Mod_TakeLevelWorld), whose sky texture makes the level's sky.
extern bool level_world;

inline int32_t ReadLong(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    return COM_LittleEndianLong(v);
}

inline int16_t ReadShort(const uint8_t* p)
{
    int16_t v;
    std::memcpy(&v, p, 2);
    return COM_LittleEndianShort(v);
}

inline uint16_t ReadUShort(const uint8_t* p)
{
    return static_cast<uint16_t>(ReadShort(p));
}

inline float ReadFloat(const uint8_t* p)
{
    float v;
    std::memcpy(&v, p, 4);
    return COM_LittleEndianFloat(v);
}

inline const uint8_t* LumpData(int lump)
{
    return mod_base + lumps[lump].offset;
}

// The number of records of a lump, fatal when the length is no whole number of them.
inline int LumpCount(int lump, int record_size)
{
    if (lumps[lump].length % record_size) System_Error("MOD_LoadBmodel: funny lump size in %s", loadmodel->name);
    return lumps[lump].length / record_size;
}

template <typename T>
T* AllocArray(long long count, int lump)
{
    const auto size = Memory_CheckedMultiply(count, static_cast<long long>(sizeof(T)));
    if (!size) System_Error("MOD_LoadBmodel: bad lump %d in %s", lump, loadmodel->name);
    return static_cast<T*>(Hunk_AllocName(*size > 0 ? *size : 1, loadname));
}

inline bool BeginsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The texture lumps (model_brush_textures.cpp).
void LoadTextures();
void LoadTexinfo();
// Each texture's script slot, looked up once nothing more is read from the file.
void FindTextureScripts();

}  // namespace brushload
