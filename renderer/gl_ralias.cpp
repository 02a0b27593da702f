/*
 * Draws animated models, and their shadows, by blending two stored poses vertex by vertex. The
 * drawing functions for both model formats first advance the entity's lerp state, which names the
 * two poses, and then walk a command list of runs: a positive count is a triangle strip, a
 * negative one a fan, and zero ends the list. Shades come from a table of 16 yaw rows, picked by
 * the shared R_AliasShading and multiplied by R_SampledLight, so both must be set for the entity
 * before it is drawn. GL_DrawBlendedShadow reads the lerp state without advancing it, so it
 * belongs after GL_DrawAliasBlendedFrame; the B2 path draws its own shadow.
 */
#include "renderer/gl_ralias.h"

#include "client/chase.h"
#include "client/client.h"
#include "core/host_state.h"
#include "core/mathlib.h"
#include "models/alias.h"
#include "models/anorms.h"
#include "models/model.h"
#include "platform/random.h"
#include "renderer/gl_rlight.h"
#include "renderer/gl_rmain.h"

#include <GL/gl.h>

#include <array>
#include <cmath>
#include <cstring>

// Read for every lit vertex and not written by the drawing functions. It has to hold the result of
// R_ShadingForYaw for the entity at hand, or the previous model's facing shades this one.
AliasShading R_AliasShading = {0, 0, 0};

namespace {

// Each row sees a light fixed in the world, from above and ahead at yaw 0, turned into the space
// of a model whose yaw is that row's step: shade = 1.35 + 0.64 (n . L), inside 0.70 .. 1.99. The
// first six values of row 0 are the ones the family's models were authored against.
using ShadeTable = std::array<std::array<float, SHADEDOT_COLUMNS>, SHADEDOT_ROWS>;

ShadeTable BuildShadeTable()
{
    ShadeTable table{};
    const float authored[6] = {1.23f, 1.30f, 1.47f, 1.35f, 1.56f, 1.71f};
    for (int row = 0; row < SHADEDOT_ROWS; ++row) {
        // The yaw is negated because turning the model one way turns the light the other way in
        // the model's own space: row 4, a model at 90 degrees, sees the light at -90.
        const double yaw = -row * 22.5 * M_PI / 180;
        const double light[3] = {std::cos(yaw) * M_SQRT1_2, std::sin(yaw) * M_SQRT1_2, M_SQRT1_2};
        for (int n = 0; n < SHADEDOT_COLUMNS; ++n) {
            double shade = 1.0;
            // Columns past the last normal keep 1.0, so any index masked to 0..255 reads a defined
            // shade.
            if (n < NUM_VERTEX_NORMALS) {
                const float* normal = Mod_VertexNormal(n);
                // A normal pointing straight up gives 1.35 + 0.64 × 0.7071, stored as 1.80 in
                // every row.
                shade = 1.35 + 0.64 * (normal[0] * light[0] + normal[1] * light[1] + normal[2] * light[2]);
            }
            if (shade < 0.70) shade = 0.70;
            if (shade > 1.99) shade = 1.99;
            table[row][n] = static_cast<float>(std::round(shade * 100) / 100);
        }
    }
    // Must follow the loop, which has filled these six entries with computed shades.
    for (int n = 0; n < 6; ++n) table[0][n] = authored[n];
    return table;
}

const ShadeTable& Shades()
{
    // Built on the first call, not during static initialisation, so it does not depend on the
    // order in which other globals are set up.
    static const ShadeTable table = BuildShadeTable();
    return table;
}

}  // namespace

// The masks wrap instead of failing: row 16 reads row 0 and row -1 reads row 15.
float R_ShadeDot(int row, int normal) { return Shades()[row & 15][normal & 255]; }

AliasShading R_ShadingForYaw(float yaw)
{
    // Whole turns change no row; keeping the yaw small keeps the conversion defined.
    const double y = std::fmod(static_cast<double>(yaw), 360.0) * 16 / 360;
    // Yaw 30 is 1.333 steps: row 2, next row 1, fraction 0.667, so the nearer row 1 gets two
    // thirds of the weight. On a whole step both rows are the same and the fraction is 0. Yaw -10
    // lies between rows 0 and 15, the mask wrapping -1.
    const double up = std::ceil(y), down = std::floor(y);
    AliasShading shading;
    shading.row = Math_FloatToInt(up) & 15;
    shading.next_row = Math_FloatToInt(down) & 15;
    // The self-comparison fails for NaN alone, which would otherwise spread through the shade into
    // every colour.
    shading.fraction = y == y ? static_cast<float>(up - y) : 0.0f;
    return shading;
}

// Interpolates twice: between the two poses' normals within each yaw row, then between the two
// rows, so shading changes smoothly with both animation and turning.
float R_AliasVertexShade(int previous, int current, float blend)
{
    const auto& rows = Shades();
    const auto& row = rows[R_AliasShading.row & 15];
    const auto& next = rows[R_AliasShading.next_row & 15];
    const float here = row[previous & 255] + blend * (row[current & 255] - row[previous & 255]);
    const float there = next[previous & 255] + blend * (next[current & 255] - next[previous & 255]);
    return here + R_AliasShading.fraction * (there - here);
}

// Vertices go out in the pose's unscaled coordinates, so the header's scale and origin must
// already be on the model-view matrix. The caller also chooses the texture environment; only the
// current colour is reset at the end.
void GL_DrawAliasBlendedFrame(int frame, const AliasHeader* header, ClientEntity* entity)
{
    float alpha = entity->alpha;
    // A new alpha of 0 to 0.99 on each draw makes the whole model flicker.
    if (entity->effect_type == 25) alpha = static_cast<float>(Platform_Random() % 100) * 0.01f;

    float interval = 0.1f;
    const int pose = R_AliasPoseForFrame(header, frame, client_level.time, &interval);
    // Updates the entity's lerp state as well as returning the fraction, so it has to run before
    // the two poses are read below.
    const float blend = R_AliasBlendPose(&entity->alias_lerp, entity->model, pose, interval, Host_RealTime,
                                         slowmo.value, client_level.paused != 0);
    // The state keeps the model it belongs to, so both poses are this model's; a header that
    // changed under the same model (a reload) still never indexes past its poses.
    AliasLerpState& lerp = entity->alias_lerp;
    if (lerp.previouspose < 0 || lerp.previouspose >= header->numposes) lerp.previouspose = pose;
    if (lerp.currentpose < 0 || lerp.currentpose >= header->numposes) lerp.currentpose = pose;
    const TriVertex* previous = Alias_Poses(header) + static_cast<long>(lerp.previouspose) * header->poseverts;
    const TriVertex* current = Alias_Poses(header) + static_cast<long>(lerp.currentpose) * header->poseverts;

    const bool fullbright = entity->model && entity->model->fullbright;
    const bool jitter = entity->effect_type == 26;
    const int* command = Alias_Commands(header);
    // Poses store their vertices in command order, so both pointers step once per vertex through
    // the whole list and no index is needed. Each vertex takes two words, its texture coordinates.
    for (int count = *command++; count != 0; count = *command++) {
        int remaining = count < 0 ? -count : count;
        glBegin(count < 0 ? GL_TRIANGLE_FAN : GL_TRIANGLE_STRIP);
        for (; remaining > 0; --remaining, ++previous, ++current, command += 2) {
            if (fullbright) {
                glColor4f(1, 1, 1, alpha);
            } else {
                const float shade = R_AliasVertexShade(previous->lightnormalindex, current->lightnormalindex, blend);
                glColor4f(shade * R_SampledLight[0], shade * R_SampledLight[1], shade * R_SampledLight[2],
                          jitter && blend > 0 ? 0.2f : alpha);
            }
            float s, t;
            // The list holds float bits in int slots; memcpy reads them without breaking the
            // aliasing rules.
            std::memcpy(&s, command, 4);
            std::memcpy(&t, command + 1, 4);
            glTexCoord2f(s, t);
            float position[3];
            for (int i = 0; i < 3; ++i) {
                const float from = previous->v[i], to = current->v[i];
                // The jitter adds 0 or 1 by vertex parity and takes off 0, 1 or 2 at random per
                // axis, so the step runs from blend - 2 to blend + 1 and overshoots both poses.
                // Coordinates equal in both poses stay put.
                const float step = jitter ? blend + static_cast<float>(remaining % 2) - static_cast<float>(Platform_Random() % 3)
                                          : blend;
                position[i] = from + step * (to - from);
            }
            glVertex3fv(position);
        }
        glEnd();
    }
    glColor4f(1, 1, 1, 1);
}

// Applies the header's scale itself, so the model-view matrix must not carry it, unlike for
// GL_DrawAliasBlendedFrame. Colour, blending and texturing are the caller's to set.
void GL_DrawBlendedShadow(const AliasHeader* header, int pose1, int pose2, ClientEntity* entity)
{
    if (pose1 < 0 || pose1 >= header->numposes) pose1 = 0;
    if (pose2 < 0 || pose2 >= header->numposes) pose2 = 0;
    const AliasLerpState& lerp = entity->alias_lerp;
    // An interval of 0 counts as a finished blend and shows pose2 alone, which also avoids the
    // division.
    float blend = lerp.frameinterval > 0 ? static_cast<float>((Host_RealTime - lerp.framestarttime) / lerp.frameinterval)
                                         : 1.0f;
    if (blend > 1) blend = 1;
    float ground[3], normal[3];
    const float below[3] = {entity->origin[0], entity->origin[1], entity->origin[2] - 4096};
    Chase_WorldTrace(entity->origin, below, ground, normal);
    const double yaw = entity->angles[1] * M_PI / 180;
    const float sy = static_cast<float>(std::sin(yaw)), cy = static_cast<float>(std::cos(yaw));
    // The ground's height relative to the entity's origin, raised a little on slopes. An origin at
    // 100 over flat ground at 76 gives -24; a normal with z 0.9 adds 2.
    const float lift = -(entity->origin[2] - ground[2]) + (1 - normal[2]) * 20;

    const TriVertex* from = Alias_Poses(header) + static_cast<long>(pose1) * header->poseverts;
    const TriVertex* to = Alias_Poses(header) + static_cast<long>(pose2) * header->poseverts;
    const int* command = Alias_Commands(header);
    for (int count = *command++; count != 0; count = *command++) {
        int remaining = count < 0 ? -count : count;
        // Skips the run's texture coordinates in one go, since a shadow uses none; the pose
        // pointers still advance vertex by vertex.
        command += 2 * remaining;
        glBegin(count < 0 ? GL_TRIANGLE_FAN : GL_TRIANGLE_STRIP);
        for (; remaining > 0; --remaining, ++from, ++to) {
            float p[3];
            for (int i = 0; i < 3; ++i)
                p[i] = (from->v[i] + blend * (to->v[i] - from->v[i])) * header->scale[i] + header->scale_origin[i];
            // Flattened onto the ground plane, tilted with it.
            p[2] = lift + (sy * normal[0] * p[1] - normal[0] * cy * p[0] - p[0] * sy * normal[1] - p[1] * cy * normal[1]);
            glVertex3fv(p);
        }
        glEnd();
    }
}

void R_SetupB2AliasFrame(int frame, const B2AliasHeader* header, ClientEntity* entity)
{
    // The frame is passed by address, and the value left in it selects the target frame below.
    const float blend = R_B2AliasFrameBlend(&entity->b2_lerp, entity->model, header->num_frames, &frame, client_level.time);
    const B2LerpState& lerp = entity->b2_lerp;
    // A previous frame outside the header's range is replaced by the target frame, so the blend
    // then shows a still pose.
    const int previous_frame = lerp.previousframe >= 0 && lerp.previousframe < header->num_frames ? lerp.previousframe : frame;
    const B2Frame* from = B2_Frame(header, previous_frame);
    const B2Frame* to = B2_Frame(header, frame);
    const TriVertex* from_verts = B2_FrameVerts(from);
    const TriVertex* to_verts = B2_FrameVerts(to);
    const bool fullbright = entity->model && entity->model->fullbright;
    const float alpha = entity->alpha;

    // Each frame has its own scale and translation, so both vertices are brought to model units
    // before they are mixed; mixing the stored numbers would distort the shape.
    auto position = [&](int vertex, float* out) {
        for (int i = 0; i < 3; ++i)
            out[i] = (1 - blend) * (from_verts[vertex].v[i] * from->scale[i] + from->translate[i]) +
                     blend * (to_verts[vertex].v[i] * to->scale[i] + to->translate[i]);
    };
    // The loader checked every run against the list and every vertex number against the count.
    auto runs = [&](auto&& per_vertex) {
        const int* command = reinterpret_cast<const int*>(B2_At(header, header->ofs_glcmds));
        for (int count = *command++; count != 0; count = *command++) {
            int remaining = count < 0 ? -count : count;
            glBegin(count < 0 ? GL_TRIANGLE_FAN : GL_TRIANGLE_STRIP);
            for (; remaining > 0; --remaining, command += 3) per_vertex(command);
            glEnd();
        }
    };

    // Modulation is what lets the vertex shade reach the texture; under GL_REPLACE, restored after
    // the runs, the vertex colour would be ignored.
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    runs([&](const int* vertex_command) {
        const int vertex = vertex_command[2];
        if (fullbright) {
            glColor4f(1, 1, 1, alpha);
        } else {
            const float shade = R_AliasVertexShade(from_verts[vertex].lightnormalindex,
                                                   to_verts[vertex].lightnormalindex, blend) *
                                r_ambient2.value;
            glColor4f(shade * R_SampledLight[0], shade * R_SampledLight[1], shade * R_SampledLight[2], alpha);
        }
        float s, t;
        std::memcpy(&s, vertex_command, 4);
        std::memcpy(&t, vertex_command + 1, 4);
        glTexCoord2f(s, t);
        float p[3];
        position(vertex, p);
        glVertex3fv(p);
    });
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    // What is drawn next may take the current colour (a brush entity's fullbright layer): it is
    // white again, not this model's last vertex, also when no shadow follows.
    glColor4f(1, 1, 1, 1);

    if (r_shadows.value == 0 || (entity->model && entity->model->noshadow)) return;
    float ground[3], normal[3];
    const float below[3] = {entity->origin[0], entity->origin[1], entity->origin[2] - 4096};
    Chase_WorldTrace(entity->origin, below, ground, normal);
    const float min_z = entity->model ? entity->model->mins[2] : 0;
    glDisable(GL_TEXTURE_2D);
    glDepthMask(GL_FALSE);
    // The shadow loses 1/20 of opacity per unit between the model's lowest point and the ground:
    // at alpha 1 and 10 units up it is 0.5, and from 20 units OpenGL clamps it to nothing.
    glColor4f(0, 0, 0, alpha - (entity->origin[2] + min_z - ground[2]) / 20);
    const float pitch = entity->angles[0], roll = entity->angles[2];
    runs([&](const int* vertex_command) {
        float p[3];
        position(vertex_command[2], p);
        // The model's height is replaced by a plane one unit above R_LightSpot, which must
        // therefore belong to this entity; the traced ground above feeds only the fade. The plane
        // tilts with the angles: pitch 10 lowers a vertex at x = 5 by 1 unit.
        p[2] = 1 - (entity->origin[2] - R_LightSpot[2]) - p[0] * pitch * 0.02f - p[1] * roll * 0.02f;
        glVertex3fv(p);
    });
    // Depth writes were off so the shadow would not hide what is drawn later; left off, they would
    // break depth sorting for everything that follows.
    glDepthMask(GL_TRUE);
    glEnable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
}
