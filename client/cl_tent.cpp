#include "client/cl_tent.h"

// not built yet
void CL_InitTempEntities() {}
void CL_ClearTempEntities() {}
void CL_ParseTEnt() {}
void CL_UpdateTempEntities() {}
