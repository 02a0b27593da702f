/*
 * Checks how values are packed into message buffers and read back, and how both sides behave at
 * their limits. Writers fill a buffer that owns its storage; its bytes can then be installed as
 * the global network message, which the readers walk with a global cursor and bad-read flag.
 * Messages carry no type marks, so reads must come in the order of the writes. The last tests
 * cover the buffer itself: overflow, joining text and allocation from the hunk.
 */
#include "core/message.h"

#include "core/common.h"
#include "core/zone.h"
#include "tests/support/bytes.h"
#include "tests/support/engine.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// A SizeBuf over storage of its own.
struct TestBuffer {
    // The buffer points into the vector, which is sized once here; growing the vector or copying
    // the struct would leave data pointing at other storage.
    explicit TestBuffer(int size, bool allow_overflow = false) : storage(static_cast<size_t>(size))
    {
        buf.allowoverflow = allow_overflow ? 1 : 0;
        buf.overflowed = 0;
        buf.data = storage.data();
        buf.maxsize = size;
        buf.cursize = 0;
    }
    // A copy of the written part only, without the unused rest of the storage.
    std::vector<unsigned char> bytes() const { return {storage.begin(), storage.begin() + buf.cursize}; }
    std::vector<unsigned char> storage;
    SizeBuf buf{};
};

// Puts bytes into the network message for the readers and starts reading; the message the
// other tests may rely on is put back afterwards.
class NetMessage {
public:
    // The old message is saved before the body overwrites the global one, and the bytes are
    // copied, so a temporary may be passed in.
    explicit NetMessage(const std::vector<uint8_t>& bytes) : saved_(net_message), storage_(bytes)
    {
        storage_.push_back(0xEE);  // a byte beyond the message that a reader must never see
        net_message.data = storage_.data();
        net_message.maxsize = static_cast<int>(storage_.size());
        // Smaller by one than the stored size: readers have to stop at cursize, not at maxsize.
        net_message.cursize = static_cast<int>(bytes.size());
        // Puts the cursor at 0 and clears the bad-read flag left by an earlier message.
        Message_StartReading();
    }
    // Without this the global message would go on pointing into storage that is freed with this
    // object. The read cursor and flag are not restored.
    ~NetMessage() { net_message = saved_; }

private:
    SizeBuf saved_;
    std::vector<uint8_t> storage_;
};

}  // namespace

// ---------------------------------------------------------------- encodings

TEST(MsgEncode, AnglesAndCoords)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float value;
        int wire;
    } angles[] = {
        {359.9f, 0}, {-1.0f, 255}, {1.4f, 1}, {0.0f, 0}, {90.0f, 64}, {180.0f, 128}, {-90.0f, 192},
        {0.703125f, 1},  // exactly half a step rounds away from zero
        {-0.703125f, 255}, {720.0f, 0}, {1e30f, 0}, {inf, 0}, {-inf, 0}, {nan, 0},
    };
    // An angle becomes one of 256 steps of 1.40625 degrees, rounded to the nearest and cut to a
    // byte. 359.9 is 255.9 steps, rounds to 256 and wraps to 0; -1 is -0.7 steps, rounds to -1 and
    // gives 255.
    for (const Case& c : angles) EXPECT_EQ(Message_EncodeAngle(c.value), c.wire) << c.value;

    // Coordinates go out in eighths, cut towards zero and kept to 16 bits. -1.99 is -15.92 eighths
    // and gives -15; 4096 is 32768 eighths, which wraps to -32768; 8192 wraps to 0.
    Case coords[] = {
        {-0.1f, 0},       {4095.9f, 32767}, {-4096.0f, -32768}, {1.0f, 8},   {-1.99f, -15}, {0.124f, 0},
        {4096.0f, -32768}, {8192.0f, 0},    {1e30f, 0},         {inf, 0},    {nan, 0},      {-inf, 0},
    };
    for (const Case& c : coords) EXPECT_EQ(Message_EncodeCoord(c.value), c.wire) << c.value;

    TestBuffer out(16);
    Message_WriteAngle(&out.buf, -1.0f);
    Message_WriteCoord(&out.buf, -2.5f);
    Message_WriteCoord(&out.buf, nan);
    // An angle takes one byte and a coordinate a two-byte short, -2.5 being -20 eighths. A NaN is
    // still written, as 0, so the fields after it keep their place.
    EXPECT_TRUE(BytesEqual(ByteBuilder().u8(255).i16(-20).i16(0), out.storage.data(), out.buf.cursize));
}

TEST(MsgEncode, WireLayoutIsLittleEndian)
{
    TestBuffer out(64);
    Message_WriteChar(&out.buf, -2);
    // Only the low bits that fit are written: 0x1FF goes out as 0xFF, and the short below as
    // 0x2345, low byte first.
    Message_WriteByte(&out.buf, 0x1FF);
    Message_WriteShort(&out.buf, 0x12345);
    Message_WriteLong(&out.buf, 0x01020304);
    Message_WriteFloat(&out.buf, 1.0f);
    Message_WriteString(&out.buf, "hi");
    // A null string is written as an empty one, a single zero byte, so the reader still finds a
    // string.
    Message_WriteString(&out.buf, nullptr);
    EXPECT_TRUE(BytesEqual(ByteBuilder().raw({0xFE, 0xFF, 0x45, 0x23, 4, 3, 2, 1, 0, 0, 0x80, 0x3F}).str("hi").u8(0),
                           out.storage.data(), out.buf.cursize));
}

// ---------------------------------------------------------------- reading back

TEST(MsgRoundTrip, EveryWriterThroughItsReader)
{
    TestBuffer out(256);
    const int longs[] = {0, -1, INT_MAX, INT_MIN, 123456789};
    Message_WriteChar(&out.buf, -128);
    Message_WriteChar(&out.buf, 127);
    Message_WriteChar(&out.buf, 200);  // cut to width: reads back as -56
    Message_WriteByte(&out.buf, 0);
    Message_WriteByte(&out.buf, 255);
    Message_WriteByte(&out.buf, 300);  // 44
    Message_WriteShort(&out.buf, -32768);
    Message_WriteShort(&out.buf, 32767);
    Message_WriteShort(&out.buf, 70000);  // 4464
    for (int v : longs) Message_WriteLong(&out.buf, v);
    Message_WriteFloat(&out.buf, -3.5f);
    Message_WriteFloat(&out.buf, 1e-20f);
    Message_WriteString(&out.buf, "text with spaces");
    Message_WriteString(&out.buf, "");
    // 100.125 is exactly 801 eighths, so it survives the trip unchanged; a finer fraction would
    // not.
    Message_WriteCoord(&out.buf, 100.125f);
    Message_WriteCoord(&out.buf, -4096.0f);
    Message_WriteAngle(&out.buf, 90.0f);
    Message_WriteAngle(&out.buf, 270.0f);

    NetMessage message(out.bytes());
    EXPECT_EQ(Message_ReadChar(), -128);
    EXPECT_EQ(Message_ReadChar(), 127);
    EXPECT_EQ(Message_ReadChar(), -56);
    EXPECT_EQ(Message_ReadByte(), 0);
    EXPECT_EQ(Message_ReadByte(), 255);
    EXPECT_EQ(Message_ReadByte(), 44);
    EXPECT_EQ(Message_ReadShort(), -32768);
    EXPECT_EQ(Message_ReadShort(), 32767);
    EXPECT_EQ(Message_ReadShort(), 4464);
    for (int v : longs) EXPECT_EQ(Message_ReadLong(), v);
    // Floats travel as their four bytes without scaling, so exact equality is expected even for
    // 1e-20.
    EXPECT_EQ(Message_ReadFloat(), -3.5f);
    EXPECT_EQ(Message_ReadFloat(), 1e-20f);
    EXPECT_STREQ(Message_ReadString(), "text with spaces");
    EXPECT_STREQ(Message_ReadString(), "");
    EXPECT_EQ(Message_ReadCoord(), 100.125f);
    EXPECT_EQ(Message_ReadCoord(), -4096.0f);
    EXPECT_EQ(Message_ReadAngle(), 90.0f);
    EXPECT_EQ(Message_ReadAngle(), -90.0f);  // the reader's char is signed: 192 reads as -64
    EXPECT_EQ(Message_BadRead, 0);
    // The cursor at the end of the written bytes shows that each reader took exactly what its
    // writer had put in.
    EXPECT_EQ(Message_ReadCount, out.buf.cursize);
}

// ---------------------------------------------------------------- reading past the end

TEST(MsgBadRead, ShortReadsLeaveTheCursor)
{
    struct Case {
        const char* what;
        int available;
        // Plain function pointers returning double let one table hold the integer and float
        // readers; the -1 expected here is exact in a double.
        double (*read)();
    } cases[] = {
        {"char", 0, [] { return double(Message_ReadChar()); }},
        {"byte", 0, [] { return double(Message_ReadByte()); }},
        {"short", 1, [] { return double(Message_ReadShort()); }},
        {"long", 3, [] { return double(Message_ReadLong()); }},
        {"float", 3, [] { return double(Message_ReadFloat()); }},
        {"coord", 1, [] { return double(Message_ReadCoord()); }},
    };
    for (const Case& c : cases) {
        // Two bytes consumed first, so the cursor is not simply at 0.
        NetMessage message(ByteBuilder().raw({9, 9}).fill(static_cast<size_t>(c.available), 0x41));
        // Uses up the two leading bytes and leaves each reader one byte less than it needs.
        Message_ReadShort();
        ASSERT_EQ(Message_BadRead, 0);
        double value = c.read();
        if (std::string(c.what) == "coord")
            EXPECT_EQ(value, -0.125) << c.what;  // the short's -1 in eighths
        else
            EXPECT_EQ(value, -1.0) << c.what;
        EXPECT_EQ(Message_BadRead, 1) << c.what;
        // A failed read takes nothing, not even the bytes that were there; the cursor stays at 2.
        EXPECT_EQ(Message_ReadCount, 2) << c.what;
    }
}

TEST(MsgBadRead, StartReadingClearsAndBadCursorsAreRefused)
{
    NetMessage message(ByteBuilder().raw({1, 2, 3}));
    // Four bytes are asked for and three are there, so this sets the flag that the restart must
    // clear.
    Message_ReadLong();
    EXPECT_EQ(Message_BadRead, 1);
    Message_StartReading();
    EXPECT_EQ(Message_BadRead, 0);
    EXPECT_EQ(Message_ReadCount, 0);
    Message_ReadCount = -5;  // a cursor moved by hand before the data
    EXPECT_EQ(Message_ReadByte(), -1);
    EXPECT_EQ(Message_BadRead, 1);
    // Adding the 4 bytes of a long to this cursor would overflow an int, so the check has to be
    // made without that sum.
    Message_ReadCount = INT_MAX - 1;
    EXPECT_EQ(Message_ReadLong(), -1);
}

// ---------------------------------------------------------------- strings

TEST(MsgString, EndsAndLimits)
{
    {
        NetMessage message(ByteBuilder().text("ab").u8(255).text("cd").u8(0));
        // A byte of 255 ends a string just as a zero does. It is consumed too, so the next string
        // starts at c.
        EXPECT_STREQ(Message_ReadString(), "ab");
        EXPECT_STREQ(Message_ReadString(), "cd");
        EXPECT_EQ(Message_BadRead, 0);
    }
    {
        NetMessage message(ByteBuilder().text("unended"));
        EXPECT_STREQ(Message_ReadString(), "unended");
        EXPECT_EQ(Message_BadRead, 1);  // it ran into the end of the message
    }
    {
        std::string text;
        for (int i = 0; i < 3000; ++i) text += static_cast<char>('a' + i % 26);
        NetMessage message(ByteBuilder().str(text));
        const char* first = Message_ReadString();
        // The reader stores at most 2047 characters and leaves the rest of the text in the
        // message.
        EXPECT_EQ(std::strlen(first), 2047u);
        EXPECT_EQ(std::string(first), text.substr(0, 2047));
        // The character after the cut is the next one read, so none is lost between; with it the
        // cursor stands at 2048.
        EXPECT_EQ(Message_ReadChar(), text[2047]);
        EXPECT_EQ(Message_ReadCount, 2048);
        EXPECT_EQ(Message_BadRead, 0);
    }
    {
        // As long as the reader stores, then the zero: taken whole, the next string after it.
        const std::string text(2047, 'q');
        NetMessage message(ByteBuilder().str(text).str("next"));
        EXPECT_EQ(std::string(Message_ReadString()), text);
        // Had the zero after the 2047 characters been left unread, this would come back empty.
        EXPECT_STREQ(Message_ReadString(), "next");
        EXPECT_EQ(Message_BadRead, 0);
    }
}

// ---------------------------------------------------------------- message buffers

TEST(SizeBuf, OverflowRules)
{
    {
        TestBuffer b(8, true);
        SZ_AppendBytes(&b.buf, "123456", 6);
        ConsoleCapture capture;
        // Six of the 8 bytes are taken, so 4 more do not fit. With overflow allowed, the old
        // contents are dropped and the flag is set instead of stopping the program.
        unsigned char* space = static_cast<unsigned char*>(SZ_GetSpace(&b.buf, 4));
        EXPECT_EQ(space, b.storage.data());  // emptied, then reserved from the start
        EXPECT_EQ(b.buf.cursize, 4);
        EXPECT_EQ(b.buf.overflowed, 1);
        EXPECT_EQ(capture.text(), "SZ_GetSpace: overflow");
        SZ_Reset(&b.buf);
        EXPECT_EQ(b.buf.cursize, 0);
        EXPECT_EQ(b.buf.overflowed, 1);  // only the owner clears it
    }
    {
        TestBuffer b(8);
        SZ_GetSpace(&b.buf, 8);  // exactly full is fine
        try {
            SZ_GetSpace(&b.buf, 1);
            // Reached only if the call returned; FAIL then leaves the test at once.
            FAIL() << "no fatal error";
        } catch (const FatalError& e) {
            EXPECT_EQ(e.text, "SZ_GetSpace: overflow without allowoverflow set");
        }
    }
    {
        TestBuffer b(8, true);
        try {
            // Allowing overflow does not help here, since even an emptied buffer of 8 has no room
            // for 9.
            SZ_GetSpace(&b.buf, 9);
            FAIL() << "no fatal error";
        } catch (const FatalError& e) {
            EXPECT_EQ(e.text, "SZ_GetSpace: 9 is > full buffer size");
        }
        try {
            SZ_GetSpace(&b.buf, -4);
            FAIL() << "no fatal error";
        } catch (const FatalError& e) {
            EXPECT_EQ(e.text, "SZ_GetSpace: bad length -4");
        }
        EXPECT_EQ(b.buf.cursize, 0);
    }
    {
        TestBuffer b(8, true);
        SZ_GetSpace(&b.buf, 4);
        try {
            // 4 + INT_MAX does not fit an int; a sum that wrapped to a negative number would look
            // as if it fitted.
            SZ_GetSpace(&b.buf, INT_MAX);  // no wrap-around in the fit test
            FAIL() << "no fatal error";
        } catch (const FatalError& e) {
            EXPECT_EQ(e.text, "SZ_GetSpace: 2147483647 is > full buffer size");
        }
        // The request is refused before anything is emptied, so the 4 bytes reserved earlier
        // remain.
        EXPECT_EQ(b.buf.cursize, 4);
    }
}

TEST(SizeBuf, AppendTextJoinsIntoOneString)
{
    TestBuffer b(16);
    SZ_AppendText(&b.buf, "a");
    // The second text starts on the terminator of the first, so "a" and "b" take 3 bytes together
    // and not 4.
    SZ_AppendText(&b.buf, "b");
    EXPECT_TRUE(BytesEqual(ByteBuilder().str("ab"), b.storage.data(), b.buf.cursize));
    SZ_AppendText(&b.buf, "");
    // Appending an empty string only replaces the terminator with another one, so the size does
    // not grow.
    EXPECT_EQ(b.buf.cursize, 3);

    TestBuffer raw(16);
    Message_WriteByte(&raw.buf, 7);  // not ending in a terminator: appended whole
    SZ_AppendText(&raw.buf, "xy");
    EXPECT_TRUE(BytesEqual(ByteBuilder().u8(7).str("xy"), raw.storage.data(), raw.buf.cursize));
}

TEST(SizeBuf, AppendTextAfterAnOverflowStaysInsideTheBuffer)
{
    // Joining needs the old terminator; when the overflow empties the buffer there is none,
    // and the text must not be written one byte before the data.
    TestBuffer b(8, true);
    // Takes 7 of the 8 bytes with its terminator, so the next text overflows the buffer even when
    // it reuses that terminator.
    SZ_AppendText(&b.buf, "abcdef");
    ConsoleCapture capture;
    SZ_AppendText(&b.buf, "xyz");
    EXPECT_EQ(b.buf.overflowed, 1);
    // Only the new text is left, from the first byte on and with its own terminator.
    EXPECT_TRUE(BytesEqual(ByteBuilder().str("xyz"), b.storage.data(), b.buf.cursize));
}

TEST(SizeBuf, AllocateTakesAtLeastOneKilobyteFromTheHunk)
{
    TestEngine_Memory();
    // Everything allocated below lies above this mark and is given back in one step at the end.
    int mark = Hunk_GetLowMark();
    SizeBuf small{};
    // A leftover size, to show that allocating starts the buffer empty.
    small.cursize = 99;
    SZ_Allocate(&small, 100);
    ASSERT_NE(small.data, nullptr);
    EXPECT_EQ(small.maxsize, 1024);
    EXPECT_EQ(small.cursize, 0);
    // At least, because the hunk may use some bytes of its own for each block.
    EXPECT_GE(Hunk_GetLowMark() - mark, 1024);

    SizeBuf large{};
    SZ_Allocate(&large, 5000);
    EXPECT_EQ(large.maxsize, 5000);
    // The second block must start after the whole kilobyte of the first, not after the 100 bytes
    // asked for.
    EXPECT_GE(large.data, small.data + 1024);
    Message_WriteLong(&large, 7);  // the block is usable to its end
    // 4 bytes written and 4996 reserved make exactly 5000. Overflow is not allowed in this buffer,
    // so one byte too many would be a fatal error.
    SZ_GetSpace(&large, 4996);
    // Both buffers lose their storage here and must not be used afterwards.
    Hunk_FreeToLowMark(mark);
}
