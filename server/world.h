#pragma once
// World collision: the area tree that links edicts, point contents, and box traces through the
// clipping hulls of the world, of brush entities and of a box hull built per entity.
#include "core/common.h"
#include "core/mathlib.h"

struct Edict;
struct Hull;

struct TraceResult {
    int allsolid;    // the whole segment lay in solid
    int startsolid;  // the start point lay in solid
    int inopen;
    int inwater;
    float fraction;  // 1: nothing was hit
    Vec3 endpos;
    Plane plane;     // normal and dist of the surface hit
    Edict* ent;      // the world for the world's own hull; null when nothing was hit
};

// Move types of SV_TraceMove.
constexpr int MOVE_NORMAL = 0;
constexpr int MOVE_NOMONSTERS = 1;  // only brush entities are hit
constexpr int MOVE_MISSILE = 2;     // monsters are hit with the box enlarged by 15

// Solid kinds.
constexpr int SOLID_NOT = 0;
constexpr int SOLID_TRIGGER = 1;
constexpr int SOLID_BBOX = 2;
constexpr int SOLID_SLIDEBOX = 3;
constexpr int SOLID_BSP = 4;
constexpr int SOLID_CORPSE = 5;

// Movetypes (the movetype field, compared as an integer).
constexpr int MOVETYPE_NONE = 0;
constexpr int MOVETYPE_WALK = 3;
constexpr int MOVETYPE_STEP = 4;
constexpr int MOVETYPE_FLY = 5;
constexpr int MOVETYPE_TOSS = 6;
constexpr int MOVETYPE_PUSH = 7;
constexpr int MOVETYPE_NOCLIP = 8;
constexpr int MOVETYPE_FLYMISSILE = 9;
constexpr int MOVETYPE_BOUNCE = 10;
constexpr int MOVETYPE_BOUNCE_NOGRAVITY = 11;
constexpr int MOVETYPE_FOLLOW_ROTATING = 12;
constexpr int MOVETYPE_ATTRACT_POINT = 13;
constexpr int MOVETYPE_ATTRACT_AIMENT = 14;
constexpr int MOVETYPE_FOLLOW_FIXED = 15;
constexpr int MOVETYPE_WALLWALK = 16;

// Bits of the flags field.
constexpr int FL_FLY = 1;
constexpr int FL_SWIM = 2;
constexpr int FL_CLIENT = 8;
constexpr int FL_INWATER = 16;
constexpr int FL_MONSTER = 32;
constexpr int FL_NOTARGET = 128;
constexpr int FL_ITEM = 256;
constexpr int FL_ONGROUND = 512;
constexpr int FL_PARTIALGROUND = 1024;
constexpr int FL_WATERJUMP = 2048;

constexpr int AREA_DEPTH = 4;
constexpr int AREA_NODES = 32;

struct AreaNode {
    int axis;  // -1 for a leaf of the tree
    float dist;
    AreaNode* children[2];  // [0] above the split, [1] below
    RingLink trigger_edicts;
    RingLink solid_edicts;
};

// Builds the box hull, empties the area-node pool and builds the tree over the world's bounds.
void SV_ClearWorld();
void SV_UnlinkEdict(Edict* e);
void SV_LinkEdictToAreas(Edict* e, bool touch_triggers);
inline void SV_LinkEdict(Edict* e, bool touch_triggers) { SV_LinkEdictToAreas(e, touch_triggers); }

int SV_HullPointContents(const Hull* hull, int num, const Vec3 point);
// Whether walks through large hulls test chained nodes eight at a time where the processor can
// (the default) or four at a time; both give the same results, which the tests compare.
void SV_SetWideRuns(bool on);
// The contents at a point in the server's world (hull 0), -1 when no world is loaded.
int SV_WorldPointContents(const Vec3 point);
bool SV_RecursiveHullCheck(const Hull* hull, int num, float p1f, float p2f, const Vec3 p1, const Vec3 p2,
                           TraceResult* trace);
const Hull* SV_HullForEntity(Edict* ent, const Vec3 mins, const Vec3 maxs, float* offset);
TraceResult SV_ClipMoveToEntity(Edict* ent, const Vec3 start, const Vec3 mins, const Vec3 maxs, const Vec3 end);
TraceResult SV_TraceMove(const Vec3 start, const Vec3 mins, const Vec3 maxs, const Vec3 end, int type,
                         Edict* passedict);
// The world edict when the entity's box at its origin starts in solid, else null.
Edict* SV_TestEntityPosition(Edict* ent);

// A game program took a pointer into the fields an edict was linked by (its box, its solid
// kind, or a vector write that reaches them): until it is linked again, traces find it wherever
// the walk of the area tree would, by what its fields hold then.
void SV_EdictFieldsAddressed(const Edict* e);
// Field words from the first one up to the solid kind: absmin, absmax and solid, and those a
// vector written from the two words below each reaches.
constexpr int AREA_FIELD_WORDS_END = 10;

// The area tree (tests read its shape).
AreaNode* SV_AreaNodes();
int SV_AreaNodeCount();

// A model index from a game program (a float) as an index into the server's model list:
// -1 when it is not a whole number in 0..255.
int SV_ModelIndexFromFloat(float value);
