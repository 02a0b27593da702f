/*
 * Converts between RGB pixels held top row first and 24-bit TGA bytes, and compares two such
 * images. The encoder and decoder work on byte vectors; the file functions only move those bytes
 * to and from disk, so the format checks sit in one place. Both directions swap red and blue,
 * because TGA stores pixels as BGR.
 */
#include "tools/lib/tga.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace gen {

std::vector<std::uint8_t> Tga_WriteRgb(const RgbImage& image)
{
    std::vector<std::uint8_t> out(18, 0);
    out[2] = 2;
    // Sizes are 16-bit little-endian, so a side must fit in 65535: 640 is stored as 128, 2 (2 *
    // 256 + 128).
    out[12] = static_cast<std::uint8_t>(image.width & 255);
    out[13] = static_cast<std::uint8_t>(image.width >> 8);
    out[14] = static_cast<std::uint8_t>(image.height & 255);
    out[15] = static_cast<std::uint8_t>(image.height >> 8);
    out[16] = 24;
    out.reserve(18 + image.rgb.size());
    // Byte 17 stays 0, which marks a bottom-left origin, so the last row has to go out first.
    for (int y = image.height - 1; y >= 0; --y)
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.at(x, y);
            out.push_back(p[2]);
            out.push_back(p[1]);
            out.push_back(p[0]);
        }
    return out;
}

bool Tga_ReadRgb(const std::vector<std::uint8_t>& bytes, RgbImage* image, std::string* error)
{
    // The length test comes first so that the header bytes can be indexed. A colour map or any
    // type other than 2 is refused.
    if (bytes.size() < 18 || bytes[1] != 0 || bytes[2] != 2 || bytes[16] != 24) {
        *error = "not a 24-bit uncompressed TGA";
        return false;
    }
    const int id_length = bytes[0];
    const int width = bytes[12] | bytes[13] << 8;
    const int height = bytes[14] | bytes[15] << 8;
    const bool top_origin = (bytes[17] & 0x20) != 0;
    // The id field sits between header and pixels and counts towards the needed length. Bytes
    // beyond it are ignored.
    const std::size_t need = 18 + static_cast<std::size_t>(id_length) + static_cast<std::size_t>(width) * height * 3;
    if (bytes.size() < need) {
        *error = "TGA file shorter than its header says";
        return false;
    }
    // The image is changed only from here on, so a failed read leaves the caller's image as it
    // was.
    image->width = width;
    image->height = height;
    image->rgb.assign(static_cast<std::size_t>(width) * height * 3, 0);
    const std::uint8_t* source = bytes.data() + 18 + id_length;
    for (int row = 0; row < height; ++row) {
        // In a bottom-origin file of height 4, file row 0 lands in image row 3.
        const int y = top_origin ? row : height - 1 - row;
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* s = source + (static_cast<std::size_t>(row) * width + x) * 3;
            std::uint8_t* d = &image->rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
        }
    }
    return true;
}

bool Tga_ReadRgbFile(const std::string& path, RgbImage* image, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot open " + path;
        return false;
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return Tga_ReadRgb(bytes, image, error);
}

bool Tga_WriteRgbFile(const std::string& path, const RgbImage& image)
{
    const std::vector<std::uint8_t> bytes = Tga_WriteRgb(image);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

TgaComparison Tga_Compare(const RgbImage& expected, const RgbImage& actual, int tolerance)
{
    TgaComparison result;
    // Comparing the buffer sizes too lets the loop index both images with one counter.
    result.same_size = expected.width == actual.width && expected.height == actual.height &&
                       expected.rgb.size() == actual.rgb.size();
    if (!result.same_size) return result;
    result.diff.width = actual.width;
    result.diff.height = actual.height;
    result.diff.rgb.assign(actual.rgb.size(), 0);
    for (std::size_t i = 0; i < actual.rgb.size(); i += 3) {
        // A pixel is judged by its worst channel, and a difference equal to the tolerance still
        // passes.
        int worst = 0;
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(expected.rgb[i + c] - actual.rgb[i + c]));
        result.largest_difference = std::max(result.largest_difference, worst);
        if (worst > tolerance) {
            ++result.bad_pixels;
            // The base of 64 keeps a bad pixel visible even in channels that match. A difference
            // of 10 gives 104, and from 48 up the value is capped at 255.
            for (int c = 0; c < 3; ++c)
                result.diff.rgb[i + c] =
                    static_cast<std::uint8_t>(std::min(255, 64 + 4 * std::abs(expected.rgb[i + c] - actual.rgb[i + c])));
        }
    }
    return result;
}

}  // namespace gen
