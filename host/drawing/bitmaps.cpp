#include "drawing/bitmaps.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "core/module_resources.h"

namespace panel {

namespace {

uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t U16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

}  // namespace

Bitmap ParseDib(const uint8_t* data, size_t size) {
    if (size < 40 || U32(data) < 40) throw std::runtime_error("bitmap: no BITMAPINFOHEADER");
    uint32_t header_size = U32(data);
    int32_t width = static_cast<int32_t>(U32(data + 4));
    int32_t height = static_cast<int32_t>(U32(data + 8));
    Bitmap bitmap;
    bitmap.bit_count = U16(data + 14);
    uint32_t compression = U32(data + 16);
    uint32_t colours = U32(data + 32);
    if (bitmap.bit_count != 8 || compression != 0)
        throw std::runtime_error("bitmap: only uncompressed 8-bit pictures are supported");
    if (width <= 0 || height == 0 || width > 4096 || height > 4096 || height < -4096)
        throw std::runtime_error("bitmap: bad size");
    if (colours == 0) colours = 256;
    if (colours > 256) throw std::runtime_error("bitmap: bad palette size");
    bool bottom_up = height > 0;
    bitmap.width = width;
    bitmap.height = bottom_up ? height : -height;
    // Every size is checked against what is left of the data, so that no
    // sum of header fields can wrap round past its end.
    size_t stride = (size_t(width) + 3) & ~size_t(3);
    size_t palette_at = header_size;
    if (palette_at > size || 4 * size_t(colours) > size - palette_at) throw std::runtime_error("bitmap: truncated");
    size_t pixels_at = palette_at + 4 * size_t(colours);
    if (stride * size_t(bitmap.height) > size - pixels_at) throw std::runtime_error("bitmap: truncated");
    for (uint32_t i = 0; i < colours; ++i) {
        const uint8_t* entry = data + palette_at + 4 * i;
        bitmap.palette.push_back({entry[2], entry[1], entry[0]});
    }
    bitmap.pixels.resize(size_t(width) * size_t(bitmap.height));
    for (int y = 0; y < bitmap.height; ++y) {
        int row = bottom_up ? bitmap.height - 1 - y : y;
        std::memcpy(&bitmap.pixels[size_t(y) * size_t(width)], data + pixels_at + stride * size_t(row), size_t(width));
    }
    for (uint8_t index : bitmap.pixels)
        if (index >= colours) throw std::runtime_error("bitmap: pixel outside the palette");
    return bitmap;
}

Bitmap ParseBmpFile(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < 14 || bytes[0] != 'B' || bytes[1] != 'M') throw std::runtime_error("bitmap: not a BMP file");
    return ParseDib(bytes.data() + 14, bytes.size() - 14);
}

std::optional<Bitmap> LoadModuleBitmap(const ModuleLibrary& module, uint32_t id) {
    std::optional<std::vector<uint8_t>> bytes = ModuleBitmapBytes(module, id);
    if (!bytes) return std::nullopt;
    try {
#if defined(_WIN32)
        return ParseDib(bytes->data(), bytes->size());
#else
        return ParseBmpFile(*bytes);
#endif
    } catch (const std::exception& failure) {
        throw std::runtime_error(BitmapOrigin(module, id) + ": " + failure.what());
    }
}

}  // namespace panel
