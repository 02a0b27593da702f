#include "renderer/gl_rlight.h"

// not built yet
void R_LinkStaticEntity(ClientEntity*) {}
void R_ClearEntityEfrags(ClientEntity*) {}

int R_LightStyleValues[256];
int R_DynamicLightPass = 0;
