// progdump: prints every table of a game-program file, in the raw text form that progasm
// reads back to the same file.
//   progdump FILE
#include "tools/lib/progs_asm.h"

#include <cstdio>
#include <fstream>
#include <iterator>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: progdump FILE\n");
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "progdump: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        std::fputs(progbuild::Dump(file).c_str(), stdout);
    } catch (const progbuild::Error& e) {
        std::fprintf(stderr, "progdump: %s: %s\n", argv[1], e.text.c_str());
        return 1;
    }
    return 0;
}
