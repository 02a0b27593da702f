#include "client/cl_ents.h"

// not built yet
void CL_UpdateEntities() {}
