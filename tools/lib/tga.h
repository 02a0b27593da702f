#pragma once
// 24-bit uncompressed TGA images as RGB rows from the top: reading (either origin), writing
// (bottom origin, as screenshots are), and the comparison the golden-image tests and tgacmp use.
#include <cstdint>
#include <string>
#include <vector>

namespace gen {

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // width × height × 3, top row first

    const std::uint8_t* at(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

// Header of 18 bytes (type 2, 24 bits, bottom-left origin), then BGR rows bottom first.
std::vector<std::uint8_t> Tga_WriteRgb(const RgbImage& image);
// False with "not a 24-bit uncompressed TGA" (or a short-file text) in error.
bool Tga_ReadRgb(const std::vector<std::uint8_t>& bytes, RgbImage* image, std::string* error);
bool Tga_ReadRgbFile(const std::string& path, RgbImage* image, std::string* error);
bool Tga_WriteRgbFile(const std::string& path, const RgbImage& image);

struct TgaComparison {
    bool same_size = false;
    long bad_pixels = 0;      // pixels with a channel differing by more than the tolerance
    int largest_difference = 0;
    RgbImage diff;            // black where within tolerance, the difference (scaled) elsewhere
};
TgaComparison Tga_Compare(const RgbImage& expected, const RgbImage& actual, int tolerance);

}  // namespace gen
