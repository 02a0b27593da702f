// tgaprobe FILE X Y : prints "R G B" of the pixel at (X, Y), counted from the top-left corner.
// Exit 2 when the file is not a 24-bit uncompressed TGA or the pixel lies outside it.
#include "tools/lib/tga.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: tgaprobe FILE X Y\n");
        return 2;
    }
    gen::RgbImage image;
    std::string error;
    if (!gen::Tga_ReadRgbFile(argv[1], &image, &error)) {
        fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 2;
    }
    const int x = atoi(argv[2]), y = atoi(argv[3]);
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) {
        fprintf(stderr, "%s: pixel %d %d is outside the %dx%d image\n", argv[1], x, y, image.width, image.height);
        return 2;
    }
    const std::uint8_t* p = image.at(x, y);
    printf("%d %d %d\n", p[0], p[1], p[2]);
    return 0;
}
