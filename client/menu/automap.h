#pragma once
// The automap (a top-down map of downward traces around the level's centre) and the waypoint
// grid beside it.
#include "core/cvar.h"

constexpr int AUTOMAP_CELLS = 200;
constexpr int WAYPOINT_CELLS = 50;
constexpr int WAYPOINT_LINKS = 8;

// 0 off, 1 draw, 2 draw and refresh a cell near the player, 3 draw and refill over the void,
// 5 and above: `runautomap` fills the waypoint grid.
extern Cvar minimap;

// `runautomap` and `wpstart`.
void Automap_Run_f();
void Automap_WaypointStart_f();
// Per frame, from the scripted menu's drawing.
void Automap_Draw();

// What the tests read.
float Automap_Cell(int i, int j);
float Automap_ReferenceHeight();
struct WaypointCell {
    float position[3];
    float end[3];
    int hit;
    int links[WAYPOINT_LINKS];  // cell numbers a * 50 + b
    int link_count;
};
const WaypointCell& Automap_Waypoint(int a, int b);
// Back to the start: cells 0, no fill, no waypoints.
void Automap_ResetForTests();
