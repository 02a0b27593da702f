/*
 * Joins files into one archive in memory, noting where each one's data starts and patching the
 * directory offset into the header once the data has been written.
 */
#include "tools/lib/pak.h"

namespace gen {

Bytes Pak_Build(const std::vector<PakFile>& files)
{
    ByteWriter w;
    w.text("PACK");
    w.u32(0);  // directory offset, patched below
    w.u32(static_cast<std::uint32_t>(files.size() * kPakEntrySize));
    std::vector<std::uint32_t> positions;
    positions.reserve(files.size());
    for (const PakFile& f : files) {
        positions.push_back(static_cast<std::uint32_t>(w.size()));
        w.bytes(f.data);
    }
    w.patch_u32(4, static_cast<std::uint32_t>(w.size()));
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Cutting to 55 characters leaves at least one byte of the field free.
        w.fixed(files[i].name.substr(0, kPakNameSize - 1), kPakNameSize);
        w.u32(positions[i]);
        w.u32(static_cast<std::uint32_t>(files[i].data.size()));
    }
    return w.take();
}

}  // namespace gen
