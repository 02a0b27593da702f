#include "client/chase.h"

#include "client/client.h"
#include "models/model.h"
#include "server/world.h"

#include <cstring>

// not built yet
void Chase_Register() {}

float Chase_WorldTrace(const Vec3 start, const Vec3 end, Vec3 endpos, Vec3 normal)
{
    TraceResult trace{};
    trace.fraction = 1.0f;
    trace.allsolid = 0;
    memcpy(trace.endpos, end, sizeof(Vec3));
    Model* world = client_level.worldmodel;
    if (world && world->hulls[0].clipnodes)
        SV_RecursiveHullCheck(&world->hulls[0], 0, 0.0f, 1.0f, start, end, &trace);
    memcpy(endpos, trace.endpos, sizeof(Vec3));
    memcpy(normal, trace.plane.normal, sizeof(Vec3));
    return trace.fraction;
}
