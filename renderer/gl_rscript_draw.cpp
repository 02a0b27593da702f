// Drawing through texture scripts: 2D pictures (the console background) and world surfaces.
#include "renderer/gl_rscript.h"

#include "core/host_state.h"
#include "core/mathlib.h"
#include "models/model.h"
#include "renderer/gl_draw.h"
#include "renderer/gl_palette.h"
#include "renderer/gl_rmain.h"
#include "renderer/gl_rsurf.h"
#include "renderer/gl_warp.h"

#include <GL/gl.h>
#include <cmath>

namespace {

// A picture coordinate through one stage: scroll and turbulence move it, the scale multiplies.
float StageCoordinate(const TextureScript* stage, float c, float scroll)
{
    // With no stage the picture's own coordinate goes through untouched, which is how the
    // unscripted draw in RScript_DrawPicture works.
    if (!stage) return c;
    const double r = Host_RealTime;
    // Scroll is a speed per second of real time and is added before the scale. Coordinate 1 with
    // scroll 0.5 at time 4 and scale 2 gives (1 + 2) * 2 = 6.
    const double o = stage->scroll_flag ? scroll * r : 0.0;
    double w = 0.0;
    if (stage->turbulence_flag)
        w = std::sin(0.05 * stage->turbulence_frequency * (0.1 * c + r)) * std::sin(0.1 * c + r) /
            stage->turbulence_divisor;
    return static_cast<float>((c + w + o) * stage->texture_scale);
}

}  // namespace

// Draws one textured quad per stage, each over the one before. A slot of 0 or out of range draws
// the picture once with its own texture. Blending must already be enabled by the caller for a
// stage's alpha to show.
void RScript_DrawPicture(int x, int y, Picture* picture, int slot)
{
    if (!picture) return;
    // Modulate lets the colour set by glColor4f, and so a stage's alpha, reach the texels; under
    // GL_REPLACE it would be ignored.
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    int stage = slot > 0 && slot < MAX_SCRIPTS ? slot : 0;
    // Stage chains are cut when prepared; the bound here keeps a chain never prepared finite.
    for (int depth = 0; depth < MAX_SCRIPT_STAGES; depth++) {
        const TextureScript* s = stage ? &texture_scripts[stage] : nullptr;
        if (s && s->blend_value) glColor4f(1, 1, 1, s->alpha);
        int texture = picture->texnum;
        // The animation frame wins over the stage's main texture, and a stage with neither uses
        // the picture's own.
        if (s && s->animation_flag) texture = RScript_CurrentFrame(stage);
        else if (s && s->main_texture) texture = s->main_texture;
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
        const float ss = s ? s->scroll_s : 0, st = s ? s->scroll_t : 0;
        const float sl = StageCoordinate(s, picture->sl, ss), sh = StageCoordinate(s, picture->sh, ss);
        const float tl = StageCoordinate(s, picture->tl, st), th = StageCoordinate(s, picture->th, st);
        glBegin(GL_QUADS);
        glTexCoord2f(sl, tl);
        glVertex2f(static_cast<float>(x), static_cast<float>(y));
        glTexCoord2f(sh, tl);
        glVertex2f(static_cast<float>(x + picture->width), static_cast<float>(y));
        glTexCoord2f(sh, th);
        glVertex2f(static_cast<float>(x + picture->width), static_cast<float>(y + picture->height));
        glTexCoord2f(sl, th);
        glVertex2f(static_cast<float>(x), static_cast<float>(y + picture->height));
        glEnd();
        // The colour is put back at once so that a following stage without blend_value does not
        // inherit this alpha.
        if (s && s->blend_value) glColor4f(1, 1, 1, 1);
        stage = s ? s->stage_slot : 0;
        if (stage <= 0 || stage >= MAX_SCRIPTS) break;
    }
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

// Works only from its arguments, so the same vertex, stage and time give the same result. The
// lightmap coordinates in v[5] and v[6] are left to the caller.
ScriptVertex RScript_SurfaceVertex(const TextureScript& stage, const float v[7], double r)
{
    ScriptVertex out{};
    double s = v[3], t = v[4];
    if (stage.turbulence_flag) {
        const double f = 0.05 * stage.turbulence_frequency, q = stage.turbulence_divisor;
        // Each coordinate is also disturbed by the other one. Both lines read the original v[3]
        // and v[4], so the change to s does not leak into t.
        s = v[3] + std::sin(f * (0.1 * v[3] + r)) * std::sin(0.1 * v[4] + r) / q;
        t = v[4] + std::sin(f * (0.1 * v[4] + r)) * std::sin(0.1 * v[3] + r) / q;
    }
    // The offset grows with time: scroll_s 0.25 at r = 8 moves s by 2.
    if (stage.scroll_flag) {
        s += stage.scroll_s * r;
        t += stage.scroll_t * r;
    }
    out.s = static_cast<float>(s);
    out.t = static_cast<float>(t);
    out.position[0] = v[0];
    out.position[1] = v[1];
    out.position[2] = v[2];
    // The offset depends only on the unmoved position and the time, so polygons sharing a corner
    // and drawn with the same stage stay joined. Height does not change, and x and y each move by
    // at most the amplitude.
    if (stage.vertex_wave_flag) {
        const double a = stage.vertex_wave_amplitude;
        out.position[0] = static_cast<float>(v[0] + std::sin(0.1 * v[1] + r) * std::sin(0.1 * v[2] + r) * a);
        out.position[1] = static_cast<float>(v[1] + std::sin(0.1 * v[0] + r) * std::sin(0.1 * v[2] + r) * a);
    }
    return out;
}

// Each stage draws the whole polygon with its texture on unit 0 and the lightmap on unit 1, then
// runs the extra passes its flags ask for. Slot 0 draws nothing, so R_DrawSurfaceMultitexture
// calls this only for a texture with a script. It expects unit 0 to be active and leaves it so.
void RScript_DrawSurface(ModelSurface* surface)
{
    if (!surface || !surface->polys || !surface->texinfo || !surface->texinfo->texture) return;
    const BrushTexture* texture = R_TextureAnimation(surface->texinfo->texture);
    const double r = Host_RealTime;
    const SurfacePolygon* polygon = surface->polys;
    int stage = texture->rscript;
    // Stage chains are cut when prepared; the bound here keeps a chain never prepared finite.
    for (int depth = 0; depth < MAX_SCRIPT_STAGES && stage > 0 && stage < MAX_SCRIPTS; depth++) {
        TextureScript& s = texture_scripts[stage];
        // A stage without map_flag shows the texture the animation picked for the surface.
        int bound = texture->gl_texturenum;
        if (s.map_flag) bound = s.animation_flag ? RScript_CurrentFrame(stage) : s.main_texture;
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
        if (gl_envmap.value != 0) glDepthMask(GL_FALSE);
        GL_SelectTexture(GL_TextureUnit1);
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glEnable(GL_TEXTURE_2D);
        R_BindLightmapBlock(surface->lightmaptexturenum);
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glBegin(GL_POLYGON);
        for (int i = 0; i < polygon->numverts; i++) {
            const float* v = R_PolygonVertex(polygon, i);
            const ScriptVertex w = RScript_SurfaceVertex(s, v, r);
            GL_MultiTexCoord2f(GL_TextureUnit0, w.s, w.t);
            // The lightmap coordinates bypass the script, so light stays in place on the wall
            // while the texture moves.
            GL_MultiTexCoord2f(GL_TextureUnit1, v[5], v[6]);
            glVertex3fv(w.position);
        }
        glEnd();
        glDisable(GL_TEXTURE_2D);
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        // Unit 1 is switched off and unit 0 selected again before the extra passes and the next
        // stage's texture bind, which would otherwise act on the lightmap unit.
        GL_SelectTexture(GL_TextureUnit0);
        if (gl_envmap.value != 0) {
            glDepthMask(GL_TRUE);
            if (s.envmap_flag) R_DrawEnvMapPass(surface);
        }
        if (s.grass_flag) R_PlaceScriptGrass(surface, s.grass_model, s.grass_density);
        if (s.grass2_flag) R_PlaceScriptGrass(surface, s.grass2_model, s.grass2_density);
        if (s.caustics_flag) R_DrawCausticsPass(surface);
        if (s.detail_flag) R_DrawScriptDetailPass(surface, s.detail_texture, Math_FloatToInt(s.detail_scale));
        if (s.steam_flag) R_EmitSurfaceSteam(surface);
        stage = s.stage_slot;
    }
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}
