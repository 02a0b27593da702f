#pragma once
// Demo recording and playback.
//
// A demo file is a line with the forced CD track ("%i\n", -1 for none) and then blocks until
// the end of the file: a little-endian length, the view angles as three little-endian floats,
// and that many bytes of one server message as it was received.

#include "core/cvar.h"

// While set, playback holds its place (registered with the host's commands).
extern Cvar demopause;

// The longest message a block may hold: a client's whole reliable message, which the network
// message buffer takes in. The sign-on of a full level alone is larger than 16 KB.
constexpr int DEMO_MAX_BLOCK = 64000;
// The first line is read at most this far looking for its newline.
constexpr int DEMO_MAX_FIRST_LINE = 32;

// The next server message: 1 a reliable message (or a demo block), 2 an unreliable message,
// 0 none now, -1 the connection failed; the message is in net_message.
int CL_GetMessage();
// Appends the network message as a block (recording only).
void CL_WriteDemoBlock();
void CL_EndDemoPlayback();
// During playback: the block just read put commands in the buffer, and the next block waits
// for the next frame, after they ran.
void CL_HoldDemoForCommands();
// Ends a recording with the disconnect block, whatever source asked; nothing when not recording.
void CL_StopRecording();
void CL_Record_f();
void CL_Stop_f();
void CL_PlayDemo_f();
void CL_TimeDemo_f();
