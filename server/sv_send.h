#pragma once
// What every client receives each server frame: frag changes and the reliable broadcast, the
// unreliable datagram (time, the player's status, entity updates against their baselines),
// keep-alives for clients still signing on, and the per-frame entity upkeep that follows.
// SV_FlushClientMessages and SV_ResetDatagram are declared with the other frame steps in
// server/server.h.
#include "server/server.h"

#include <cstdint>

struct Edict;
struct ModelNodeBase;

// One bit per world leaf (leaf 1 at bit 0 of byte 0).
inline constexpr int SV_FAT_VISIBILITY_BYTES = 4096;
// The longest entity update: three mask bytes, a short entity number, five single bytes,
// three coordinates and three angles, six floats and the frame's high byte.
inline constexpr int SV_MAX_ENTITY_UPDATE = 44;
// Below this room before an entity the datagram is full; below the second even for the
// entities that matter.
inline constexpr int SV_ENTITY_ROOM = 16;
inline constexpr int SV_ENTITY_ROOM_HEAVY = 8;
// A slot that is signing on hears from the server at least this often.
inline constexpr double SV_KEEPALIVE_SECONDS = 5.0;

bool SV_SendClientUpdate(ClientSlot* client);
void SV_WriteClientStatus(Edict* player, SizeBuf* message);
void SV_WriteEntityUpdates(Edict* player, SizeBuf* message);

// The update mask of edict `number` against its baseline (bit 7 included) and the update's
// bytes; returns the byte count (at most SV_MAX_ENTITY_UPDATE).
uint32_t SV_EntityUpdateMask(Edict* entity, int number);
int SV_EncodeEntityUpdate(Edict* entity, int number, uint8_t out[SV_MAX_ENTITY_UPDATE]);

// The shared set and its byte count in use.
uint8_t* SV_BuildFatVisibility(const float eye[3]);
int SV_FatVisibilityBytes();
void SV_MergeLeafVisibility(const float eye[3], ModelNodeBase* node);

void SV_SendFragsAndReliable();
void SV_SendKeepalive(ClientSlot* client);
void SV_FinishEntityFrame();
void SV_RunPictureModelEvents(Edict* entity);
void SV_ShowEntityBox(Edict* entity);

// Where the pointer of picture-model events is; nothing in the engine moves it yet, so it
// stays at (0, 0) unless a test places it.
extern float SV_PointerPosition[2];
// Draws one edge of an entity box (the main particle system's red line by default).
using SV_BoxLineDrawer = void (*)(const float start[3], const float end[3]);
void SV_SetBoxLineDrawer(SV_BoxLineDrawer drawer);
