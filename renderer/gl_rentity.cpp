#include "renderer/gl_rentity.h"

// not built yet
void R_RunModelEffects(ClientEntity*) {}
void R_PrepareVisibleEntities() {}
void R_DrawEntityPass(int) {}
void R_DrawHeldModel() {}
