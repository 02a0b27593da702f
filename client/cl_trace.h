#pragma once
// Client collision: traces through the client's copy of the world and its brush entities.
#include "core/mathlib.h"

// The client's box hull, built at every server world start-up.
void CL_SetupBoxHull();
// Contents at a point in the client's world when one is loaded, else in the server's, else -1.
int CL_WorldPointContents(const Vec3 point);
