#include "client/cl_parse.h"

// not built yet
void CL_ParseServerMessage() {}
ClientEntity* CL_EntityNum(int) { return nullptr; }
void CL_NewTranslation(int) {}
void CL_ParseWorldspawnKeys(const char*) {}
void CL_ParseLevelInfo() {}
void CL_ParseModel(int) {}
void CL_ParsePlayerState(int) {}
void CL_ParseStartSoundPacket() {}
void CL_ParseStaticEntity() {}
void CL_ParseStaticEntityAlpha() {}
