#include "renderer/gl_vid.h"

// not built yet: the video start-up sets it from the mode.
int VID_ConsoleWidth = 640;
