// mkpak OUT.pak DIR [NAME ...]
// Packs files of DIR under their names relative to DIR: the NAMEs given, in that order, or
// else every file below DIR in sorted order (names beginning with '.' are left out).
#include "tools/lib/bytes.h"
#include "tools/lib/pak.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

// Gathers the names first, from the arguments or from a walk of the directory, then reads each
// file whole into the pack writer. The output is written only after the last file has been read,
// so a name that is too long or a file that can't be read ends the run with status 1 and leaves
// OUT.pak as it was.
int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: mkpak OUT.pak DIR [NAME ...]\n");
        return 2;
    }
    std::string dir = argv[2];
    std::vector<std::string> names;
    for (int i = 3; i < argc; ++i)
        names.push_back(argv[i]);
    if (names.empty()) {
        std::error_code ec;
        // With an error code passed in, a failed step ends the loop instead of throwing, and ec is
        // looked at once after it.
        for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            std::string leaf = it->path().filename().string();
            if (!leaf.empty() && leaf[0] == '.') {
                // Skipping the entry alone would still let the walk go down into a hidden
                // directory and pack what lies below it.
                if (it->is_directory())
                    it.disable_recursion_pending();
                continue;
            }
            if (it->is_regular_file())
                names.push_back(fs::relative(it->path(), dir).generic_string());
        }
        if (ec) {
            std::fprintf(stderr, "mkpak: couldn't list %s\n", dir.c_str());
            return 1;
        }
        // Directory walks come in no fixed order; sorting makes the pack's order depend on the
        // names alone.
        std::sort(names.begin(), names.end());
    }
    gen::PakWriter pak;
    for (const std::string& n : names) {
        if (n.size() >= gen::kPakNameSize) {
            std::fprintf(stderr, "mkpak: name too long for a pack: %s\n", n.c_str());
            return 1;
        }
        gen::Bytes data;
        if (!gen::ReadFile(dir + "/" + n, data)) {
            std::fprintf(stderr, "mkpak: couldn't read %s/%s\n", dir.c_str(), n.c_str());
            return 1;
        }
        pak.add(n, std::move(data));
    }
    if (!gen::WriteFile(argv[1], pak.build())) {
        std::fprintf(stderr, "mkpak: couldn't write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s: %zu files\n", argv[1], pak.count());
    return 0;
}
