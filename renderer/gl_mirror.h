#pragma once
// Mirrors: surfaces named "window02_1" reflect the scene while r_mirroralpha is below 1.
#include "core/mathlib.h"

// The view reflected in a mirror plane: origin and forward mirrored, pitch and yaw rebuilt from
// the reflected forward, roll negated.
void R_MirrorReflect(const Plane& plane, const float origin[3], const float forward[3], float roll,
                     float reflected_origin[3], float reflected_angles[3]);
// The projection scale of a mirror: a floor or ceiling flips y, a wall flips x.
void R_MirrorScale(const Plane& plane, float scale[3]);

// The plane of the mirror being drawn.
extern Plane r_mirror_plane;
// Flips the projection for the current mirror plane and culls back faces.
void R_MirrorProjection();
// Clears for a frame with mirrors: the normal scene takes the nearer half of the depth range.
void R_MirrorClear();
// Draws the scene again in each mirror surface the view saw.
void R_DrawMirrors();
