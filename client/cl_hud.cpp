#include "client/cl_hud.h"

#include "core/message.h"

static void ReadName()
{
    Message_ReadString();
}

void Hud_ParseShowPicture(int)
{
    ReadName();
    Message_ReadString();  // picture
    Message_ReadShort();
    Message_ReadShort();
    // not built yet: the slot table.
}

void Hud_ParseShowPictureEx(int)
{
    ReadName();
    Message_ReadString();
    Message_ReadShort();  // x
    Message_ReadShort();  // y
    Message_ReadByte();   // kind
    Message_ReadShort();  // count
    Message_ReadShort();  // step x
    Message_ReadShort();  // step y
    // not built yet: the slot table.
}

void Hud_ParseHidePicture()
{
    ReadName();
    // not built yet: the slot table.
}

void Hud_ParseMovePicture()
{
    ReadName();
    Message_ReadByte();  // anchor
    Message_ReadShort();
    Message_ReadShort();
    // not built yet: the slot table.
}

void Hud_ParseChangePicture()
{
    ReadName();
    Message_ReadString();
    // not built yet: the slot table.
}

// not built yet
void Hud_Clear() {}

// not built yet
void Hud_LoadHud_f() {}

void Hud_AddOneShotText(int, int, int, float, const char*) {}
