#pragma once
// Image loaders (TGA, PCX, JPEG, PNG) and the external image search.
// Every loader gives RGBA pixels, 8 bits a channel, rows from the top, taken from the system
// heap (release them with Image_Free) and leaves the size in Image_LastWidth/Height.

#include <cstddef>
#include <cstdint>

extern int Image_LastWidth;
extern int Image_LastHeight;

// Larger images are refused: their size comes from the file and would be allocated unchecked.
constexpr int Image_MaxDimension = 8192;

unsigned char* loadimage(const char* name, int report);
unsigned char* SearchIMAGE(const char* folder, const char* name);
unsigned char* LoadIMAGE(const char* path);

// Readers on an open file of the given length; each closes the file.
unsigned char* LoadTGA(int handle, int length, const char* path);
unsigned char* LoadPCX(int handle, int length, const char* path);
unsigned char* LoadJPEG(int handle, int length, const char* path);
unsigned char* LoadPNG(int handle, int length, const char* path);

// The same readers on bytes already in memory.
unsigned char* Image_DecodeTGA(const uint8_t* data, size_t length, const char* path);
unsigned char* Image_DecodePCX(const uint8_t* data, size_t length, const char* path);
unsigned char* Image_DecodeJPEG(const uint8_t* data, size_t length, const char* path);
unsigned char* Image_DecodePNG(const uint8_t* data, size_t length, const char* path);

void Image_Free(unsigned char* pixels);
