// TGA images: any file decodes to an image of the size it claims or to none.
#ifdef MARVOLEN_FUZZ
#include "tests/fuzz/fuzz_support.h"

#include "models/image.h"
#include "tools/lib/images.h"

std::vector<gen::Bytes> FuzzSeeds()
{
    const gen::RgbaImage image = gen::Image_Pattern(8, 6, 3, true);
    gen::TgaOptions rle, top;
    rle.type = 10;
    top.top_origin = true;
    gen::PcxOptions crossing;
    crossing.runs_cross_rows = true;
    gen::Bytes indices(48), palette(768);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>(i / 5);
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i);
    (void)rle, (void)top, (void)crossing;
    // A bare header of the largest size: its pixels must not be allocated before they are known to be there.
    gen::Bytes bare = gen::Truncated(gen::Tga_Build(image), 18);
    gen::SetU16(bare, 12, Image_MaxDimension);
    gen::SetU16(bare, 14, Image_MaxDimension);
    return {gen::Tga_Build(image), gen::Tga_Build(image, rle), gen::Tga_Build(image, top), bare};
}

void FuzzOne(const uint8_t* data, size_t size)
{
    unsigned char* pixels = Image_DecodeTGA(data, size, "fuzz");
    if (!pixels) return;
    // Every pixel of the size it reports is there to read.
    volatile unsigned char sum = 0;
    for (long long i = 0; i < static_cast<long long>(Image_LastWidth) * Image_LastHeight * 4; ++i) sum = sum + pixels[i];
    Image_Free(pixels);
}
#endif
