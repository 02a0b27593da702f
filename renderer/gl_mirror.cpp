#include "renderer/gl_mirror.h"

#include "client/client.h"
#include "client/view.h"
#include "core/cvar.h"
#include "models/model.h"
#include "renderer/gl_rmain.h"
#include "renderer/gl_rsurf.h"
#include "renderer/gl_screen.h"

#include <GL/gl.h>
#include <cmath>
#include <cstring>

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

void R_DrawMirrors()
{
    R_DrawingMirror = true;
    // The player sees their own body in the glass.
    if (client_num_visible_entities < CL_MAX_VISIBLE_ENTITIES && client_level.viewentity > 0 &&
        client_level.viewentity < CL_MAX_ENTITIES)
        client_visible_entities[client_num_visible_entities++] = &client_entities[client_level.viewentity];

    float base_world_matrix[16];
    std::memcpy(base_world_matrix, R_WorldMatrix, sizeof(base_world_matrix));
    // The true view, put back once every reflection is drawn so that the held model and all
    // drawn after it are seen from where the player stands.
    float origin[3], angles[3], forward[3], right[3], up[3], renderer_origin[3];
    for (int k = 0; k < 3; k++) {
        origin[k] = SCR_View.vieworg[k];
        angles[k] = SCR_View.viewangles[k];
        forward[k] = R_ViewForward[k];
        right[k] = R_ViewRight[k];
        up[k] = R_ViewUp[k];
        renderer_origin[k] = R_ViewOrigin[k];
    }
    ModelLeaf* const view_leaf = R_ViewLeaf;
    ModelLeaf* const old_view_leaf = R_OldViewLeaf;
    const ColorShift contents_tint = client_level.cshifts[CSHIFT_CONTENTS];
    const float alpha = r_mirroralpha.value * 0.6666666666666666f;

    for (ModelSurface* s = R_MirrorChain; s; s = s->texturechain) {
        if (!s->plane) continue;
        r_mirror_plane = *s->plane;
        float reflected_origin[3], reflected_angles[3];
        R_MirrorReflect(r_mirror_plane, origin, forward, angles[2], reflected_origin, reflected_angles);
        for (int k = 0; k < 3; k++) {
            SCR_View.vieworg[k] = reflected_origin[k];
            SCR_View.viewangles[k] = reflected_angles[k];
        }
        // The reflection lies behind everything of the normal scene.
        glDepthRange(0.5, 1);
        glDepthFunc(GL_LEQUAL);
        R_DrawFrameScene();

        glDepthRange(0, 0.5);
        glDepthFunc(GL_LEQUAL);
        float scale[3];
        R_MirrorScale(r_mirror_plane, scale);
        glMatrixMode(GL_PROJECTION);
        glScalef(scale[0], scale[1], scale[2]);
        glCullFace(GL_FRONT);
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(base_world_matrix);

        glColor4f(1, 1, 1, alpha);
        if (s->texinfo && s->texinfo->texture)
            glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(s->texinfo->texture->gl_texturenum));
        if (const SurfacePolygon* p = s->polys) {
            glBegin(GL_POLYGON);
            for (int i = 0; i < p->numverts; i++) {
                const float* v = R_PolygonVertex(p, i);
                glTexCoord2f(v[3], v[4]);
                glVertex3fv(v);
            }
            glEnd();
        }
        glColor4f(1, 1, 1, 1);
    }

    for (int k = 0; k < 3; k++) {
        SCR_View.vieworg[k] = origin[k];
        SCR_View.viewangles[k] = angles[k];
        R_ViewForward[k] = forward[k];
        R_ViewRight[k] = right[k];
        R_ViewUp[k] = up[k];
        R_ViewOrigin[k] = renderer_origin[k];
    }
    R_ViewLeaf = view_leaf;
    R_OldViewLeaf = old_view_leaf;
    client_level.cshifts[CSHIFT_CONTENTS] = contents_tint;
    // The reflected scenes blended their own view's contents; the screen tint is the true view's.
    View_ComputeBlend();
    std::memcpy(R_WorldMatrix, base_world_matrix, sizeof(base_world_matrix));

    R_MirrorChain = nullptr;
    R_MirrorInView = false;
    R_DrawingMirror = false;
}
