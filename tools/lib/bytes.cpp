/*
 * Turns integers, floats and text into little-endian bytes and back by shifting, so the result
 * does not depend on the host's byte order. The writer appends to its own buffer, while the free
 * setters overwrite at an offset after growing the data through Reserve. Floats travel as their 32
 * bits through the integer functions. The file functions move whole buffers and report failure
 * through their result.
 */
#include "tools/lib/bytes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace gen {

void ByteWriter::u16(std::uint32_t v)
{
    data_.push_back(static_cast<std::uint8_t>(v));
    data_.push_back(static_cast<std::uint8_t>(v >> 8));
}

void ByteWriter::u32(std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        data_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void ByteWriter::f32(float v)
{
    // Copying the bits avoids the undefined behaviour of a pointer cast: 1.0f is 0x3f800000 and is
    // stored as 00 00 80 3f.
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    u32(bits);
}

void ByteWriter::fixed(std::string_view text, std::size_t size)
{
    std::size_t n = text.size() < size ? text.size() : size;
    bytes(text.data(), n);
    zeros(size - n);
}

void ByteWriter::bytes(const void* data, std::size_t size)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    data_.insert(data_.end(), p, p + size);
}

void ByteWriter::align(std::size_t multiple)
{
    // Padding counts from the start of the whole buffer: 10 bytes aligned to 4 become 12, and 12
    // stay 12. The multiple must not be zero.
    while (data_.size() % multiple)
        data_.push_back(0);
}

void ByteWriter::patch_u32(std::size_t offset, std::uint32_t v) { SetU32(data_, offset, v); }
void ByteWriter::patch_u16(std::size_t offset, std::uint32_t v) { SetU16(data_, offset, static_cast<std::uint16_t>(v)); }

static void Reserve(Bytes& data, std::size_t end)
{
    if (data.size() < end)
        data.resize(end, 0);
}

void SetU8(Bytes& data, std::size_t offset, std::uint8_t v)
{
    Reserve(data, offset + 1);
    data[offset] = v;
}

void SetU16(Bytes& data, std::size_t offset, std::uint16_t v)
{
    Reserve(data, offset + 2);
    data[offset] = static_cast<std::uint8_t>(v);
    data[offset + 1] = static_cast<std::uint8_t>(v >> 8);
}

void SetU32(Bytes& data, std::size_t offset, std::uint32_t v)
{
    Reserve(data, offset + 4);
    for (int i = 0; i < 4; ++i)
        data[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void SetF32(Bytes& data, std::size_t offset, float v)
{
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    SetU32(data, offset, bits);
}

void SetBytes(Bytes& data, std::size_t offset, std::string_view bytes)
{
    Reserve(data, offset + bytes.size());
    std::memcpy(data.data() + offset, bytes.data(), bytes.size());
}

Bytes Truncated(Bytes data, std::size_t size)
{
    if (size < data.size())
        data.resize(size);
    return data;
}

Bytes Spliced(Bytes data, std::size_t offset, std::size_t remove, const Bytes& insert)
{
    // The offset is clamped first so that the subtraction below cannot wrap. With 10 bytes, offset
    // 8 and remove 5, only 2 bytes go; an offset of 20 becomes 10 and the call just appends.
    if (offset > data.size())
        offset = data.size();
    if (remove > data.size() - offset)
        remove = data.size() - offset;
    data.erase(data.begin() + static_cast<std::ptrdiff_t>(offset),
               data.begin() + static_cast<std::ptrdiff_t>(offset + remove));
    data.insert(data.begin() + static_cast<std::ptrdiff_t>(offset), insert.begin(), insert.end());
    return data;
}

std::uint16_t GetU16(const Bytes& data, std::size_t offset)
{
    // Comparing what is left, not offset + 2, keeps a huge offset from wrapping round and passing
    // the test.
    if (offset > data.size() || data.size() - offset < 2)
        return 0;
    return static_cast<std::uint16_t>(data[offset] | (data[offset + 1] << 8));
}

std::uint32_t GetU32(const Bytes& data, std::size_t offset)
{
    if (offset > data.size() || data.size() - offset < 4)
        return 0;
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | data[offset + i];
    return v;
}

float GetF32(const Bytes& data, std::size_t offset)
{
    std::uint32_t bits = GetU32(data, offset);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

std::string GetString(const Bytes& data, std::size_t offset, std::size_t max)
{
    std::string out;
    for (std::size_t i = 0; i < max && offset + i < data.size() && data[offset + i]; ++i)
        out.push_back(static_cast<char>(data[offset + i]));
    return out;
}

Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

bool MakeDirectories(const std::string& path_of_file)
{
    // Starting at 1 skips a leading slash, whose folder name would be empty. "a/b/c.bin" makes "a"
    // and then "a/b"; the part after the last slash is never made, so a folder path needs a
    // trailing slash.
    for (std::size_t i = 1; i < path_of_file.size(); ++i) {
        if (path_of_file[i] != '/')
            continue;
        std::string dir = path_of_file.substr(0, i);
        if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

bool WriteFile(const std::string& path, const Bytes& data)
{
    if (!MakeDirectories(path))
        return false;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // Closing flushes buffered bytes and can itself fail, so fclose stands first, where a failed
    // write cannot short-circuit it and leak the handle.
    ok = (std::fclose(f) == 0) && ok;
    return ok;
}

bool ReadFile(const std::string& path, Bytes& out)
{
    out.clear();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::uint8_t buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.insert(out.end(), buf, buf + n);
    // fread gives 0 both at the end and on an error; ferror tells them apart. After an error, out
    // keeps the bytes read so far.
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

}  // namespace gen
