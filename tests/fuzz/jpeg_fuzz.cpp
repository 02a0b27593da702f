// JPEG images: any file decodes to an image of the size it claims or to none.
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
    return {gen::Jpeg_Build(image, gen::JpegKind::Rgb), gen::Jpeg_Build(image, gen::JpegKind::Grey), gen::Jpeg_Build(image, gen::JpegKind::Cmyk, 50)};
}

void FuzzOne(const uint8_t* data, size_t size)
{
    unsigned char* pixels = Image_DecodeJPEG(data, size, "fuzz");
    if (!pixels) return;
    // Every pixel of the size it reports is there to read.
    volatile unsigned char sum = 0;
    for (long long i = 0; i < static_cast<long long>(Image_LastWidth) * Image_LastHeight * 4; ++i) sum = sum + pixels[i];
    Image_Free(pixels);
}
#endif
