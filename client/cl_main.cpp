#include "client/cl_main.h"

// not built yet: the client sets its state when it starts.
ClientSession client_session = {CL_STATE_DISCONNECTED, 0, {}};
