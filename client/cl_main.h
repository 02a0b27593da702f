#pragma once
// Client state, connection and sign-on.
#include "core/message.h"

constexpr int CL_STATE_DEDICATED = 0;
constexpr int CL_STATE_DISCONNECTED = 1;
constexpr int CL_STATE_CONNECTED = 2;

// The client's record kept across levels.
// not built yet: only the fields the core reads so far; the client completes the record.
struct ClientSession {
    int state;          // 0 no client (dedicated server), 1 disconnected, 2 connected
    int demoplayback;   // a demo is being played (also during a timedemo)
    int demonum;        // next entry of the demo loop; -1 when the loop is stopped
    int demorecording;
    int timedemo;
    int signon;         // 0..4; 4 = signed on
    SizeBuf message;    // reliable client-to-server message, 1,024 bytes
};

extern ClientSession client_session;

// The client's record of the current level.
// not built yet: only the fields the core reads so far.
struct ClientLevel {
    int paused;
};

extern ClientLevel client_level;

void CL_InitClient();
void CL_WriteToServer();
void CL_ReadFromServer();
void CL_FadeDynamicLights();
void CL_CloseConnection();
void CL_PlayNextDemo();
