#include "renderer/gl_mirror.h"

#include "core/cvar.h"

#include <GL/gl.h>
#include <cmath>

Plane r_mirror_plane;

namespace {

float Setting(const char* name, float fallback)
{
    const Cvar* variable = Cvar_Lookup(name);
    return variable ? variable->value : fallback;
}

}  // namespace

void R_MirrorReflect(const Plane& plane, const float origin[3], const float forward[3], float roll,
                     float reflected_origin[3], float reflected_angles[3])
{
    const float* n = plane.normal;
    const float along = plane.type < 3 ? origin[plane.type] : origin[0] * n[0] + origin[1] * n[1] + origin[2] * n[2];
    const float d = along - plane.dist;
    const float dot = forward[0] * n[0] + forward[1] * n[1] + forward[2] * n[2];
    float f[3];
    for (int k = 0; k < 3; k++) {
        reflected_origin[k] = origin[k] - 2 * d * n[k];
        f[k] = forward[k] - 2 * dot * n[k];
    }
    const double fz = f[2] > 1 ? 1 : f[2] < -1 ? -1 : f[2];
    reflected_angles[0] = static_cast<float>(-std::asin(fz) * 180 / M_PI);
    reflected_angles[1] = static_cast<float>(std::atan2(f[1], f[0]) * 180 / M_PI);
    reflected_angles[2] = -roll;
}

void R_MirrorScale(const Plane& plane, float scale[3])
{
    const bool vertical_flip = plane.normal[2] != 0;
    scale[0] = vertical_flip ? 1 : -1;
    scale[1] = vertical_flip ? -1 : 1;
    scale[2] = 1;
}

void R_MirrorProjection()
{
    float scale[3];
    R_MirrorScale(r_mirror_plane, scale);
    glScalef(scale[0], scale[1], scale[2]);
    glCullFace(GL_BACK);
}

void R_MirrorClear()
{
    glClear(Setting("gl_clear", 0) != 0 ? GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT : GL_DEPTH_BUFFER_BIT);
    glDepthRange(0, 0.5);
    glDepthFunc(GL_LEQUAL);
}

// not built yet
void R_DrawMirrors() {}
