// tgacmp EXPECTED ACTUAL [--tol N] [--max-bad P%] [--diff FILE]
// Compares two 24-bit TGAs channel by channel: a pixel is bad when a channel differs by more
// than N (default 0); the images match when at most P percent of the pixels are bad (default 0).
// Exit 0 on a match, 1 on a mismatch (the difference image is written, by default to
// ACTUAL with ".diff.tga" in place of ".tga"), 2 on bad arguments, unreadable files or images
// of different sizes.
#include "tools/lib/tga.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    const char* paths[2] = {nullptr, nullptr};
    int tolerance = 0;
    double max_bad_percent = 0;
    std::string diff_path;
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--tol") == 0 && i + 1 < argc) {
            tolerance = atoi(argv[++i]);
        } else if (strcmp(argv[i], "--max-bad") == 0 && i + 1 < argc) {
            max_bad_percent = atof(argv[++i]);  // "0.5%" reads as 0.5
        } else if (strcmp(argv[i], "--diff") == 0 && i + 1 < argc) {
            diff_path = argv[++i];
        } else if (argv[i][0] != '-' && count < 2) {
            paths[count++] = argv[i];
        } else {
            count = -1;
            break;
        }
    }
    if (count != 2 || tolerance < 0 || max_bad_percent < 0) {
        fprintf(stderr, "usage: tgacmp EXPECTED ACTUAL [--tol N] [--max-bad P%%] [--diff FILE]\n");
        return 2;
    }
    gen::RgbImage images[2];
    for (int i = 0; i < 2; ++i) {
        std::string error;
        if (!gen::Tga_ReadRgbFile(paths[i], &images[i], &error)) {
            fprintf(stderr, "%s: %s\n", paths[i], error.c_str());
            return 2;
        }
    }
    const gen::TgaComparison result = gen::Tga_Compare(images[0], images[1], tolerance);
    if (!result.same_size) {
        fprintf(stderr, "size mismatch: %s is %dx%d, %s is %dx%d\n", paths[0], images[0].width, images[0].height,
                paths[1], images[1].width, images[1].height);
        return 2;
    }
    const long pixels = static_cast<long>(images[0].width) * images[0].height;
    const double bad_percent = pixels ? 100.0 * static_cast<double>(result.bad_pixels) / static_cast<double>(pixels) : 0;
    printf("%ld of %ld pixels beyond %d (%.3f%%), largest difference %d\n", result.bad_pixels, pixels, tolerance,
           bad_percent, result.largest_difference);
    if (bad_percent <= max_bad_percent) return 0;
    if (diff_path.empty()) {
        diff_path = paths[1];
        if (diff_path.size() > 4 && diff_path.compare(diff_path.size() - 4, 4, ".tga") == 0)
            diff_path.resize(diff_path.size() - 4);
        diff_path += ".diff.tga";
    }
    if (gen::Tga_WriteRgbFile(diff_path, result.diff)) printf("difference written to %s\n", diff_path.c_str());
    return 1;
}
