/*
 * Fills the effect call table from the header's list, with a wrapper that drops the sound's name.
 */
#include "client/cl_fx.h"

#include "particles/gl_part2.h"
#include "particles/particles.h"
#include "renderer/gl_corona.h"
#include "sound/sound.h"

static void StartNamedSound(const char*, sfx_t* sfx, int entity, int channel, const float* origin, float volume,
                            float attenuation)
{
    S_StartSound(entity, channel, sfx, origin, volume, attenuation);
}

// The temporary StartSound macro makes that entry point to the wrapper, while the member keeps its
// name.
const ClientEffectCalls cl_fx_defaults = {
#define CL_EFFECT_DEFAULT(name, result, parameters) name,
#define StartSound StartNamedSound
    CL_EFFECT_CALLS(CL_EFFECT_DEFAULT)
#undef StartSound
#undef CL_EFFECT_DEFAULT
};

ClientEffectCalls cl_fx = cl_fx_defaults;
