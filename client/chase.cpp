/*
 * Places the camera behind, beside and above the view, and switches between three view modes.
 * Chase_PlaceCamera starts from the eye position already in SCR_View and overwrites it, so that
 * must be filled in first. It traces twice through the world model alone: once to find what the
 * view looks at, once to stop the camera at a wall. Brush entities therefore do not hold the
 * camera back.
 */
#include "client/chase.h"

#include "client/cl_trace.h"
#include "client/client.h"
#include "renderer/gl_screen.h"
#include "core/cmd.h"
#include "models/model.h"
#include "server/world.h"

#include <cmath>
#include <cstring>

Cvar chase_back = Cvar_Declare("chase_back", "100");
Cvar chase_up = Cvar_Declare("chase_up", "16");
Cvar chase_right = Cvar_Declare("chase_right", "0");
Cvar chase_active = Cvar_Declare("chase_active", "0");
Cvar firstperson = Cvar_Declare("firstperson", "0");

void Chase_Register()
{
    Cvar_RegisterVariable(&chase_back);
    Cvar_RegisterVariable(&chase_up);
    Cvar_RegisterVariable(&chase_right);
    Cvar_RegisterVariable(&chase_active);
    Cvar_RegisterVariable(&firstperson);
    Cmd_AddCommand("toggleviewmode", Chase_ToggleViewMode_f);
}

// Goes round three modes: from the defaults to firstperson, then chase_active, then neither.
// firstperson is tested first, so it wins if both are set.
void Chase_ToggleViewMode_f()
{
    if (firstperson.value) {
        Cvar_Set("firstperson", "0");
        Cvar_Set("scr_ofsx", "0");
        Cvar_Set("r_drawviewmodel", "1");
        Cvar_Set("chase_active", "1");
    } else if (chase_active.value) {
        Cvar_Set("r_drawviewmodel", "1");
        Cvar_Set("chase_active", "0");
    } else {
        Cvar_Set("firstperson", "1");
        Cvar_Set("scr_ofsx", "9");
        Cvar_Set("r_drawviewmodel", "0");
    }
}

float Chase_WorldTrace(const Vec3 start, const Vec3 end, Vec3 endpos, Vec3 normal)
{
    // Filled in as an open trace, with a zero normal, which is the answer when there is no usable
    // world.
    TraceResult trace{};
    trace.fraction = 1.0f;
    trace.allsolid = 0;
    memcpy(trace.endpos, end, sizeof(Vec3));
    Model* world = client_level.worldmodel;
    if (world && world->type == mod_brush && world->hulls[0].clipnodes)
        SV_RecursiveHullCheck(&world->hulls[0], 0, 0.0f, 1.0f, start, end, &trace);
    memcpy(endpos, trace.endpos, sizeof(Vec3));
    memcpy(normal, trace.plane.normal, sizeof(Vec3));
    return trace.fraction;
}

float Chase_TraceLine(const Vec3 start, const Vec3 end, Vec3 endpos, Vec3 normal)
{
    return CL_TraceWorldAndBrushes(start, end, endpos, normal, true);
}

void Chase_PlaceCamera()
{
    float forward[3], right[3], up[3];
    Math_AnglesToVectors(client_level.viewangles, forward, right, up);
    float* origin = SCR_View.vieworg;

    // Distances past the float range are as far as any wall: the camera's place stays a number
    // the trace can stop at a wall.
    const float back = Math_FiniteDistance(chase_back.value), side = Math_FiniteDistance(chase_right.value);
    float dest[3];
    for (int i = 0; i < 3; ++i) dest[i] = origin[i] - back * forward[i] - side * right[i];
    // Replaces the height worked out in the loop, so looking up or down does not raise or lower
    // the camera.
    dest[2] = origin[2] + Math_FiniteDistance(chase_up.value);

    // Look at what lies straight ahead of the view.
    float stop[3], end[3], normal[3];
    for (int i = 0; i < 3; ++i) stop[i] = origin[i] + 4096 * forward[i];
    Chase_WorldTrace(origin, stop, end, normal);
    for (int i = 0; i < 3; ++i) end[i] -= origin[i];
    float dist = Math_DotProduct(end, forward);
    // Keeps the division below from meeting zero or a negative distance when a wall is right at
    // the eye.
    if (dist < 1) dist = 1;
    // Positive pitch looks down: end[2] = -100 with dist = 200 gives about 26.6 degrees.
    SCR_View.viewangles[0] = static_cast<float>(-std::atan(end[2] / dist) / M_PI * 180.0);

    float hit[3];
    Chase_WorldTrace(origin, dest, hit, normal);
    if (hit[0] || hit[1] || hit[2]) memcpy(dest, hit, sizeof(dest));
    // Comes last because origin points into SCR_View and both traces start from it.
    memcpy(origin, dest, sizeof(dest));
}
