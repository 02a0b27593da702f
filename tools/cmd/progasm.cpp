// progasm: assembles the game-program text form into a program file.
//   progasm SOURCE -o OUTPUT [--layout enhanced|compatible]
// The syntax is described at the top of tools/lib/progs_asm.cpp.
#include "tools/lib/progs_asm.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

// Reads the whole source into memory, assembles it there and opens the output only when that has
// succeeded, so an error in the source leaves an existing output file untouched. Bad arguments,
// unreadable input, assembly errors and failed writes all end with status 1 and a message on
// standard error.
int main(int argc, char** argv)
{
    const char* source = nullptr;
    const char* output = nullptr;
    // Stays empty unless --layout is given, and Assemble receives it in that state.
    std::optional<progbuild::Layout> layout;
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "-o") && i + 1 < argc) {
            output = argv[++i];
        } else if (!std::strcmp(argv[i], "--layout") && i + 1 < argc) {
            const char* name = argv[++i];
            if (!std::strcmp(name, "enhanced")) layout = progbuild::Layout::Enhanced;
            else if (!std::strcmp(name, "compatible")) layout = progbuild::Layout::Compatible;
            else {
                std::fprintf(stderr, "progasm: unknown layout '%s'\n", name);
                return 1;
            }
        } else if (!source && argv[i][0] != '-') {
            // Taken only while no source is set, so a second plain name ends up as an unexpected
            // argument.
            source = argv[i];
        } else {
            std::fprintf(stderr, "progasm: unexpected argument '%s'\n", argv[i]);
            return 1;
        }
    }
    if (!source || !output) {
        std::fprintf(stderr, "usage: progasm SOURCE -o OUTPUT [--layout enhanced|compatible]\n");
        return 1;
    }
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "progasm: cannot read %s\n", source);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::vector<uint8_t> file;
    try {
        file = progbuild::Assemble(text.str(), source, layout);
    } catch (const progbuild::Error& e) {
        std::fprintf(stderr, "progasm: %s\n", e.text.c_str());
        return 1;
    }
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    // Closing flushes what is still buffered, so a write that fails this late shows in the stream
    // state tested next. The same test catches an output that couldn't be opened.
    out.close();
    if (!out) {
        std::fprintf(stderr, "progasm: cannot write %s\n", output);
        return 1;
    }
    return 0;
}
