/*
 * Builds byte sequences in little-endian order and compares them with what a test received. The
 * append methods add to one growing vector and return the builder, so calls chain and their order
 * is the order of the bytes. BytesEqual finds the first mismatch and, on failure, shows both sides
 * through HexDump.
 */
#include "tests/support/bytes.h"

#include <cstdio>
#include <cstring>

ByteBuilder& ByteBuilder::u8(int value)
{
    bytes_.push_back(static_cast<uint8_t>(value));
    return *this;
}

ByteBuilder& ByteBuilder::i16(int value)
{
    // Going through unsigned makes negative input well defined: -2 becomes 0xFFFFFFFE and is
    // stored as FE FF. Higher bits are dropped.
    uint32_t u = static_cast<uint32_t>(value);
    return u8(static_cast<int>(u & 0xFF)).u8(static_cast<int>((u >> 8) & 0xFF));
}

// The 64-bit parameter takes signed and unsigned 32-bit values alike: -1 and 4294967295 both give
// FF FF FF FF.
ByteBuilder& ByteBuilder::i32(int64_t value)
{
    uint32_t u = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) u8(static_cast<int>((u >> (8 * i)) & 0xFF));
    return *this;
}

ByteBuilder& ByteBuilder::f32(float value)
{
    // Copies the bit pattern, not the number: 1.0f is 0x3F800000, stored as 00 00 80 3F.
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return i32(bits);
}

ByteBuilder& ByteBuilder::str(const std::string& text) { return this->text(text).u8(0); }

ByteBuilder& ByteBuilder::text(const std::string& text)
{
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
}

ByteBuilder& ByteBuilder::raw(std::initializer_list<int> bytes)
{
    for (int b : bytes) u8(b);
    return *this;
}

ByteBuilder& ByteBuilder::raw(const std::vector<uint8_t>& bytes)
{
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

ByteBuilder& ByteBuilder::fill(size_t count, int value)
{
    bytes_.insert(bytes_.end(), count, static_cast<uint8_t>(value));
    return *this;
}

std::string HexDump(const void* data, size_t size)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    std::string out;
    char piece[8];
    for (size_t line = 0; line < size; line += 16) {
        // Only the low 16 bits are shown, so the label keeps four digits and fits piece; it starts
        // again at 0000 after 65536 bytes.
        std::snprintf(piece, sizeof piece, "%04x ", static_cast<unsigned>(line & 0xFFFF));
        out += piece;
        for (size_t i = line; i < line + 16; ++i) {
            if (i < size) {
                std::snprintf(piece, sizeof piece, " %02x", bytes[i]);
                out += piece;
            } else {
                // Pads a short last line so that its text column still lines up.
                out += "   ";
            }
        }
        out += "  ";
        for (size_t i = line; i < line + 16 && i < size; ++i)
            out += (bytes[i] >= 32 && bytes[i] < 127) ? static_cast<char>(bytes[i]) : '.';
        out += '\n';
    }
    return out;
}

std::string HexDump(const std::vector<uint8_t>& bytes) { return HexDump(bytes.data(), bytes.size()); }

testing::AssertionResult BytesEqual(const std::vector<uint8_t>& expected, const void* actual, size_t actual_size)
{
    const uint8_t* got = static_cast<const uint8_t*>(actual);
    size_t common = std::min(expected.size(), actual_size);
    size_t first = 0;
    while (first < common && expected[first] == got[first]) ++first;
    // A shared prefix is not enough: 4 expected bytes against 6 received that begin the same fail
    // at offset 4.
    if (first == common && expected.size() == actual_size) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "bytes differ at offset " << first << " (expected " << expected.size()
                                       << " bytes, got " << actual_size << ")\nexpected:\n"
                                       << HexDump(expected) << "actual:\n"
                                       << HexDump(got, actual_size);
}
