#include "renderer/gl_rlight.h"

#include "client/client.h"

int R_LightStyleValues[256];
int R_DynamicLightPass = 0;

void R_StepLightStyles()
{
    const int i = static_cast<int>(client_level.time * 10);
    for (int j = 0; j < CL_MAX_LIGHTSTYLES; ++j) {
        const LightStyle& style = client_lightstyles[j];
        if (style.length <= 0) {
            R_LightStyleValues[j] = 256;
            continue;
        }
        const int length = style.length < static_cast<int>(sizeof(style.map)) ? style.length
                                                                              : static_cast<int>(sizeof(style.map));
        const int k = (i % length + length) % length;
        R_LightStyleValues[j] = (style.map[k] - 'a') * 25;
    }
}

// not built yet
void R_LinkStaticEntity(ClientEntity*) {}
void R_ClearEntityEfrags(ClientEntity*) {}
void R_MarkDynamicLights() {}
void R_MarkSurfacesNearLight(const DynamicLight*, int, ModelNode*) {}
void R_AddLightsToBlock(ModelSurface*) {}
void R_StoreEfrags(Efrag**) {}
