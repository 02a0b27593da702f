#pragma once
// Client state, connection and sign-on.
#include "client/client.h"
#include "core/cvar.h"

// The client's variables (registered by CL_InitClient in this order).
extern Cvar cl_name;
extern Cvar cl_color;
extern Cvar cl_upspeed;
extern Cvar cl_forwardspeed;
extern Cvar cl_backspeed;
extern Cvar cl_sidespeed;
extern Cvar cl_movespeedkey;
extern Cvar cl_yawspeed;
extern Cvar cl_pitchspeed;
extern Cvar cl_anglespeedkey;
extern Cvar cl_shownet;
extern Cvar cl_nolerp;
extern Cvar cl_grenclassic;
extern Cvar lookspring;
extern Cvar lookstrafe;
extern Cvar sensitivity;
extern Cvar in_mlook;
extern Cvar m_pitch;
extern Cvar m_yaw;
extern Cvar m_forward;
extern Cvar m_side;
extern Cvar autofovmax;
extern Cvar mod_predator;
extern Cvar r_efflies;
extern Cvar mod_hdigits;
extern Cvar mod_minimalsbar;
extern Cvar mod_noblendcenter;
extern Cvar mod_handicap;
extern Cvar mod_lsig;
extern Cvar mod_showbbox;
extern Cvar mod_showspeed;
extern Cvar mousehud;
extern Cvar centerprint_blend;
extern Cvar r_aspect;
extern Cvar r_cloudplane;
extern Cvar r_cloudimage;
extern Cvar r_cloudz;
extern Cvar r_cloudscale;
extern Cvar mod_focus;
extern Cvar mod_extendedparticle;
extern Cvar mod_showlight;
extern Cvar mod_lightmonsters;
extern Cvar r_autofluor;
extern Cvar mod_progs;
extern Cvar timedemo_profile;

// The palette's colormap (64 x 256), set by host start-up; null until then.
extern unsigned char* client_colormap;

void CL_InitClient();
void CL_ResetLevelState();
void CL_CloseConnection();
void CL_EstablishConnection(const char* host);
void CL_SignonStep();
void CL_PlayNextDemo();
DynamicLight* CL_NewDynamicLight(int key);
void CL_FadeDynamicLights();
void CL_KeepaliveMessage();
void CL_ReadFromServer();
void CL_WriteToServer();

// Appends a client string command (byte 4, the text, its terminator) to the reliable message
// when it fits; otherwise prints "Reliable message full, \"%s\" not sent\n" and returns false.
bool CL_SendStringCommand(const char* text);

// The model record of a name already in the model table, or null: names from a server are
// looked up here first, so a name that takes no record never fills the table.
Model* CL_KnownModel(const char* name);

// The console commands of this module.
void CL_Entities_f();
void CL_Disconnect_f();
void CL_Fog_f();
void CL_TracePos_f();
void CL_ViewPos_f();
void CL_MapName_f();

// Incremented whenever the network message buffer is refilled (or replaced), so a reader can
// tell that what it was parsing has gone.
extern unsigned int client_message_generation;
// Incremented whenever the level is cleared.
extern unsigned int client_level_generation;

// Set by `noclip`, read by the client's mouse and view code, cleared by server information.
extern int Host_NoclipAngleHack;
