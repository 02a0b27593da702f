#pragma once
// Model table.
void Mod_Setup();
void Mod_MarkAllForReload();

// not built yet: the leading fields of the model record (the rest belongs to the model table).
constexpr int MOD_NAME_SIZE = 256;
struct Model {
    char name[MOD_NAME_SIZE];
    int needload;
    int type;  // 0 brush, 1 sprite, 2 alias, 3 picture, 4 third-generation alias
    int subtype;
    int numframes;
    int synctype;  // 1 random
    float glow_size;
    float glow_color[3];
    int noshadow;
    int fullbright;
    int drawmesh;
    int flags;
    float mins[3];
    float maxs[3];
    float radius;
    int effect_kind;
};

constexpr int MOD_SYNC_RANDOM = 1;

// The record of that name, loaded when it needs it; null for a missing file unless `crash`.
Model* Mod_FindAndLoad(const char* name, int crash);
// Marks a cached alias model most recently used.
void Mod_TouchCache(const char* name);
