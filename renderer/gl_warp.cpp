#include "renderer/gl_warp.h"

#include "client/cl_tent.h"
#include "core/cvar.h"
#include "core/host_state.h"
#include "core/mathlib.h"
#include "core/sys.h"
#include "core/zone.h"
#include "models/model.h"
#include "particles/particles.h"
#include "platform/random.h"
#include "renderer/gl_autofx.h"
#include "renderer/gl_rsurf.h"

#include <GL/gl.h>
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using Point = std::array<float, 3>;

int hell_effect_count = 0;

// Cuts left for the face being split. A face from a damaged map can span more units than a
// float can cut finely (1e29 across): past this many pieces the rest are kept whole, so loading
// it ends in the time a large real face takes.
constexpr int kMaxPiecesPerFace = 16384;
int cuts_left = 0;

float Setting(const char* name, float fallback)
{
    const Cvar* variable = Cvar_Lookup(name);
    return variable ? variable->value : fallback;
}

void AddPolygon(ModelSurface* surface, const std::vector<Point>& points)
{
    const int n = static_cast<int>(points.size());
    const int size = static_cast<int>(sizeof(SurfacePolygon)) +
                     (n > 4 ? (n - 4) * SURFACE_POLYGON_VERTEX_SIZE * static_cast<int>(sizeof(float)) : 0);
    auto* poly = static_cast<SurfacePolygon*>(Hunk_AllocName(size, "warppoly"));
    poly->next = surface->polys;
    poly->flags = surface->flags;
    poly->numverts = n;
    surface->polys = poly;
    const float* s_axis = surface->texinfo->vecs[0];
    const float* t_axis = surface->texinfo->vecs[1];
    for (int i = 0; i < n; i++) {
        float* v = R_PolygonVertex(poly, i);
        v[0] = points[i][0];
        v[1] = points[i][1];
        v[2] = points[i][2];
        v[3] = points[i][0] * s_axis[0] + points[i][1] * s_axis[1] + points[i][2] * s_axis[2];
        v[4] = points[i][0] * t_axis[0] + points[i][1] * t_axis[1] + points[i][2] * t_axis[2];
        v[5] = v[6] = 0;
    }
}

// The lists grow as they must: a crafted face that is not convex can give a piece more
// vertices than the face had.
void Subdivide(ModelSurface* surface, const std::vector<Point>& points, float size)
{
    // A piece with fewer than three corners has no area to draw (and would split for ever).
    if (points.size() < 3) return;
    // Bounds from the corners themselves: a face wholly beyond 9,999 units kept a starting
    // bound of 9,999 as its own and was cut at the same place for ever.
    float mins[3] = {points[0][0], points[0][1], points[0][2]}, maxs[3] = {mins[0], mins[1], mins[2]};
    for (const Point& p : points) {
        for (int k = 0; k < 3; k++) {
            if (p[k] < mins[k]) mins[k] = p[k];
            if (p[k] > maxs[k]) maxs[k] = p[k];
        }
    }
    for (int axis = 0; size > 0 && cuts_left > 0 && axis < 3; axis++) {
        const float m = size * std::floor(((mins[axis] + maxs[axis]) / 2) / size + 0.5f);
        if (maxs[axis] - m < 8 || m - mins[axis] < 8) continue;
        const size_t n = points.size();
        std::vector<float> d(n + 1);
        for (size_t j = 0; j < n; j++) d[j] = points[j][axis] - m;
        d[n] = d[0];
        std::vector<Point> front, back;
        for (size_t j = 0; j < n; j++) {
            const Point& v = points[j];
            const Point& w = points[(j + 1) % n];
            if (d[j] >= 0) front.push_back(v);
            if (d[j] <= 0) back.push_back(v);
            if (d[j] == 0 || d[j + 1] == 0) continue;
            if ((d[j] > 0) == (d[j + 1] > 0)) continue;
            const float frac = d[j] / (d[j] - d[j + 1]);
            Point cross;
            for (int k = 0; k < 3; k++) cross[k] = v[k] + frac * (w[k] - v[k]);
            front.push_back(cross);
            back.push_back(cross);
        }
        // Far from the origin a float cannot tell the cut from the corners: a piece that spans
        // what its parent spanned would be cut again the same way for ever, so the parent stays whole.
        const auto spans_parent = [&](const std::vector<Point>& piece) {
            float low = piece.empty() ? 0 : piece[0][axis], high = low;
            for (const Point& p : piece) {
                low = std::min(low, p[axis]);
                high = std::max(high, p[axis]);
            }
            return !piece.empty() && low == mins[axis] && high == maxs[axis];
        };
        if (spans_parent(front) || spans_parent(back)) break;
        --cuts_left;
        Subdivide(surface, front, size);
        Subdivide(surface, back, size);
        return;
    }
    AddPolygon(surface, points);
}

bool Chance(float a, float b) { return Platform_Random() * b / 32767.0f < a; }

int Offset(int low, int high) { return low + Platform_Random() % (high - low + 1); }

void EmitterEffect(char c, const float p[3])
{
    float at[3] = {p[0], p[1], p[2]};
    switch (c) {
    case 'd':
        if (Platform_Random() % 32000 <= 62) EmitterEffect('r', p);
        break;
    case 'r':
        for (float& x : at) x += static_cast<float>(Offset(-16, 15));
        Particle_RainDrop(at);
        break;
    case 'l':
        Particle_FaintLightShaft(at, 0);
        break;
    case 'p': {
        for (float& x : at) x += static_cast<float>(Offset(-32, 31));
        float velocity[3];
        for (float& v : velocity) v = static_cast<float>(Offset(-8, 7));
        const float colour[3] = {55, 55, 255};
        Particle_CustomCloudTimed(at, velocity, 1, colour, 16, static_cast<float>(Platform_Random() % 8));
        break;
    }
    case 's':
        for (float& x : at) x += static_cast<float>(Offset(-16, 15));
        Particle_SnowFlake(at);
        break;
    default:
        break;
    }
}

bool BeginsWith(const char* name, const char* prefix) { return std::strncmp(name, prefix, std::strlen(prefix)) == 0; }

}  // namespace

void R_ResetHellEffectCount() { hell_effect_count = 0; }
int R_HellEffectCount() { return hell_effect_count; }

void GL_SplitSurfacePolygons(ModelSurface* surface)
{
    if (!surface || !loadmodel || !surface->texinfo) return;
    const int count = surface->numedges;
    if (count > MAX_WARP_INPUT_VERTICES) System_Error("numverts = %i", count);
    std::vector<Point> points;
    points.reserve(static_cast<size_t>(count > 0 ? count : 0));
    for (int i = 0; i < count; i++) {
        const int index = surface->firstedge + i;
        if (index < 0 || index >= loadmodel->numsurfedges) return;
        const int e = loadmodel->surfedges[index];
        const int edge = e >= 0 ? e : -e;
        if (edge >= loadmodel->numedges) return;
        const int vertex = e >= 1 ? loadmodel->edges[edge].v[0] : loadmodel->edges[edge].v[1];
        if (vertex >= loadmodel->numvertexes) return;
        const Vec3& p = loadmodel->vertexes[vertex].position;
        points.push_back({p[0], p[1], p[2]});
    }
    cuts_left = kMaxPiecesPerFace - 1;
    Subdivide(surface, points, gl_subdivide_size.value);
}

float R_Turbulence(double x)
{
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int k = 0; k < 256; k++) t[k] = static_cast<float>(8 * std::sin(2 * M_PI * k / 256));
        return t;
    }();
    // The whole turns of the table are taken off first: a liquid's texture coordinates come
    // from the map's vectors and can be far past any integer, and only the turn's rest picks
    // the entry (what is no number takes the first).
    double turns = std::fmod(x * 40.74365894697049, 256.0);
    if (!std::isfinite(turns)) turns = 0;
    return table[static_cast<unsigned>(static_cast<int>(turns)) & 255];
}

void R_DrawWarpSurface(ModelSurface* surface)
{
    if (!surface || !surface->texinfo || !surface->texinfo->texture) return;
    const BrushTexture* texture = surface->texinfo->texture;
    const char* name = texture->name;
    const double time = Host_RealTime;
    const bool teleport = BeginsWith(name, "*te");
    const bool lava = BeginsWith(name, "*la");
    const bool emitter_only = BeginsWith(name, "*lu");
    const bool drawn = !texture->nodraw && !emitter_only;
    const bool water_emitter = texture->water || texture->nodraw;
    const bool coloured = (water_emitter || texture->lava || texture->teleport || !drawn) && std::strlen(name) > 8 &&
                          std::isdigit(static_cast<unsigned char>(name[8]));
    const int* colour = texture->effect_color;
    const float wave = Setting("r_wave", 8), zwater = Setting("mod_zwater", 0);

    for (SurfacePolygon* poly = surface->polys; poly; poly = poly->next) {
        if (drawn) glBegin(GL_POLYGON);
        float p[3] = {0, 0, 0};
        for (int i = 0; i < poly->numverts; i++) {
            const float* v = R_PolygonVertex(poly, i);
            const float s = v[3], t = v[4];
            const float s2 = (s + R_Turbulence(t * 0.125 + time)) * 0.015f;
            const float t2 = (t + R_Turbulence(s * 0.125 + time)) * 0.015f;
            if (i < 2) {
                std::memcpy(p, v, sizeof(p));
            } else {
                for (int k = 0; k < 3; k++)
                    if (Chance(1, 2)) p[k] = (p[k] + v[k]) / 2;
            }
            if (emitter_only && Chance(2, 1000)) EmitterEffect(name[3], p);
            if (lava) {
                if (hell_effect_count < r_autohell.value &&
                    Platform_Random() * (hell_effect_count * 1000.0f + 2000.0f) / 32767.0f < 2) {
                    hell_effect_count++;
                    CL_AddStaticFXPair(p);
                }
                // The emitter settings are variables a server can stuff: their whole parts
                // saturate at the int range.
                if ((r_autolava.value != 0 || texture->lava) && Chance(1, 8)) {
                    if (r_autolava.value == 2 && Chance(1, 32)) {
                        if (coloured) Particle_TintedFogPatch(p, colour[0], colour[1], colour[2], static_cast<float>(Math_FloatToInt(r_autolava.value)));
                        else Particle_RedMistPuff(p);
                    }
                    const int k = texture->lava ? 7 : Math_FloatToInt(r_autolava.value);
                    Particle_LavaEmber(p, static_cast<float>((Platform_Random() + 1) & k));
                }
            } else if (teleport) {
                if ((r_autotele.value != 0 || texture->teleport) && Chance(1, 64)) {
                    if (r_autotele.value == 1) Particle_GlowImplosion(p);
                    else Particle_FocusImplosionGlow(p);
                }
            } else if ((r_autofogwater.value != 0 || water_emitter) && Chance(1, 256)) {
                if (coloured) Particle_TintedFogPatch(p, colour[0], colour[1], colour[2], static_cast<float>(Math_FloatToInt(r_autofogwater.value)));
                else Particle_DarkMistPuff(p);
            }
            if (r_autobubbleglobal.value != 0 && Chance(1, 50)) {
                float low[3] = {p[0], p[1], p[2] - Platform_Random() * 2400.0f / 32767.0f};
                Particle_WaterBubble(low);
            }
            if (drawn) {
                float z = v[2];
                if (wave != 0)
                    z += wave * std::sin(0.02f * v[0] + time) * std::sin(0.02f * v[1] + time) * std::sin(0.02f * v[2] + time);
                if (zwater != 0) z += zwater;
                glTexCoord2f(s2, t2);
                glVertex3f(v[0], v[1], z);
            }
        }
        if (drawn) glEnd();
    }
}
