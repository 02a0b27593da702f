#pragma once
// Building expected message bytes and comparing them with a readable hex dump.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// Appends little-endian values, as the engine's messages and files hold them.
class ByteBuilder {
public:
    ByteBuilder& u8(int value);
    ByteBuilder& i16(int value);
    ByteBuilder& i32(int64_t value);
    ByteBuilder& f32(float value);
    // The characters and a zero byte.
    ByteBuilder& str(const std::string& text);
    // The characters only.
    ByteBuilder& text(const std::string& text);
    ByteBuilder& raw(std::initializer_list<int> bytes);
    ByteBuilder& raw(const std::vector<uint8_t>& bytes);
    ByteBuilder& fill(size_t count, int value);

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    const uint8_t* data() const { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }
    operator const std::vector<uint8_t>&() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// Sixteen bytes a line: "0010  41 42 ...  AB..".
std::string HexDump(const void* data, size_t size);
std::string HexDump(const std::vector<uint8_t>& bytes);

// Succeeds when the bytes match; otherwise names the first differing offset and shows both.
testing::AssertionResult BytesEqual(const std::vector<uint8_t>& expected, const void* actual, size_t actual_size);
