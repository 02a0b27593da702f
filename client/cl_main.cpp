#include "client/cl_main.h"

// not built yet: the client sets its state when it starts.
ClientSession client_session = {CL_STATE_DISCONNECTED, 0, -1, 0, 0, 0, {}};
ClientLevel client_level;

// not built yet
void CL_InitClient() {}
void CL_WriteToServer() {}
void CL_ReadFromServer() {}
void CL_FadeDynamicLights() {}
void CL_CloseConnection() {}
void CL_PlayNextDemo() {}
