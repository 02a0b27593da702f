#include "client/view.h"

// not built yet
void View_Init() {}

#include "core/message.h"

void View_ParseDamage()
{
    // The payload is always read so that the message stays in step.
    Message_ReadByte();  // armour
    Message_ReadByte();  // blood
    for (int i = 0; i < 3; ++i) Message_ReadCoord();
    // not built yet: the damage flash and the view kick.
}

#include "client/client.h"

void View_StopPitchDrift()
{
    client_level.laststop = client_level.time;
    client_level.nodrift = 1;
    client_level.pitchvel = 0;
}

// not built yet
float View_RollAngle(const Vec3, const Vec3) { return 0; }
