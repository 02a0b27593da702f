#pragma once
// Byte building blocks shared by every generator: a little-endian writer, the mutation helpers
// tests use to make broken variants, and whole-file input and output.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gen {

using Bytes = std::vector<std::uint8_t>;

// Appends little-endian values; every generator writes through this so the byte order and
// the padding rules live in one place.
class ByteWriter {
public:
    ByteWriter() = default;
    explicit ByteWriter(Bytes initial) : data_(std::move(initial)) {}

    void u8(std::uint32_t v) { data_.push_back(static_cast<std::uint8_t>(v)); }
    void u16(std::uint32_t v);
    void i16(std::int32_t v) { u16(static_cast<std::uint32_t>(v) & 0xffffu); }
    void u32(std::uint32_t v);
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void f32(float v);
    // Exactly `size` bytes: the text, cut when longer, then zeros.
    void fixed(std::string_view text, std::size_t size);
    void text(std::string_view text) { bytes(text.data(), text.size()); }
    void bytes(const void* data, std::size_t size);
    void bytes(const Bytes& more) { data_.insert(data_.end(), more.begin(), more.end()); }
    void zeros(std::size_t count) { data_.insert(data_.end(), count, 0); }
    void align(std::size_t multiple);

    // Overwrites a value written earlier (offsets, counts known only later).
    void patch_u32(std::size_t offset, std::uint32_t v);
    void patch_u16(std::size_t offset, std::uint32_t v);

    std::size_t size() const { return data_.size(); }
    const Bytes& data() const { return data_; }
    Bytes take() { return std::move(data_); }

private:
    Bytes data_;
};

// Mutation helpers. Writes past the end grow the data with zeros so a test can always place a
// value; truncation and splicing clamp their ranges to the data.
void SetU8(Bytes& data, std::size_t offset, std::uint8_t v);
void SetU16(Bytes& data, std::size_t offset, std::uint16_t v);
void SetU32(Bytes& data, std::size_t offset, std::uint32_t v);
inline void SetI32(Bytes& data, std::size_t offset, std::int32_t v) { SetU32(data, offset, static_cast<std::uint32_t>(v)); }
void SetF32(Bytes& data, std::size_t offset, float v);
void SetBytes(Bytes& data, std::size_t offset, std::string_view bytes);
Bytes Truncated(Bytes data, std::size_t size);
// Removes `remove` bytes at `offset` and inserts `insert` there.
Bytes Spliced(Bytes data, std::size_t offset, std::size_t remove, const Bytes& insert);

// Little-endian reads for tests and readers; out-of-range reads answer 0 (callers check sizes).
std::uint16_t GetU16(const Bytes& data, std::size_t offset);
std::uint32_t GetU32(const Bytes& data, std::size_t offset);
inline std::int32_t GetI32(const Bytes& data, std::size_t offset) { return static_cast<std::int32_t>(GetU32(data, offset)); }
inline std::int16_t GetI16(const Bytes& data, std::size_t offset) { return static_cast<std::int16_t>(GetU16(data, offset)); }
float GetF32(const Bytes& data, std::size_t offset);
std::string GetString(const Bytes& data, std::size_t offset, std::size_t max);

Bytes ToBytes(std::string_view text);

// Whole files. WriteFile makes the folders of the path; both return false on failure.
bool WriteFile(const std::string& path, const Bytes& data);
bool ReadFile(const std::string& path, Bytes& out);
bool MakeDirectories(const std::string& path_of_file);

}  // namespace gen
