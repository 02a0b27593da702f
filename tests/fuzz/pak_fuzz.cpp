// Pack files: any file opens as a pack or is refused with its message, and every entry of an
// opened pack reads back from inside the file.
#ifdef MARVOLEN_FUZZ
#include "tests/fuzz/fuzz_support.h"

#include "core/files.h"
#include "core/sys.h"
#include "tools/lib/pak.h"

#include <cstdlib>
#include <vector>

std::vector<gen::Bytes> FuzzSeeds()
{
    return {gen::Pak_Build({{"maps/start.bsp", gen::Bytes(40, 7)}, {"gfx.wad", gen::ToBytes("WAD2")}}),
            gen::Pak_Build({{"progs.dat", gen::Bytes(3, 1)}, {"sound/../x.wav", {}}, {"a", gen::Bytes(300, 2)}}),
            gen::Pak_Build({})};
}

void FuzzOne(const uint8_t* data, size_t size)
{
    const std::string path = Fuzz_WriteGameFile("fuzz.pak", data, size);
    PackFile* pack = COM_OpenPackFile(path.c_str());
    if (!pack) return;
    std::vector<unsigned char> bytes;
    for (int i = 0; i < pack->numfiles; ++i) {
        const PackEntry& entry = pack->files[i];
        if (entry.position < 0 || entry.length < 0 || static_cast<size_t>(entry.position) + entry.length > size) std::abort();
        bytes.resize(static_cast<size_t>(entry.length));
        System_FileSeek(pack->handle, entry.position);
        if (entry.length && System_FileRead(pack->handle, bytes.data(), entry.length) != entry.length) std::abort();
    }
    System_FileClose(pack->handle);
}
#endif
