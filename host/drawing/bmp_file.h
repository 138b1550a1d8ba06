// Windows bitmaps, read and written in one place: the gauges' own 8-bit
// palette pictures (as a module's resource holds them, or as a .bmp file)
// and the pictures of any kind a panel's background may be.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "drawing/canvas.h"

namespace panel {

// An 8-bit palette picture.
struct Bitmap {
    int width = 0;
    int height = 0;
    int bit_count = 0;
    std::vector<Rgb> palette;
    std::vector<uint8_t> pixels;  // palette indices, top row first

    Rgb At(int x, int y) const { return palette[pixels[size_t(y) * size_t(width) + size_t(x)]]; }
};

// A .bmp file of any kind the simulator's panels use (8 or 24 bits,
// among others), as an RGB picture. Its claimed size is checked before
// any picture is allocated (a file of a few bytes may claim any size):
// more than `max_side` pixels a side, or uncompressed rows that are not
// all in the file, are refused with the reason. Throws std::runtime_error.
Canvas DecodeBmpPicture(const std::vector<uint8_t>& bytes, int max_side);

// Parses a bitmap from its info header on (the form a resource holds: the
// rows follow the palette). Throws std::runtime_error on anything but an
// uncompressed 8-bit picture whose every byte is in the data.
Bitmap ParseDib(const uint8_t* data, size_t size);
// Parses a .bmp file's bytes: the file header, whose offset says where the
// rows are (a paint program may leave a gap after the palette), then the
// same as ParseDib.
Bitmap ParseBmpFile(const std::vector<uint8_t>& bytes);

// A .bmp file of the picture, bottom row first: 8 bits with its palette
// (the count in the header is the palette's own), or 24 bits.
std::vector<uint8_t> EncodeBmp(const Bitmap& bitmap);
std::vector<uint8_t> EncodeBmp(const Canvas& canvas);

}  // namespace panel
