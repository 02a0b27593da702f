#pragma once
// Image files: TGA (types 2, 3, 10), PCX, PNG through libpng and JPEG through libjpeg.
// Images are given as RGBA, 8 bits per channel, rows from the top.
#include "tools/lib/bytes.h"

#include <string>

namespace gen {

struct RgbaImage {
    int width = 0;
    int height = 0;
    Bytes rgba;  // width × height × 4

    std::uint8_t* at(int x, int y) { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
    const std::uint8_t* at(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

// A deterministic picture with distinct neighbouring pixels; alpha varies when asked.
RgbaImage Image_Pattern(int width, int height, int seed, bool vary_alpha = false);
// A palette image turned into RGBA through a 768-byte palette (alpha 255).
RgbaImage Image_FromIndices(int width, int height, const Bytes& indices, const Bytes& palette);

struct TgaOptions {
    int type = 2;      // 2 true colour, 10 run-length true colour, 3 grey (readers may refuse it)
    int bits = 32;     // 24 or 32 (type 3 writes 8)
    std::string id;    // identification bytes written after the header
    bool top_origin = false;  // rows top first with the origin bit set; default bottom first
};
// Run-length packets run across row ends (the file is one stream of pixels).
Bytes Tga_Build(const RgbaImage& image, const TgaOptions& options = {});

struct PcxOptions {
    bool runs_cross_rows = false;  // a run may continue on the next row
};
// 8-bit palette PCX (version 5, run-length): header, data, then 0x0c and the 768-byte palette.
Bytes Pcx_Build(int width, int height, const Bytes& indices, const Bytes& palette, const PcxOptions& options = {});

enum class PngKind { Rgba, Rgb, Grey, GreyAlpha, PaletteTrns, Rgba16 };
// For Grey the red channel is written; for PaletteTrns the image's colours must number at
// most 256 (indices are assigned in first-seen order) and alpha 0 pixels become transparent.
Bytes Png_Build(const RgbaImage& image, PngKind kind);

enum class JpegKind { Rgb, Grey, Cmyk };
Bytes Jpeg_Build(const RgbaImage& image, JpegKind kind, int quality = 95);

}  // namespace gen
