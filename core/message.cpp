#include "core/message.h"

// not built yet: every body below returns the neutral value.
SizeBuf net_message;
int Message_ReadCount;
int Message_BadRead;
void SZ_Allocate(SizeBuf*, int) {}
void SZ_Reset(SizeBuf*) {}
void* SZ_GetSpace(SizeBuf*, int) { return nullptr; }
void SZ_AppendBytes(SizeBuf*, const void*, int) {}
void SZ_AppendText(SizeBuf*, const char*) {}
void Message_WriteChar(SizeBuf*, int) {}
void Message_WriteByte(SizeBuf*, int) {}
void Message_WriteShort(SizeBuf*, int) {}
void Message_WriteLong(SizeBuf*, int) {}
void Message_WriteFloat(SizeBuf*, float) {}
void Message_WriteString(SizeBuf*, const char*) {}
void Message_WriteCoord(SizeBuf*, float) {}
void Message_WriteAngle(SizeBuf*, float) {}
int Message_EncodeCoord(float) { return 0; }
int Message_EncodeAngle(float) { return 0; }
void Message_StartReading() {}
int Message_ReadChar() { return -1; }
int Message_ReadByte() { return -1; }
int Message_ReadShort() { return -1; }
int Message_ReadLong() { return -1; }
float Message_ReadFloat() { return -1; }
const char* Message_ReadString() { return ""; }
float Message_ReadCoord() { return 0; }
float Message_ReadAngle() { return 0; }
