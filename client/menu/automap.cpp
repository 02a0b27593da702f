/*
 * Traces straight down through the level on a square grid and draws the results as shaded points,
 * with a cross where the viewer stands. A second, coarser grid holds waypoints: its fill finds the
 * floor under each cell, and the per-frame draw then picks a random cell, links it to reachable
 * neighbours and shows some of the links as particle lines. Both grids trace from one shared
 * reference height, which the map fill and drawing mode 2 set and the waypoint fill only reads, so
 * the waypoint fill depends on one of those having run.
 */
#include "client/menu/automap.h"

#include "client/cl_draw.h"
#include "client/cl_trace.h"
#include "client/chase.h"
#include "client/client.h"
#include "core/console.h"
#include "particles/particles.h"
#include "platform/random.h"

#include <cmath>

Cvar minimap = Cvar_Declare("minimap", "0");

namespace {

constexpr int kWaypointSlots = 200;

struct WaypointSlot {
    float position[3];
    float second[3];
    int chain;
    int age;
    int free;
};

// Each cell keeps its trace's fraction, used directly as a grey level; 1 means nothing was hit,
// and such a cell is not drawn.
float cells[AUTOMAP_CELLS][AUTOMAP_CELLS];
float reference_height = 0;
int refill_frames = 0;
WaypointCell waypoints[WAYPOINT_CELLS][WAYPOINT_CELLS];
WaypointSlot waypoint_slots[kWaypointSlots];

// Keeps 15 bits, 0 to 32767, the range that the scale factors in the callers are worked out for.
int Random() { return Platform_Random() & 0x7fff; }

const float* ViewOrigin()
{
    static const float none[3] = {0, 0, 0};
    int entity = client_level.viewentity;
    // An index outside the entity array falls back to the world origin, so callers need no null
    // check.
    if (entity < 0 || entity >= CL_MAX_ENTITIES) return none;
    return client_entities[entity].origin;
}

// Returns how much of the way down to z -4096 the trace covered: from height 0, a floor at -1024
// gives 0.25.
float TraceDown(float x, float y, float from_z, Vec3 end)
{
    Vec3 start = {x, y, from_z};
    Vec3 stop = {x, y, -4096};
    Vec3 normal;
    return Chase_TraceLine(start, stop, end, normal);
}

void RefreshCell(int i, int j)
{
    Vec3 end;
    // Index 0 lies at -4000, 100 at 0 and 199 at 3960.
    cells[i][j] = TraceDown(40.0f * i - 4000, 40.0f * j - 4000, reference_height, end);
}

// A map coordinate as a cell index (truncated toward zero, so anything above -1 is cell 0), or
// -1 outside the grid (also for what is no number).
int CellIndex(double value, int size)
{
    if (!(value > -1 && value < size)) return -1;
    // The range test has to come first, because converting a double that does not fit an int is
    // undefined.
    return static_cast<int>(value);
}

void FillAutomap()
{
    reference_height = ViewOrigin()[2];
    for (int i = 0; i < AUTOMAP_CELLS; ++i)
        for (int j = 0; j < AUTOMAP_CELLS; ++j) RefreshCell(i, j);
}

void FillWaypoints()
{
    for (int a = 0; a < WAYPOINT_CELLS; ++a)
        for (int b = 0; b < WAYPOINT_CELLS; ++b) {
            WaypointCell& cell = waypoints[a][b];
            // Only the count is reset; old entries in links stay behind but are not read past it.
            cell.link_count = 0;
            cell.position[0] = 160.0f * a - 8000;
            cell.position[1] = 160.0f * b - 8000;
            cell.position[2] = reference_height;
            Vec3 end;
            float fraction = TraceDown(cell.position[0], cell.position[1], reference_height, end);
            cell.hit = fraction != 1.0f;
            cell.end[0] = end[0];
            cell.end[1] = end[1];
            // Raised 16 units off the floor, so that the link traces between cells do not run
            // along it.
            cell.end[2] = end[2] + 16;
        }
}

bool Empty(const float* point, float dx, float dy)
{
    Vec3 p = {point[0] + dx, point[1] + dy, point[2]};
    return CL_WorldPointContents(p) == -1;
}

bool CanLink(const WaypointCell& a, const WaypointCell& b)
{
    if (!a.hit || !b.hit) return false;
    Vec3 start = {a.end[0], a.end[1], a.end[2]};
    Vec3 stop = {b.end[0], b.end[1], b.end[2]};
    Vec3 end, normal;
    if (Chase_TraceLine(start, stop, end, normal) < 1) return false;
    float dx = b.end[0] - a.end[0], dy = b.end[1] - a.end[1], dz = b.end[2] - a.end[2];
    // Straight neighbours are 160 units apart, which leaves room for a height difference of about
    // 102; diagonal ones are already about 226 apart and fail here.
    if (std::sqrt(dx * dx + dy * dy + dz * dz) > 190) return false;
    float depth = std::fabs(dz) > 16 ? 32.0f : 64.0f;
    Vec3 middle = {(a.end[0] + b.end[0]) * 0.5f, (a.end[1] + b.end[1]) * 0.5f, (a.end[2] + b.end[2]) * 0.5f};
    Vec3 below = {middle[0], middle[1], middle[2] - depth};
    // A full fraction means there is no ground under the midpoint, so the link would cross a gap.
    // Links that climb more than 16 units must find it within 32 units instead of 64.
    if (Chase_TraceLine(middle, below, end, normal) == 1.0f) return false;
    return Empty(b.end, 64, 64) && Empty(b.end, -64, -64) && Empty(b.end, -64, 64) && Empty(b.end, 64, -64);
}

void AddLink(WaypointCell& cell, int to)
{
    if (cell.link_count < WAYPOINT_LINKS) cell.links[cell.link_count++] = to;
}

void WaypointFrame()
{
    // Gives 1 to 49, with 49 only for the highest draw. Row and column 0 are therefore reached
    // only as neighbours, and the bounds test below drops index 50.
    int j = static_cast<int>(Random() * 0.0014648885 + 1);
    int i = static_cast<int>(Random() * 0.0014648885 + 1);
    static const int neighbours[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {1, -1}, {1, 0}, {1, 1}, {0, -1}, {0, 1}};
    WaypointCell& cell = waypoints[i][j];
    for (const auto& n : neighbours) {
        int ni = i + n[0], nj = j + n[1];
        if (ni < 0 || nj < 0 || ni >= WAYPOINT_CELLS || nj >= WAYPOINT_CELLS) continue;
        WaypointCell& other = waypoints[ni][nj];
        if (!CanLink(cell, other)) continue;
        AddLink(cell, ni * WAYPOINT_CELLS + nj);
        AddLink(other, i * WAYPOINT_CELLS + j);
    }
    static const float white[3] = {255, 255, 255};
    for (auto& row : waypoints)
        for (auto& from : row) {
            if (!from.hit) continue;
            for (int l = 0; l < from.link_count; ++l) {
                // The scaled draw runs from 0 to 100, so each link is shown in about a tenth of
                // the frames.
                if (Random() * 0.003051851 >= 10) continue;
                const WaypointCell& to = waypoints[from.links[l] / WAYPOINT_CELLS][from.links[l] % WAYPOINT_CELLS];
                Particle_ColouredLine(from.end, to.end, white);
            }
        }
}

}  // namespace

void Automap_Run_f()
{
    if (minimap.value >= 5) {
        Console_Printf("filling wpmap..\n");
        FillWaypoints();
    } else {
        Console_Printf("filling automap..\n");
        FillAutomap();
    }
}

void Automap_WaypointStart_f()
{
    Console_Printf("Init WP Matrix\n");
    // Starts at 1: slot 0 is left alone, and slot 1 is taken again right after the loop.
    for (int i = 1; i < kWaypointSlots; ++i) {
        waypoint_slots[i].free = 1;
        waypoint_slots[i].age = 0;
        waypoint_slots[i].chain = 0;
    }
    WaypointSlot& slot = waypoint_slots[1];
    const float* origin = ViewOrigin();
    for (int k = 0; k < 3; ++k) slot.position[k] = origin[k];
    slot.second[0] = Cvar_GetValue("telecheat_x");
    slot.second[1] = Cvar_GetValue("telecheat_y");
    slot.second[2] = Cvar_GetValue("telecheat_z");
    slot.free = 0;
}

void Automap_Draw()
{
    // Runs before the minimap test, so waypoints go on linking and showing even with the map off.
    WaypointFrame();
    if (!minimap.value) return;
    Client_Drawing.begin_points();
    for (int i = 0; i < AUTOMAP_CELLS; ++i)
        for (int j = 0; j < AUTOMAP_CELLS; ++j) {
            float value = cells[i][j];
            // The picture is mirrored in i: cell 0 lands at x 200 and cell 199 at x 1. The
            // marker's mx below follows the same flip.
            if (value != 1.0f) Client_Drawing.point(200 - i, j, value, value, value);
        }
    const float* origin = ViewOrigin();
    double mx = 200 - (origin[0] + 4000.0) / 40;
    double my = (origin[1] + 4000.0) / 40;
    // Keeps the int conversions in range, and also fails for a position that is not a number.
    if (std::fabs(mx) < 1e6 && std::fabs(my) < 1e6) {
        int px = static_cast<int>(mx), py = static_cast<int>(my);
        static const int cross[5][2] = {{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        for (const auto& c : cross) Client_Drawing.point(px + c[0], py + c[1], 1, 1, 1);
    }
    Client_Drawing.end_points();

    if (minimap.value == 2) {
        reference_height = origin[2];
        double r1 = Random();
        double r2 = Random();
        // Undoes the mirroring and adds a random offset of up to two cells either way: with the
        // viewer at x 0, mx is 100 and i falls between 98 and 102.
        int i = CellIndex(200 - (r2 * 4 / 32767 + mx - 2), AUTOMAP_CELLS);
        int j = CellIndex(r1 * 4 / 32767 + my - 2, AUTOMAP_CELLS);
        if (i >= 0 && j >= 0) RefreshCell(i, j);
    } else if (minimap.value == 3) {
        ++refill_frames;
        int i = CellIndex(200 - mx, AUTOMAP_CELLS);
        int j = CellIndex(my, AUTOMAP_CELLS);
        if (i < 0 || j < 0) return;
        // Refills only when the viewer's cell found no floor, in half of the frames, and after
        // more than 50 frames since the last refill, as a fill costs 40,000 traces. Cells start at
        // 0, not 1, so this waits for a first `runautomap`.
        if (cells[i][j] == 1.0f && Random() * 0.0003051851 < 5 && refill_frames > 50) {
            refill_frames = 0;
            Automap_Run_f();
        }
    }
}

// The indexes are not checked; both must be within 0 to 199.
float Automap_Cell(int i, int j) { return cells[i][j]; }
float Automap_ReferenceHeight() { return reference_height; }
const WaypointCell& Automap_Waypoint(int a, int b) { return waypoints[a][b]; }

void Automap_ResetForTests()
{
    for (auto& row : cells)
        for (float& c : row) c = 0;
    reference_height = 0;
    refill_frames = 0;
    for (auto& row : waypoints)
        for (auto& w : row) w = {};
}
