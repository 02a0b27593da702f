#pragma once
// The client's shared records: the session kept across levels, the current level, the entity
// tables, dynamic lights, light styles and the scoreboard.
#include "core/message.h"
#include "models/alias.h"
#include "server/progs/progs.h"

#include <cstdio>

struct Model;
struct sfx_t;
struct bsocket;
struct ClientEntity;

constexpr int CL_STATE_DEDICATED = 0;
constexpr int CL_STATE_DISCONNECTED = 1;
constexpr int CL_STATE_CONNECTED = 2;

constexpr int CL_MAX_ENTITIES = 2048;
constexpr int CL_MAX_STATIC_ENTITIES = 8192;
constexpr int CL_MAX_TEMP_ENTITIES = 1024;
constexpr int CL_MAX_VISIBLE_ENTITIES = 1024;
constexpr int CL_MAX_DLIGHTS = 256;
constexpr int CL_MAX_LIGHTSTYLES = 64;
constexpr int CL_MAX_EFRAGS = 640;
constexpr int CL_MAX_MODELS = 256;
constexpr int CL_MAX_SOUNDS = 256;
constexpr int CL_MAX_STATS = 32;
constexpr int CL_MAX_SCOREBOARD = 16;
constexpr int CL_MAX_DEMOS = 8;
constexpr int CL_DEMO_NAME_SIZE = 16;
constexpr int CL_RELIABLE_SIZE = 1024;
constexpr int CL_COLORMAP_ROWS = 64;  // shade rows of the 256-entry colormap
constexpr int CL_SIGNONS = 4;

// Indices of the named stats.
enum ClientStat {
    STAT_HEALTH = 0,
    STAT_FRAGS = 1,
    STAT_WEAPON = 2,
    STAT_AMMO = 3,
    STAT_ARMOR = 4,
    STAT_WEAPONFRAME = 5,
    STAT_SHELLS = 6,
    STAT_NAILS = 7,
    STAT_ROCKETS = 8,
    STAT_CELLS = 9,
    STAT_ACTIVEWEAPON = 10,
    STAT_TOTALSECRETS = 11,
    STAT_TOTALMONSTERS = 12,
    STAT_SECRETS = 13,
    STAT_MONSTERS = 14,
};

// One link of a static entity into one leaf.
struct Efrag {
    void* leaf;
    Efrag* leafnext;
    ClientEntity* entity;
    Efrag* entnext;
};

// Movement of one frame, units per second.
struct MoveCommand {
    Vec3 viewangles;
    float forwardmove;
    float sidemove;
    float upmove;
};

struct ColorShift {
    int red;
    int green;
    int blue;
    int percent;
};

constexpr int CSHIFT_CONTENTS = 0;
constexpr int CSHIFT_DAMAGE = 1;
constexpr int CSHIFT_BONUS = 2;
constexpr int CSHIFT_POWERUP = 3;

// A client and render entity.
struct ClientEntity {
    int forcelink;  // the next relink places the entity without interpolation
    EntityBaseline baseline;
    double msgtime;
    Vec3 msg_origins[2];  // newest, previous
    Vec3 origin;
    Vec3 msg_angles[2];
    Vec3 angles;
    Model* model;  // null = not drawn
    Efrag* efrag;
    int frame;
    float syncbase;
    unsigned char* colormap;  // 64 x 256 translation
    int effects;
    int skin;
    float alpha;
    float scale;
    float glow_size;
    Vec3 glow_color;
    float trail_phase;
    float trail_strength;
    Vec3 light_color;
    int effects2;
    int effect_type;
    Vec3 previous_origin;
    int last_footstep_frame;  // the frame whose footstep last played
    Vec3 origin_before;
    Vec3 world_mins;
    Vec3 world_maxs;
    // The renderer's working fields; the client only clears them.
    int visframe;
    int drawn;          // drawn in this view's passes
    int leaf_contents;  // contents of the world leaf at its origin, set per view
    int dlightframe;
    int dlightbits;
    void* topnode;
    double lerp_start_time;
    double angle_lerp_start_time;
    Vec3 lerp_origins[2];
    Vec3 lerp_angles[2];
    AliasLerpState alias_lerp;  // first-generation poses, kept with the model they belong to
    B2LerpState b2_lerp;        // second-generation frames
};

struct DynamicLight {
    Vec3 origin;
    float radius;
    float die;      // client time
    float decay;    // radius units per second
    float minlight;
    int key;        // owner; 0 = none
    float color[3];
};

struct LightStyle {
    int length;
    char map[64];
};

struct PlayerScore {
    char name[32];
    float entertime;
    int frags;
    int colors;  // top x 16 + bottom
    unsigned char translations[CL_COLORMAP_ROWS * 256];
};

// The client's record kept across levels.
struct ClientSession {
    int state;                     // 0 no client (dedicated server), 1 disconnected, 2 connected
    char map_command[255];         // words of the last `map` command
    char spawn_parameters[2048];   // sent with "spawn %s"
    int demonum;                   // next entry of the demo loop; -1 when the loop is stopped
    char demo_list[CL_MAX_DEMOS][CL_DEMO_NAME_SIZE];
    int demorecording;
    int demoplayback;              // also during a timedemo
    int timedemo;
    int forced_cd_track;           // -1 none
    FILE* demo_file;
    int timedemo_last_frame;
    int timedemo_start_frame;
    double timedemo_start_time;  // the real time's own precision: a float's steps grow with the clock
    int signon;                    // 0..4; 4 = signed on
    bsocket* connection;
    SizeBuf message;               // reliable client-to-server message, 1,024 bytes
};

extern ClientSession client_session;

// The client's record of the current level; zeroed by every server information message and by
// the host's level-memory reset.
struct ClientLevel {
    int moves_sent;
    MoveCommand last_move;
    int stats[CL_MAX_STATS];
    int items;
    float item_gettime[32];
    float face_anim_time;
    ColorShift cshifts[4];
    ColorShift prev_cshifts[4];
    Vec3 message_view_angles[2];
    Vec3 viewangles;
    Vec3 message_velocity[2];
    Vec3 velocity;
    Vec3 punchangle;
    float idealpitch;
    float pitchvel;
    int nodrift;
    float driftmove;
    double laststop;
    float viewheight;
    int paused;
    int onground;
    int inwater;
    int intermission;
    int completed_time;
    double message_time[2];  // newest, previous
    double time;
    double oldtime;
    float last_received_message;
    Model* model_precache[CL_MAX_MODELS];
    sfx_t* sound_precache[CL_MAX_SOUNDS];
    char levelname[40];
    int viewentity;
    int maxclients;
    int gametype;
    Model* worldmodel;
    Efrag* free_efrags;
    int num_entities;
    int num_statics;
    float sway_phase;
    float sway_scale;
    ClientEntity viewent;
    int cdtrack;
    int looptrack;
    PlayerScore* scores;
};

extern ClientLevel client_level;

extern ClientEntity client_entities[CL_MAX_ENTITIES];
extern ClientEntity client_static_entities[CL_MAX_STATIC_ENTITIES];
extern DynamicLight client_dlights[CL_MAX_DLIGHTS];
extern LightStyle client_lightstyles[CL_MAX_LIGHTSTYLES];
extern Efrag client_efrags[CL_MAX_EFRAGS];
extern ClientEntity* client_visible_entities[CL_MAX_VISIBLE_ENTITIES];
extern int client_num_visible_entities;
