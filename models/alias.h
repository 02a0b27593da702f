#pragma once
// Alias models of the first generation ("KVPO") and the second ("KVP2"): loading into the cache,
// skins, strips and fans, and the pose and frame arithmetic their drawing uses.
#include <cstdint>
#include <string>
#include <vector>

struct Model;

// ---------------------------------------------------------------------------------------------
// Reading model files: every read is checked against the file's length first.

struct ModelBytes {
    const uint8_t* data;
    int64_t length;
    // count records of size bytes from offset lie inside the file (64-bit arithmetic).
    bool Has(int64_t offset, int64_t count, int64_t size) const;
    int32_t Long(int64_t offset) const;
    int16_t Short(int64_t offset) const;
    float Float(int64_t offset) const;
};

// A name field that may lack its terminating zero: at most size - 1 characters.
void Mod_CopyName(char* destination, int size, const uint8_t* field, int field_size);

// The name up to its first '.' (texture names of skins and sprite frames).
std::string Mod_NameUpToDot(const char* name);

// A recoverable loader error: the record will be loaded again on its next request.
[[noreturn]] void Mod_LoaderError(Model* model, const char* format, ...) __attribute__((format(printf, 2, 3)));

// ---------------------------------------------------------------------------------------------
// First generation

constexpr int ALIAS_VERSION = 6;
constexpr int MAX_SKINS = 1024;         // skins per model, and the limit of the skin height
constexpr int MAXALIASVERTS = 4096;
constexpr int MAXALIASTRIS = 8192;
constexpr int MAXALIASFRAMES = 2048;
constexpr int MAXALIASPOSES = 2048;     // single frames plus the poses of every group
constexpr int ALIAS_HEADER_SIZE = 84;   // in the file

// x, y, z bytes scaled by the header, then an index into the table of 162 normals.
struct TriVertex {
    uint8_t v[3];
    uint8_t lightnormalindex;
};

struct AliasFrameDesc {
    int firstpose;
    int numposes;
    float interval;  // groups: their first interval; may be 0 or negative in a file
    TriVertex bboxmin;
    TriVertex bboxmax;
    int frame;
    char name[17];  // the file's 16 characters, which may fill the field, and an end
};

// The cached block starts with this header; every offset is counted from its first byte.
struct AliasHeader {
    int skinsource;  // 1 while a single skin was looked up among external images
    int ident;
    int version;
    float scale[3];
    float scale_origin[3];
    float boundingradius;
    float eyeposition[3];
    int numskins;
    int skinwidth;
    int skinheight;
    int numverts;
    int numtris;
    int numframes;
    int synctype;
    int flags;
    float size;

    int numposes;
    int poseverts;  // vertices per pose, in command order
    int posedata;   // offset of numposes * poseverts TriVertex
    int commands;   // offset of the command list
    int gl_texturenum[MAX_SKINS][4];
    int fb_texturenum[MAX_SKINS][4];
    int texels[MAX_SKINS];  // offset of the first image of each skin
    int framedescs;         // offset of numframes AliasFrameDesc
};

inline const AliasFrameDesc* Alias_FrameDescs(const AliasHeader* header)
{
    return reinterpret_cast<const AliasFrameDesc*>(reinterpret_cast<const uint8_t*>(header) + header->framedescs);
}
inline const int* Alias_Commands(const AliasHeader* header)
{
    return reinterpret_cast<const int*>(reinterpret_cast<const uint8_t*>(header) + header->commands);
}
inline const TriVertex* Alias_Poses(const AliasHeader* header)
{
    return reinterpret_cast<const TriVertex*>(reinterpret_cast<const uint8_t*>(header) + header->posedata);
}
inline const uint8_t* Alias_SkinPixels(const AliasHeader* header, int skin)
{
    return reinterpret_cast<const uint8_t*>(header) + header->texels[skin];
}

// The loader reached from Mod_NumForName for "KVPO"; `length` is the file's size in bytes.
// Damaged files are recoverable errors (Host_Error), a skin count outside 1..1,024 is fatal.
void Mod_LoadAliasModel(Model* model, const void* buffer, int length);

// Makes the background of a skin uniform so that texture filtering does not bleed.
void Mod_FloodFillSkin(uint8_t* skin, int width, int height);

// Strips and fans over the triangles: `commands` gets the runs (+n strip, -n fan, then n pairs of
// float texture coordinates stored as their bits) ended by 0; `order` the vertex of each run
// vertex. Vertex numbers must already be checked against the vertex count.
struct AliasTexVertex {
    int onseam;
    int s;
    int t;
};
struct AliasTriangle {
    int facesfront;
    int vertindex[3];
};
void Mod_BuildAliasStrips(const std::vector<AliasTexVertex>& texverts, const std::vector<AliasTriangle>& triangles,
                          int skinwidth, int skinheight, std::vector<int>& commands, std::vector<int>& order);

// Per-entity pose state: the model is kept with the poses so that a pose of a previous model is
// never blended with the poses of a new one.
struct AliasLerpState {
    const Model* model;
    int previouspose;
    int currentpose;
    double framestarttime;
    float frameinterval;
};

// The pose to show for `frame` at the client time; a frame out of range shows frame 0 (with a
// developer message). `interval` receives the interval the blend divides by (never 0 or below).
int R_AliasPoseForFrame(const AliasHeader* header, int frame, double clienttime, float* interval);

// Moves the state to `pose` and returns the blend 0..1 from the previous pose to the current.
float R_AliasBlendPose(AliasLerpState* state, const Model* model, int pose, float interval, double realtime,
                       float slowmo, bool paused);

// ---------------------------------------------------------------------------------------------
// Second generation

constexpr int B2_ALIAS_VERSION = 8;
constexpr int B2_MAX_SKINS = 32;
constexpr int B2_MAX_TRIANGLES = 4096;
constexpr int B2_MAX_VERTS = 2048;
constexpr int B2_MAX_FRAMES = 1024;
constexpr int B2_HEADER_SIZE = 68;      // in the file
constexpr int B2_BLOCK_EXTRA = 4164;    // the block is the end offset plus this
constexpr int B2_MAX_BLOCK = 4300799;

struct B2Triangle {
    int16_t index_xyz[3];
    int16_t index_st[3];
};

struct B2Frame {
    float scale[3];
    float translate[3];
    char name[16];
    // numverts TriVertex follow; frames are framesize bytes apart
};
static_assert(sizeof(B2Frame) == 40);

// The cached block: this header, then the file's bytes converted in place. Offsets are counted
// from the header's first byte.
struct B2AliasHeader {
    int ident;
    int version;
    int skinwidth;
    int skinheight;
    int framesize;
    int num_skins;
    int num_xyz;
    int num_st;
    int num_tris;
    int num_glcmds;
    int num_frames;
    int ofs_skins;
    int ofs_st;
    int ofs_tris;
    int ofs_frames;
    int ofs_glcmds;
    int ofs_end;
    int gl_texturenum[B2_MAX_SKINS];
};

inline const uint8_t* B2_At(const B2AliasHeader* header, int offset)
{
    return reinterpret_cast<const uint8_t*>(header) + offset;
}
inline const B2Frame* B2_Frame(const B2AliasHeader* header, int frame)
{
    return reinterpret_cast<const B2Frame*>(B2_At(header, header->ofs_frames + frame * header->framesize));
}
inline const TriVertex* B2_FrameVerts(const B2Frame* frame)
{
    return reinterpret_cast<const TriVertex*>(frame + 1);
}

// The loader reached from Mod_NumForName for "KVP2"; every failure is fatal.
void Mod_LoadB2AliasModel(Model* model, const void* buffer, int length);

// Per-entity interpolation state of second-generation models.
struct B2LerpState {
    const Model* previousmodel;
    int previousframe;
    int currentframe;
    double framestarttime;
};

// The frame to draw (0 for one out of range, with a developer message) and the blend at
// 10 frames per second from the previous frame.
float R_B2AliasFrameBlend(B2LerpState* state, const Model* model, int numframes, int* frame, double clienttime);
