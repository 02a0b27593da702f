#include "core/message.h"

#include "core/common.h"
#include "core/console.h"
#include "core/sys.h"
#include "core/zone.h"

#include <cmath>
#include <cstdint>
#include <cstring>

// ---------------------------------------------------------------- message buffers

void SZ_Allocate(SizeBuf* buffer, int size)
{
    if (size < 1024) size = 1024;
    buffer->data = static_cast<unsigned char*>(Hunk_AllocName(size, "sizebuf"));
    buffer->maxsize = size;
    buffer->cursize = 0;
}

void SZ_Reset(SizeBuf* buffer) { buffer->cursize = 0; }

void* SZ_GetSpace(SizeBuf* buffer, int length)
{
    // A negative length would move the fill level back in front of the data.
    if (length < 0) System_Error("SZ_GetSpace: bad length %i", length);
    if (static_cast<int64_t>(buffer->cursize) + length > buffer->maxsize) {
        if (!buffer->allowoverflow) System_Error("SZ_GetSpace: overflow without allowoverflow set");
        if (length > buffer->maxsize) System_Error("SZ_GetSpace: %i is > full buffer size", length);
        buffer->overflowed = 1;
        Console_Printf("SZ_GetSpace: overflow");
        SZ_Reset(buffer);
    }
    void* space = buffer->data + buffer->cursize;
    buffer->cursize += length;
    return space;
}

void SZ_AppendBytes(SizeBuf* buffer, const void* data, int length)
{
    void* space = SZ_GetSpace(buffer, length);
    if (length > 0) std::memcpy(space, data, static_cast<size_t>(length));
}

void SZ_AppendText(SizeBuf* buffer, const char* text)
{
    int length = COM_StringLength(text) + 1;
    if (buffer->cursize > 0 && buffer->data[buffer->cursize - 1] == 0) {
        int before = buffer->cursize;
        unsigned char* space = static_cast<unsigned char*>(SZ_GetSpace(buffer, length - 1));
        if (space == buffer->data + before) {
            std::memcpy(space - 1, text, static_cast<size_t>(length));  // over the old terminator
            return;
        }
        // The overflow emptied the buffer: there is no terminator left to join to, so the
        // text starts the buffer afresh with its own terminator.
        buffer->cursize = 0;
    }
    std::memcpy(SZ_GetSpace(buffer, length), text, static_cast<size_t>(length));
}

// ---------------------------------------------------------------- writers

static unsigned char* Reserve(SizeBuf* buffer, int length)
{
    return static_cast<unsigned char*>(SZ_GetSpace(buffer, length));
}

void Message_WriteChar(SizeBuf* buffer, int value) { Reserve(buffer, 1)[0] = static_cast<unsigned char>(value); }

void Message_WriteByte(SizeBuf* buffer, int value) { Reserve(buffer, 1)[0] = static_cast<unsigned char>(value); }

void Message_WriteShort(SizeBuf* buffer, int value)
{
    unsigned char* out = Reserve(buffer, 2);
    uint32_t u = static_cast<uint32_t>(value);
    out[0] = static_cast<unsigned char>(u);
    out[1] = static_cast<unsigned char>(u >> 8);
}

void Message_WriteLong(SizeBuf* buffer, int value)
{
    unsigned char* out = Reserve(buffer, 4);
    uint32_t u = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(u >> (8 * i));
}

void Message_WriteFloat(SizeBuf* buffer, float value)
{
    int bits;
    std::memcpy(&bits, &value, sizeof bits);
    bits = COM_LittleEndianLong(bits);
    std::memcpy(Reserve(buffer, 4), &bits, sizeof bits);
}

void Message_WriteString(SizeBuf* buffer, const char* text)
{
    if (!text) text = "";
    SZ_AppendBytes(buffer, text, COM_StringLength(text) + 1);
}

// The low bits of a whole number held in a double, without the undefined behaviour of
// converting a value beyond the int range.
static int LowBits(double whole, double modulus)
{
    return static_cast<int>(std::fmod(whole, modulus));
}

int Message_EncodeCoord(float value)
{
    if (!std::isfinite(value)) return 0;
    double whole = std::trunc(static_cast<double>(value) * 8.0);
    return static_cast<int16_t>(static_cast<uint16_t>(LowBits(whole, 65536.0) & 0xFFFF));
}

int Message_EncodeAngle(float value)
{
    if (!std::isfinite(value)) return 0;
    float scaled = value * 256.0f / 360.0f;
    if (!std::isfinite(scaled)) return 0;
    return LowBits(std::round(static_cast<double>(scaled)), 256.0) & 255;
}

void Message_WriteCoord(SizeBuf* buffer, float value) { Message_WriteShort(buffer, Message_EncodeCoord(value)); }

void Message_WriteAngle(SizeBuf* buffer, float value) { Message_WriteByte(buffer, Message_EncodeAngle(value)); }

// ---------------------------------------------------------------- readers

SizeBuf net_message;
int Message_ReadCount;
int Message_BadRead;

void Message_StartReading()
{
    Message_ReadCount = 0;
    Message_BadRead = 0;
}

// The bytes at the cursor when `length` of them remain, else null with bad-read set and the
// cursor left where it was.
static const unsigned char* Take(int length)
{
    if (Message_ReadCount < 0 || !net_message.data ||
        static_cast<int64_t>(Message_ReadCount) + length > net_message.cursize) {
        Message_BadRead = 1;
        return nullptr;
    }
    const unsigned char* in = net_message.data + Message_ReadCount;
    Message_ReadCount += length;
    return in;
}

int Message_ReadChar()
{
    const unsigned char* in = Take(1);
    return in ? static_cast<signed char>(in[0]) : -1;
}

int Message_ReadByte()
{
    const unsigned char* in = Take(1);
    return in ? in[0] : -1;
}

int Message_ReadShort()
{
    const unsigned char* in = Take(2);
    if (!in) return -1;
    return static_cast<int16_t>(static_cast<uint16_t>(in[0] | (in[1] << 8)));
}

int Message_ReadLong()
{
    const unsigned char* in = Take(4);
    if (!in) return -1;
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(in[i]) << (8 * i);
    return static_cast<int32_t>(u);
}

float Message_ReadFloat()
{
    const unsigned char* in = Take(4);
    if (!in) return -1;
    int bits;
    std::memcpy(&bits, in, sizeof bits);
    bits = COM_LittleEndianLong(bits);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

const char* Message_ReadString()
{
    static char text[MESSAGE_STRING_CHARACTERS + 1];
    int length = 0;
    do {
        int c = Message_ReadChar();
        if (c == -1 || c == 0) break;
        text[length++] = static_cast<char>(c);
    } while (length < static_cast<int>(sizeof text) - 1);
    // A string of exactly the stored length still ends at its zero: left in the message, that
    // zero would be read as the next message and the whole packet refused.
    if (length == static_cast<int>(sizeof text) - 1 && Message_ReadCount >= 0 && net_message.data &&
        Message_ReadCount < net_message.cursize && net_message.data[Message_ReadCount] == 0)
        Message_ReadCount++;
    text[length] = 0;
    return text;
}

float Message_ReadCoord() { return Message_ReadShort() * 0.125f; }

float Message_ReadAngle() { return Message_ReadChar() * (360.0f / 256.0f); }
