// Drawing the main particle system: camera-facing quads, stretched quads and lines, one pass for
// the particles in open air and one for the others.
#include "core/console.h"
#include "core/cvar.h"
#include "core/mathlib.h"
#include "particles/p_local.h"
#include "renderer/gl_corona.h"
#include "renderer/gl_rmain.h"

#include <GL/gl.h>

#include <cmath>

using namespace particle_detail;

namespace {

// Draws a quad from org2 to org that turns about its own length to face the viewer.
void StretchedQuad(const Particle* p)
{
    float d[3], e[3], c[3];
    for (int i = 0; i < 3; ++i) {
        d[i] = p->org[i] - p->org2[i];
        e[i] = R_ViewOrigin[i] - p->org2[i];
    }
    Math_NormalizeVector(d);
    // The cross product is perpendicular both to the run and to the line from org2 to the eye,
    // which gives the quad its width direction. Scaled by size it is half the width.
    Math_CrossProduct(d, e, c);
    Math_NormalizeVector(c);
    for (float& v : c) v *= p->size;
    glBegin(GL_QUADS);
    glTexCoord2f(0, 1);
    glVertex3f(p->org[0] + c[0], p->org[1] + c[1], p->org[2] + c[2]);
    glTexCoord2f(0, 0);
    glVertex3f(p->org2[0] + c[0], p->org2[1] + c[1], p->org2[2] + c[2]);
    glTexCoord2f(1, 0);
    glVertex3f(p->org2[0] - c[0], p->org2[1] - c[1], p->org2[2] - c[2]);
    glTexCoord2f(1, 1);
    glVertex3f(p->org[0] - c[0], p->org[1] - c[1], p->org[2] - c[2]);
    glEnd();
}

}  // namespace

void Particle_Draw(int pass)
{
    // Besides saving work, this protects the read of the first particle's texture below.
    if (!Particle_Active) return;

    float up[3], right[3], c1[3], c2[3], c3[3], c4[3];
    for (int i = 0; i < 3; ++i) {
        up[i] = 0.75f * R_ViewUp[i];
        right[i] = 0.75f * R_ViewRight[i];
        c1[i] = up[i] + right[i];
        c2[i] = right[i] - up[i];
        c3[i] = -(up[i] + right[i]);
        c4[i] = up[i] - right[i];
    }

    const bool fog = Cvar_GetValue("gl_fogenable") != 0;
    const float limiter = Cvar_GetValue("gl_particle_limiter");
    if (fog) glDisable(GL_FOG);
    // The bound texture is remembered so that runs of particles with the same texture cost one
    // bind.
    int bound = Particle_Active->texnum;
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Depth writes are off so that translucent particles do not hide those drawn after them.
    glDepthMask(GL_FALSE);

    for (const Particle* p = Particle_Active; p; p = p->next) {
        if (p->texnum != bound) {
            bound = p->texnum;
            glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
        }
        glBlendFunc(GL_SRC_ALPHA, p->additive == 1 ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
        // Pass 0 keeps the particles in open air; any other pass keeps the rest.
        if ((pass == 0) != (p->contents == CONTENTS_EMPTY)) continue;

        if (limiter != 0 && p->style != 4) {
            // Too close for its size, or too small on screen to matter.
            if (!(p->size > 0)) continue;
            float offset[3];
            for (int i = 0; i < 3; ++i) offset[i] = p->org[i] - R_ViewOrigin[i];
            // Distance measured in particle sizes: size 2 at distance 100 gives 50, drawn while
            // the limiter is 50 or less; at distance 1300 it gives 650 and is skipped. A limiter
            // of 0 turns off both limits.
            const float k = std::sqrt(Math_DotProduct(offset, offset)) / p->size;
            if (k < limiter || k > 600) continue;
        }

        // The alpha byte wraps as the record's own value would: 300 draws as 44.
        const float a = std::trunc(p->alpha);
        // The range test comes before the cast because converting a float that does not fit an int
        // is undefined; such values draw with alpha 0.
        const int alpha_byte = std::isfinite(a) && std::fabs(a) < 2.0e9f ? static_cast<int>(a) & 255 : 0;
        glColor4ub(p->color[0], p->color[1], p->color[2], static_cast<GLubyte>(alpha_byte));

        switch (p->style) {
        case 0:
            glPushMatrix();
            glTranslatef(p->org[0], p->org[1], p->org[2]);
            // The corners are already in world space, so the three scales stretch the quad along
            // the world's axes, not the screen's.
            glScalef(p->size * p->scale[0], p->size * p->scale[1], p->size * p->scale[2]);
            glBegin(GL_QUADS);
            glTexCoord2f(0, 1);
            glVertex3fv(c1);
            glTexCoord2f(0, 0);
            glVertex3fv(c2);
            glTexCoord2f(1, 0);
            glVertex3fv(c3);
            glTexCoord2f(1, 1);
            glVertex3fv(c4);
            glEnd();
            glPopMatrix();
            break;
        case 2:
        case 3:
            // About 4 percent of draws add a corona, which makes the glow flicker.
            if (R15() < 1311) {
                const int r = R15();
                // One draw scales both values: 16384 with a glowsize of 200 gives 100 and 50. The
                // wide type keeps the product from overflowing.
                Corona_AddWhite(p->org, static_cast<int>(static_cast<long long>(r) * p->glowsize / 32767), 0,
                                r * 100 / 32767);
            }
            StretchedQuad(p);
            break;
        case 1: StretchedQuad(p); break;
        case 4:
            // Lines are untextured and opaque: the colour below replaces the alpha set earlier.
            glDisable(GL_TEXTURE_2D);
            glBegin(GL_LINES);
            glColor4f(p->color[0] / 255.0f, p->color[1] / 255.0f, p->color[2] / 255.0f, 1);
            glVertex3fv(p->org);
            glVertex3fv(p->org2);
            glEnd();
            glEnable(GL_TEXTURE_2D);
            break;
        default: Console_Printf("Unknow haze particle\n"); break;
        }
    }

    // Sets fixed values, not the ones found on entry; the last texture stays bound.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glDepthMask(GL_TRUE);
    glColor4f(1, 1, 1, 1);
    if (fog) glEnable(GL_FOG);
}
