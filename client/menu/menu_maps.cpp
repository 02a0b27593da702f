// The extra maps offered by the game options: the map files of the base game and of the game
// named by "-game", collected once at start-up.
#include "client/menu/menu.h"
#include "core/files.h"
#include "platform/fileio.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kMaxExtraMaps = 127;
constexpr int kNameSize = 32;

char extra_maps[kMaxExtraMaps][kNameSize];
int extra_map_count = 0;

// Adds the folder's "*.bsp" files, in name order, each up to its first '.' and at most 31
// characters.
void ScanFolder(const std::string& folder)
{
    for (const std::string& file : Platform_ListDirectory(folder.c_str(), "*.bsp")) {
        if (extra_map_count >= kMaxExtraMaps) return;
        size_t length = std::min(file.find('.'), size_t{kNameSize - 1});
        // The game options start a map by its name between quotes, which a quote would end.
        if (file.find('"') < length) continue;
        std::memcpy(extra_maps[extra_map_count], file.data(), length);
        extra_maps[extra_map_count][length] = 0;
        ++extra_map_count;
    }
}

}  // namespace

void Menu_ScanExtraMaps()
{
    extra_map_count = 0;
    std::string base = COM_BaseDirectory();
    ScanFolder(base + "/kv1/maps");
    if (!COM_GameName[0] || std::strncmp(COM_GameName, "kv1", 3) == 0) return;
    ScanFolder(base + "/" + COM_GameName + "/maps");
}

int Menu_ExtraMapCount() { return extra_map_count; }

const char* Menu_ExtraMapName(int index)
{
    return index >= 0 && index < extra_map_count ? extra_maps[index] : "";
}
