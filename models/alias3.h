#pragma once
// Third-generation alias models ("KVP3"): several meshes with 16-bit vertex positions, one skin
// from the mesh's shader image and one more for each ".skin" file beside the model.
#include <cstdint>
#include <string>
#include <vector>

struct Model;

constexpr int B3_HEADER_SIZE = 108;
constexpr int B3_MESH_HEADER_SIZE = 108;
constexpr int B3_FRAME_SIZE = 56;
constexpr int B3_SHADER_SIZE = 68;
constexpr int B3_MAX_SKIN_FILES = 16;

struct B3Header {
    int ident;
    int version;
    char name[64];
    int flags;
    int num_frames;
    int num_tags;
    int num_meshes;
    int num_skins;
    int ofs_frames;
    int ofs_tags;
    int ofs_meshes;
    int ofs_end;
};
static_assert(sizeof(B3Header) == B3_HEADER_SIZE);

struct B3Frame {
    float mins[3];
    float maxs[3];
    float local_origin[3];
    float radius;
    char name[16];
};
static_assert(sizeof(B3Frame) == B3_FRAME_SIZE);

// In the cached copy, num_shaders holds the model's skin count, ofs_shaders the skin row and
// ofs_verts the float positions, both counted from the block's start; the other offsets are
// counted from the mesh's start as in the file.
struct B3Mesh {
    int ident;
    char name[64];
    int flags;
    int num_frames;
    int num_shaders;
    int num_verts;
    int num_triangles;
    int ofs_triangles;
    int ofs_shaders;
    int ofs_st;
    int ofs_verts;
    int ofs_end;
};
static_assert(sizeof(B3Mesh) == B3_MESH_HEADER_SIZE);

// The loader reached from Mod_NumForName for "KVP3". A damaged file is Host_Error "%s is not a
// valid model"; a mesh with other than one shader is fatal.
void Mod_LoadB3AliasModel(Model* model, const void* buffer, int length);

// Names matching a wildcard pattern ("progs/gun*.skin") along the search path, newest entry
// first, at most `maximum`; each begins with the pattern's folder part (with the folder-prefix
// flag, the search folder and a '/' before it). Returns the count stored.
int Mod_ListSkinFiles(const char* pattern, std::vector<std::string>& names, int maximum, int folder_prefix);

// The ".skin" files of a model in skin order: those beside it named by its base name ("progs/gun"
// gives progs/gun*.skin), at most 16, the "_default" one first.
void Mod_B3SkinFiles(const char* modelname, std::vector<std::string>& files);

// One ".skin" line split into mesh name and image path; false for a line to skip. Only a
// carriage return before the line feed is dropped from the path.
bool Mod_SplitSkinLine(const std::string& line, std::string& mesh, std::string& path);

// Walks the cached block's meshes.
inline const B3Mesh* B3_FirstMesh(const B3Header* header)
{
    return reinterpret_cast<const B3Mesh*>(reinterpret_cast<const uint8_t*>(header) + header->ofs_meshes);
}
inline const B3Mesh* B3_NextMesh(const B3Mesh* mesh)
{
    return reinterpret_cast<const B3Mesh*>(reinterpret_cast<const uint8_t*>(mesh) + mesh->ofs_end);
}
inline const int* B3_MeshSkins(const B3Header* header, const B3Mesh* mesh)
{
    return reinterpret_cast<const int*>(reinterpret_cast<const uint8_t*>(header) + mesh->ofs_shaders);
}
inline const float* B3_MeshPositions(const B3Header* header, const B3Mesh* mesh, int frame)
{
    return reinterpret_cast<const float*>(reinterpret_cast<const uint8_t*>(header) + mesh->ofs_verts) +
           static_cast<int64_t>(frame) * mesh->num_verts * 3;
}
inline const int* B3_MeshTriangles(const B3Mesh* mesh)
{
    return reinterpret_cast<const int*>(reinterpret_cast<const uint8_t*>(mesh) + mesh->ofs_triangles);
}
inline const float* B3_MeshTexCoords(const B3Mesh* mesh)
{
    return reinterpret_cast<const float*>(reinterpret_cast<const uint8_t*>(mesh) + mesh->ofs_st);
}

// What the drawing shows for an entity: a frame at or past the count shows the last one and a
// negative frame the first; the skin wraps into 0..numskins-1 also for negative numbers.
void R_B3FrameAndSkin(int frame, int numframes, int skin, int numskins, int* outframe, int* outskin);
