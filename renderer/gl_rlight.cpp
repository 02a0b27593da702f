#include "renderer/gl_rlight.h"

// not built yet
void R_LinkStaticEntity(ClientEntity*) {}
void R_ClearEntityEfrags(ClientEntity*) {}
