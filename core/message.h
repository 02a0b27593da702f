#pragma once
// Message buffers and the wire primitives every game message is written and read with.

struct SizeBuf {
    int allowoverflow;  // an overflow empties the buffer instead of ending the program
    int overflowed;     // set when an overflow emptied the buffer; the owner clears it
    unsigned char* data;
    int maxsize;
    int cursize;
};

// A hunk block named "sizebuf" of the size, at least 1,024 bytes; the buffer is emptied.
void SZ_Allocate(SizeBuf* buffer, int size);
void SZ_Reset(SizeBuf* buffer);
void* SZ_GetSpace(SizeBuf* buffer, int length);
void SZ_AppendBytes(SizeBuf* buffer, const void* data, int length);
void SZ_AppendText(SizeBuf* buffer, const char* text);

void Message_WriteChar(SizeBuf* buffer, int value);
void Message_WriteByte(SizeBuf* buffer, int value);
void Message_WriteShort(SizeBuf* buffer, int value);
void Message_WriteLong(SizeBuf* buffer, int value);
void Message_WriteFloat(SizeBuf* buffer, float value);
void Message_WriteString(SizeBuf* buffer, const char* text);
void Message_WriteCoord(SizeBuf* buffer, float value);
void Message_WriteAngle(SizeBuf* buffer, float value);

// The wire value of a coordinate and of an angle (non-finite or out-of-range inputs give a
// defined value: 0 for non-finite, the 16-bit cut otherwise).
int Message_EncodeCoord(float value);
int Message_EncodeAngle(float value);

// The network message the readers read (owned by the connection layer).
extern SizeBuf net_message;
extern int Message_ReadCount;
extern int Message_BadRead;

void Message_StartReading();
int Message_ReadChar();
int Message_ReadByte();
int Message_ReadShort();
int Message_ReadLong();
float Message_ReadFloat();
// The longest string a reader takes whole, its zero included; the rest of a longer one is read
// as what follows it.
inline constexpr int MESSAGE_STRING_CHARACTERS = 2047;
// Up to 2,047 characters in a shared buffer the next call overwrites.
const char* Message_ReadString();
float Message_ReadCoord();
float Message_ReadAngle();
