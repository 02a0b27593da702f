#pragma once
// The server-to-client message parser.
#include "client/client.h"

// Parses the message in net_message to its end.
void CL_ParseServerMessage();
// Entity record n, growing the entity count; n outside 0..2047 ends the connection.
ClientEntity* CL_EntityNum(int n);
void CL_NewTranslation(int slot);
// The level's map's first entity block (null text: no keys).
void CL_ParseWorldspawnKeys(const char* text);
// Has the brush loader hand every map's world keys to the client: the level's world's to
// CL_ParseWorldspawnKeys, the texture archives of a map loaded after it.
void CL_RegisterWorldspawnReader();

// The parts of the message set other modules (tests, the demo reader) reach directly.
void CL_ParseLevelInfo();
void CL_ParseModel(int bits);
void CL_ParsePlayerState(int bits);
void CL_ParseStartSoundPacket();
void CL_ParseStaticEntity();
void CL_ParseStaticEntityAlpha();
