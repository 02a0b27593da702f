#include "client/cl_demo.h"

#include "client/cl_main.h"
#include "client/protocol.h"
#include "core/console.h"
#include "net/net.h"

// not built yet: the playback half of CL_GetMessage.
static int CL_GetDemoMessage() { return 0; }

int CL_GetMessage()
{
    if (client_session.demoplayback) return CL_GetDemoMessage();
    if (!client_session.connection) return -1;
    int result;
    for (;;) {
        result = NET_GetMessage(client_session.connection);
        if (result != 1 && result != 2) return result;
        ++client_message_generation;
        if (net_message.cursize == 1 && net_message.data[0] == svc_nop) {
            Console_Printf("<-- server to client keepalive\n");
            continue;
        }
        break;
    }
    if (client_session.demorecording) CL_WriteDemoBlock();
    return result;
}

// not built yet
void CL_WriteDemoBlock() {}
void CL_EndDemoPlayback() {}
void CL_Record_f() {}
void CL_Stop_f() {}
void CL_PlayDemo_f() {}
void CL_TimeDemo_f() {}
