#include "client/chase.h"

// not built yet
void Chase_Register() {}
