#include "client/cl_trace.h"

#include "server/world.h"

// not built yet: the client's box hull.
void CL_SetupBoxHull() {}

// not built yet: the client's own world copy; the server's world answers meanwhile.
int CL_WorldPointContents(const Vec3 point) { return SV_WorldPointContents(point); }
