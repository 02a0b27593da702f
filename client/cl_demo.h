#pragma once
// Demo recording and playback.

// The next server message: 1 a reliable message (or a demo block), 2 an unreliable message,
// 0 none now, -1 the connection failed; the message is in net_message.
int CL_GetMessage();
// Appends the network message as a block (recording only).
void CL_WriteDemoBlock();
void CL_EndDemoPlayback();
void CL_Record_f();
void CL_Stop_f();
void CL_PlayDemo_f();
void CL_TimeDemo_f();
