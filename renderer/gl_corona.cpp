/*
 * Draws additive glows that face the viewer, in two independent ways. Coronas are queued in a
 * fixed array of slots by the add functions; the drain then walks the slots, releases those that
 * are not persistent, tests visibility and hands each survivor to the drawing function. Glow halos
 * skip the queue and are drawn straight from an entity and its model. Both use the current view
 * vectors, so these must be set first, and both put back the blending, colour and fog state they
 * change.
 */
#include "renderer/gl_corona.h"

#include "client/chase.h"
#include "client/client.h"
#include "core/cvar.h"
#include "models/model.h"
#include "particles/particles.h"
#include "renderer/gl_rmain.h"

#include <GL/gl.h>
#include <cmath>
#include <cstring>

Corona coronas[MAX_CORONAS];

namespace {

// The renderer's start-up registers these; until it has, their defaults hold.
float Setting(const char* name, float fallback)
{
    const Cvar* variable = Cvar_Lookup(name);
    return variable ? variable->value : fallback;
}

// Keeps the low eight bits without clamping: 255 stays 255, but 256 becomes 0.
uint8_t Byte(int value) { return static_cast<uint8_t>(value); }

float ClientTrace(const float from[3], const float to[3])
{
    Vec3 start = {from[0], from[1], from[2]}, end = {to[0], to[1], to[2]}, endpos, normal;
    return Chase_TraceLine(start, end, endpos, normal);
}

// Fog would blend its own colour into an additive glow, tinting even the parts meant to add
// nothing. Each call is paired with FogBack, which tests the same setting so that fog the user
// turned off stays off.
void FogOff()
{
    if (Setting("gl_fogenable", 0) != 0) glDisable(GL_FOG);
}
void FogBack()
{
    if (Setting("gl_fogenable", 0) != 0) glEnable(GL_FOG);
}

}  // namespace

void Corona_ClearAll() { std::memset(coronas, 0, sizeof(coronas)); }

int Corona_FindFreeSlot()
{
    // Slot 0 is left out because 0 is the answer for a full table.
    for (int slot = MAX_CORONAS - 1; slot > 0; slot--)
        if (!coronas[slot].inuse) return slot;
    return 0;
}

void Corona_AddTextured(const float origin[3], int size, int kind, int alpha, int red, int green, int blue,
                        int texture)
{
    const int slot = Corona_FindFreeSlot();
    if (!slot) return;
    Corona& c = coronas[slot];
    c.inuse = 1;
    std::memcpy(c.origin, origin, sizeof(c.origin));
    c.size = size;
    c.kind = kind;
    c.alpha = alpha;
    c.red = Byte(red);
    c.green = Byte(green);
    c.blue = Byte(blue);
    c.texture = texture;
}

void Corona_Add(const float origin[3], int size, int kind, int alpha, int red, int green, int blue)
{
    Corona_AddTextured(origin, size, kind, alpha, red, green, blue, Particle_Tex.fglow);
}

void Corona_AddWhite(const float origin[3], int size, int kind, int alpha)
{
    Corona_Add(origin, size, kind, alpha, 255, 255, 255);
}

void Corona_Drain(CoronaTrace trace, CoronaSink draw)
{
    for (int slot = 1; slot < MAX_CORONAS; slot++) {
        Corona& c = coronas[slot];
        if (!c.inuse) continue;
        // Released before the visibility test, so a hidden corona is dropped too and must be added
        // again to show later. Only the flag is cleared; the other fields are still intact for the
        // drawing below.
        if (c.kind != 1) c.inuse = 0;
        // Kind 2 skips the trace altogether. The others, 666 included, need a completely open line
        // from the eye, a fraction of exactly 1.
        if (c.kind == 2 || trace(R_ViewOrigin, c.origin) == 1.0f) draw(c);
    }
}

void Corona_DrawAll()
{
    if (Setting("r_drawflares", 1) == 0) return;
    Corona_Drain(ClientTrace, Corona_DrawOne);
}

void Corona_DrawOne(const Corona& c)
{
    // Two neighbouring corners of a square in the view plane; the other two are their negatives.
    // With unit view vectors the side is 1.5 times the size: size 20 gives 30 units.
    float a[3], b[3];
    for (int i = 0; i < 3; i++) {
        a[i] = (R_ViewRight[i] + R_ViewUp[i]) * 0.75f;
        b[i] = (R_ViewRight[i] - R_ViewUp[i]) * 0.75f;
    }
    FogOff();
    glEnable(GL_DITHER);
    const bool depth_off = c.kind != 666;
    if (depth_off) glDisable(GL_DEPTH_TEST);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(c.texture));
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glColor4ub(c.red, c.green, c.blue, static_cast<GLubyte>(c.alpha & 0xff));
    glPushMatrix();
    glTranslatef(c.origin[0], c.origin[1], c.origin[2]);
    glScalef(static_cast<float>(c.size), static_cast<float>(c.size), static_cast<float>(c.size));
    glBegin(GL_QUADS);
    glTexCoord2f(0, 1);
    glVertex3fv(a);
    glTexCoord2f(0, 0);
    glVertex3fv(b);
    glTexCoord2f(1, 0);
    glVertex3f(-a[0], -a[1], -a[2]);
    glTexCoord2f(1, 1);
    glVertex3f(-b[0], -b[1], -b[2]);
    glEnd();
    glPopMatrix();
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4f(1, 1, 1, 1);
    if (depth_off) glEnable(GL_DEPTH_TEST);
    FogBack();
}

void Corona_DrawGlowHalo(const ClientEntity* entity)
{
    if (!entity || !entity->model) return;
    const Model* model = entity->model;
    const float radius = model->glow_size;
    FogOff();
    float delta[3];
    for (int i = 0; i < 3; i++) delta[i] = entity->origin[i] - R_ViewOrigin[i];
    const float d = std::sqrt(delta[0] * delta[0] + delta[1] * delta[1] + delta[2] * delta[2]);
    // At or inside the radius nothing is drawn: the fan's centre is pulled that far towards the
    // viewer and would reach or pass the eye.
    if (d > radius) {
        // Steps of 22.5 degrees round the circle. The 17th entry repeats the first, which closes
        // the fan.
        static const float cosines[17] = {1.0f,  0.92388f,   0.707105f,  0.38268f,  0.0f,      -0.38268f,
                                          -0.707105f, -0.92388f, -1.0f,      -0.92388f, -0.707105f, -0.38268f,
                                          0.0f,  0.38268f,   0.707105f,  0.92388f,  1.0f};
        static const float sines[17] = {0.0f,  0.38268f,   0.707105f,  0.92388f,  1.0f,      0.92388f,
                                        0.707105f, 0.38268f, 0.0f,       -0.38268f, -0.707105f, -0.92388f,
                                        -1.0f, -0.92388f,  -0.707105f, -0.38268f, 0.0f};
        glDepthMask(GL_FALSE);
        glDisable(GL_TEXTURE_2D);
        glBlendFunc(GL_ONE, GL_ONE);
        glBegin(GL_TRIANGLE_FAN);
        float centre[3] = {entity->origin[0], entity->origin[1], entity->origin[2]};
        if (model->effect_kind == 15) {
            centre[2] += 4;
            // Simplifies to d / 1024 * 0.75, so the glow brightens with distance: at 512 units g
            // is 0.375 and the colour is 0.375, 0.2625, 0.15.
            const float g = (1 - (1024 - d) / 1024) * 0.75f;
            glColor3f(g, g * 0.7f, g * 0.4f);
        } else {
            glColor3fv(model->glow_color);
        }
        glVertex3f(centre[0] - R_ViewForward[0] * radius, centre[1] - R_ViewForward[1] * radius,
                   centre[2] - R_ViewForward[2] * radius);
        // A black rim adds nothing under GL_ONE, GL_ONE blending, so the colour fades smoothly
        // from the centre to no visible edge.
        glColor3f(0, 0, 0);
        for (int i = 16; i >= 0; i--) {
            float v[3];
            for (int k = 0; k < 3; k++)
                v[k] = entity->origin[k] + radius * (R_ViewRight[k] * cosines[i] + R_ViewUp[k] * sines[i]);
            glVertex3fv(v);
        }
        glEnd();
        glColor4f(1, 1, 1, 1);
        glEnable(GL_TEXTURE_2D);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_TRUE);
    }
    FogBack();
}
