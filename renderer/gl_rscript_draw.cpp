// Drawing through texture scripts: 2D pictures (the console background) and world surfaces.
#include "renderer/gl_rscript.h"

#include "core/host_state.h"
#include "renderer/gl_draw.h"

#include <GL/gl.h>
#include <cmath>

namespace {

// A picture coordinate through one stage: scroll and turbulence move it, the scale multiplies.
float StageCoordinate(const TextureScript* stage, float c, float scroll)
{
    if (!stage) return c;
    const double r = Host_RealTime;
    const double o = stage->scroll_flag ? scroll * r : 0.0;
    double w = 0.0;
    if (stage->turbulence_flag)
        w = std::sin(0.05 * stage->turbulence_frequency * (0.1 * c + r)) * std::sin(0.1 * c + r) /
            stage->turbulence_divisor;
    return static_cast<float>((c + w + o) * stage->texture_scale);
}

}  // namespace

void RScript_DrawPicture(int x, int y, Picture* picture, int slot)
{
    if (!picture) return;
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    int stage = slot > 0 && slot < MAX_SCRIPTS ? slot : 0;
    // Stage chains are cut when prepared; the bound here keeps a chain never prepared finite.
    for (int depth = 0; depth < MAX_SCRIPT_STAGES; depth++) {
        const TextureScript* s = stage ? &texture_scripts[stage] : nullptr;
        if (s && s->blend_value) glColor4f(1, 1, 1, s->alpha);
        int texture = picture->texnum;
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
        if (s && s->blend_value) glColor4f(1, 1, 1, 1);
        stage = s ? s->stage_slot : 0;
        if (stage <= 0 || stage >= MAX_SCRIPTS) break;
    }
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

// not built yet: needs the world surfaces' polygons and lightmap blocks.
void RScript_DrawSurface(ModelSurface*) {}
