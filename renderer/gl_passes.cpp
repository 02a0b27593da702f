// The passes laid over world surfaces and script stages: caustics, geo-caustics, detail, the
// environment map, steam and grass.
#include "renderer/gl_warp.h"

#include "client/cl_tent.h"
#include "client/client.h"
#include "core/cvar.h"
#include "core/host_state.h"
#include "core/mathlib.h"
#include "models/model.h"
#include "particles/particles.h"
#include "platform/random.h"
#include "renderer/gl_autofx.h"
#include "renderer/gl_rmain.h"
#include "renderer/gl_rsurf.h"

#include <GL/gl.h>
#include <cmath>
#include <cstring>

namespace {

// Zeroed until R_SetPassTextures fills it; the ripple, detail and automatic grass passes take a
// zero member as "draw nothing".
PassTextures pass_textures{};

// Looks the variable up by name on each call, so a change shows at the next surface; the fallback
// covers a variable that is not registered.
float Setting(const char* name, float fallback)
{
    const Cvar* variable = Cvar_Lookup(name);
    return variable ? variable->value : fallback;
}

// The same texture environment and blend that GL_SetupState leaves. OpenGL state is global, so a
// pass that skipped this would tint or blend whatever is drawn next.
void RestingState()
{
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, 1);
}

// Without its texture a ripple pass would double the surface under it, so it draws nothing.
void Ripple(ModelSurface* surface, int texture, double phase)
{
    if (!texture) return;
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, 0.01f);
    // These factors add source × destination twice, so a texel of 0.5 leaves the surface as it
    // was, darker texels darken it and lighter ones brighten it. The alpha of 0.01 plays no part
    // in the colour.
    glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
    for (SurfacePolygon* p = surface->polys; p; p = p->next) {
        glBegin(GL_POLYGON);
        for (int i = 0; i < p->numverts; i++) {
            const float* v = R_PolygonVertex(p, i);
            // Each coordinate is displaced by a wave looked up from the other one, which bends the
            // pattern instead of sliding it. The factor is -1.5/64: 64 units of v[3] span one and
            // a half repeats.
            glTexCoord2f((v[3] + R_Turbulence(v[4] * 0.5 + phase)) * -0.0234375f,
                         (v[4] + R_Turbulence(v[3] * 0.5 + phase)) * -0.0234375f);
            glVertex3fv(v);
        }
        glEnd();
    }
    RestingState();
}

// Sends geometry and coordinates only; the caller binds the texture and sets the blend first.
void ScaledPass(ModelSurface* surface, float scale)
{
    for (SurfacePolygon* p = surface->polys; p; p = p->next) {
        glBegin(GL_POLYGON);
        for (int i = 0; i < p->numverts; i++) {
            const float* v = R_PolygonVertex(p, i);
            glTexCoord2f(v[3] * scale, v[4] * scale);
            glVertex3fv(v);
        }
        glEnd();
    }
}

// A number fixed for a grass model for the whole run, from its name.
double GrassNumber(const Model* model)
{
    unsigned sum = 0;
    // Unsigned arithmetic wraps on long names, and the cast gives the same sum whether char is
    // signed or not. "ab" sums to 97 × 31 + 98 = 3105, which yields 1.105; results lie in 1.0 to
    // 1.999.
    for (const char* c = model->name; *c; c++) sum = sum * 31 + static_cast<unsigned char>(*c);
    return 1.0 + (sum % 1000) / 1000.0;
}

void PlaceGrass(const float at[3], Model* model, double yaw, double placement)
{
    ClientEntity* entity = CL_AddTempEntity();
    // With no temporary entity to be had, this clump is left out.
    if (!entity) return;
    std::memcpy(entity->origin, at, sizeof(entity->origin));
    entity->model = model;
    entity->angles[0] = 0;
    entity->angles[1] = static_cast<float>(yaw);
    entity->angles[2] = 0;
    entity->frame = R_GrassFrame(placement, model->numframes, client_level.time);
}

}  // namespace

void R_SetPassTextures(const PassTextures& textures) { pass_textures = textures; }
const PassTextures& R_PassTextures() { return pass_textures; }

int R_GrassFrame(double placement, int frame_count, double client_time)
{
    if (frame_count <= 0) return 0;
    const double count = frame_count;
    // fmod keeps the sign of its input, so a negative placement is lifted into range: -3 with 10
    // frames becomes 7. At speed 10 and time 2 the frame is then 27 mod 10, again 7.
    double offset = std::fmod(placement, count);
    if (offset < 0) offset += count;
    double frame = std::fmod(std::trunc(r_grasspeed.value * client_time + offset), count);
    // Written as a negated test so that NaN, which fmod returns for an infinite input, also lands
    // here and becomes frame 0.
    if (!(frame >= 0)) frame = frame < 0 ? frame + count : 0;
    const int result = static_cast<int>(frame);
    return result < frame_count ? result : 0;
}

void R_DrawCausticsPass(ModelSurface* surface)
{
    if (surface) Ripple(surface, pass_textures.shiny, Host_RealTime * 0.5);
}

// The phase is constant, so this pattern stands still where the caustics pass moves with the
// host's clock.
void R_DrawGeoCausticsPass(ModelSurface* surface)
{
    if (surface) Ripple(surface, pass_textures.geocaustics, 5);
}

// Blends like the ripple passes but leaves the texture environment alone, so it relies on the
// caller's; only the blend is put back.
void R_DrawDetailPass(ModelSurface* surface)
{
    if (!surface || !pass_textures.detail) return;
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(pass_textures.detail));
    glColor4f(1, 1, 1, 1);
    glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
    // A server can stuff any scale: whole steps saturate at the int range, never past it.
    ScaledPass(surface, static_cast<float>(Math_FloatToInt(Setting("gl_detailscale", 1))));
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void R_DrawScriptDetailPass(ModelSurface* surface, int texture, int scale)
{
    if (!surface || !texture) return;
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    // GL_DECAL mixes the current colour with an RGBA texel by the texel's alpha, so the blue below
    // shows where the texel is transparent.
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glColor4f(0, 0, 1, 0.1f);
    glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
    ScaledPass(surface, static_cast<float>(scale));
    RestingState();
}

void R_DrawEnvMapPass(ModelSurface* surface)
{
    if (!surface || Setting("gl_envmap", 0) == 0) return;
    // The saved world matrix, not the model-view one: a brush entity's own placement on the
    // model-view does not move its reflection.
    const float* m = R_WorldMatrix;
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(pass_textures.shiny));
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Multiplies the surface by the texture, so the reflection can darken it but never brighten
    // it.
    glBlendFunc(GL_ZERO, GL_SRC_COLOR);
    for (SurfacePolygon* p = surface->polys; p; p = p->next) {
        glBegin(GL_POLYGON);
        for (int i = 0; i < p->numverts; i++) {
            const float* v = R_PolygonVertex(p, i);
            float eye[3];
            for (int k = 0; k < 3; k++) eye[k] = m[k] * v[0] + m[4 + k] * v[1] + m[8 + k] * v[2] + m[12 + k];
            const float length = std::sqrt(eye[0] * eye[0] + eye[1] * eye[1] + eye[2] * eye[2]);
            const float scale = length > 0 ? 1 / length : 0;
            // The x and y of the unit vector from the eye to the vertex serve as coordinates,
            // within -1..1. A vertex straight ahead gets (0, 0), and one at the eye gets it too
            // through the zero scale.
            glTexCoord2f(eye[0] * scale, eye[1] * scale);
            glVertex3fv(v);
        }
        glEnd();
    }
    RestingState();
}

void R_EmitSurfaceSteam(ModelSurface* surface)
{
    if (!surface) return;
    // For random numbers of 0..32,767 the test passes for 0..511, so each vertex puffs about once
    // in 64 calls.
    for (SurfacePolygon* p = surface->polys; p; p = p->next)
        for (int i = 0; i < p->numverts; i++)
            if (Platform_Random() * 128.0f / 32767.0f < 2) Particle_WhiteMistPuff(R_PolygonVertex(p, i));
}

void R_PlaceAutoGrass(ModelSurface* surface)
{
    Model* model = pass_textures.grass;
    if (!surface || !model || r_autograss.value == 0) return;
    if (!surface->texinfo || !surface->texinfo->texture || std::strncmp(surface->texinfo->texture->name, "grx_", 4) != 0)
        return;
    const double g = GrassNumber(model);
    for (SurfacePolygon* p = surface->polys; p; p = p->next) {
        for (int i = 0; i < p->numverts; i++) {
            const float* v = R_PolygonVertex(p, i);
            // The whole number depends on position and model name alone, so a vertex makes the
            // same choice, with the same yaw, every frame.
            const double d = std::trunc(v[0] + v[1] + v[2] + g);
            // A higher r_grassdensity gives less grass: above 1 no vertex passes, at -1 or below
            // all do.
            if (std::sin(d) < r_grassdensity.value) continue;
            const float at[3] = {v[0] + 1, v[1] + 1, v[2] + 1};
            PlaceGrass(at, model, std::sin(d) * 360, d);
        }
    }
}

void R_PlaceScriptGrass(ModelSurface* surface, Model* model, float density)
{
    if (!surface || !model || r_autograss.value == 0) return;
    const double g = GrassNumber(model);
    for (SurfacePolygon* p = surface->polys; p; p = p->next) {
        for (int i = 0; i < p->numverts; i++) {
            const float* v = R_PolygonVertex(p, i);
            // The model's number multiplies here, so two models on one surface pick different
            // vertices. With 1.5 and a coordinate sum of 10.7, a is 16.5 and its sine about -0.71:
            // skipped at density 0, placed at density -0.8.
            const double a = g * (std::trunc(v[0] + v[1] + v[2]) + 1);
            if (std::sin(a) < density) continue;
            const float at[3] = {v[0] + 1, v[1] + 1, v[2] + 2};
            PlaceGrass(at, model, std::sin(2 * a) * 360, a);
        }
    }
}
