#pragma once
// Sprites ("KVSP"): single frames and timed frame groups, each frame a texture, kept in the hunk
// with the level's models.
#include <cstdint>

struct Model;

constexpr int SPRITE_VERSION = 1;
constexpr int SPRITE_HEADER_SIZE = 36;
constexpr int SPR_ORIENTED = 3;

enum SpriteFrameType { SPR_SINGLE = 0, SPR_GROUP = 1 };

struct SpriteFrame {
    int width;
    int height;
    float up, down, left, right;
    int gl_texturenum;
};

struct SpriteGroup {
    int numframes;
    float* intervals;  // cumulative end times, each above 0
    SpriteFrame** frames;
};

struct SpriteFrameDesc {
    int type;  // SPR_SINGLE: frameptr is a SpriteFrame; else a SpriteGroup
    void* frameptr;
};

struct SpriteHeader {
    int type;
    int maxwidth;
    int maxheight;
    int numframes;
    float beamlength;
    SpriteFrameDesc* frames;
};

// The loader reached from Mod_NumForName for "KVSP". A wrong version is fatal; a frame count
// below 1, a bad group and a damaged frame are recoverable errors.
void Mod_LoadSpriteModel(Model* model, const void* buffer, int length);

// The frame to draw for an entity frame number (wrapped into the frame count, negative numbers
// counting back from the end) at `time` (the entity's sync base plus the client time).
const SpriteFrame* R_GetSpriteFrameAt(const SpriteHeader* sprite, int frame, double time);

// The quad of a sprite frame: corners in drawing order with their texture coordinates.
struct SpriteQuad {
    float corner[4][3];
    float st[4][2];
};
SpriteQuad R_SpriteQuad(const SpriteFrame* frame, const float origin[3], const float up[3], const float right[3],
                        float scale);
