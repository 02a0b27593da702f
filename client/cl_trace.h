#pragma once
// Client collision: traces through the client's copy of the world and its brush entities.
#include "core/mathlib.h"

struct ClientEntity;
struct Model;
struct Hull;
struct TraceResult;

constexpr int CL_MAX_BRUSH_ENTITIES = 2047;

// The brush entities of the last relink, each with its world bounds in its record.
extern ClientEntity* cl_brush_entities[CL_MAX_BRUSH_ENTITIES];
extern int cl_num_brush_entities;

// The client's box hull, built at every server world start-up.
void CL_SetupBoxHull();
// The box hull with the planes of an entity box against a moving box.
const Hull* CL_BoxHullForBounds(const Vec3 entity_mins, const Vec3 entity_maxs, const Vec3 mins, const Vec3 maxs);
// Contents at a point in the client's world when one is loaded, else in the server's, else -1.
int CL_WorldPointContents(const Vec3 point);
// The hull of a brush model for a mover of that size, and the offset to subtract from points.
const Hull* CL_HullForSize(const Model* model, const Vec3 origin, const Vec3 mins, const Vec3 maxs, double* offset);
// One trace against one model (a brush model in its own rotated frame when turned).
void CL_TraceAgainstEntity(TraceResult* result, ClientEntity* entity, const Model* model, const Vec3 origin,
                           const Vec3 angles, const Vec3 entity_mins, const Vec3 entity_maxs, const Vec3 start,
                           const Vec3 mins, const Vec3 maxs, const Vec3 end);
// The open fraction of start..end through the world and, when asked, the brush entities; 1.0 and
// the outputs untouched with no world loaded.
float CL_TraceWorldAndBrushes(const Vec3 start, const Vec3 end, Vec3 endpos, Vec3 normal, bool brushes);
// Lists the brush entities ("*n" models) of this frame with their world bounds.
void CL_GatherBrushEntities();
// The contents of the last leaf the last client trace reached.
int CL_LastTraceContents();
