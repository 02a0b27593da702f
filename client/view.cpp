#include "client/view.h"

// not built yet
void View_Init() {}
