/*
 * Reads and writes BMP pictures. ParsePalettePicture checks and unpacks 8-bit uncompressed palette
 * pictures from the info header onward; it serves both a bare DIB (ParseDib) and a .bmp file past
 * its 14-byte file header (ParseBmpFile). DecodeBmpPicture hands any BMP to stb_image for RGB
 * colour, after checking its size and length against the headers. Both EncodeBmp overloads write
 * bottom-up files starting from Headers. Multi-byte fields are little-endian and are read and
 * written byte by byte.
 */
#include "drawing/bmp_file.h"

#include <stb_image.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

namespace panel {

namespace {

// Holds 'BM', the file size, two reserved words and the offset of the rows.
constexpr size_t FileHeaderSize = 14;
// The BITMAPINFOHEADER size; larger info headers begin with the same fields.
constexpr size_t InfoHeaderSize = 40;

// Little-endian whatever the host's byte order; p must point at four readable bytes.
uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t U16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

// Writes little-endian; the caller keeps bytes at through at + 3 inside the vector.
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

void Put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
    bytes[at] = uint8_t(value), bytes[at + 1] = uint8_t(value >> 8);
}

// What a bitmap's info header says, as it says it.
struct InfoHeader {
    uint32_t size = 0;
    int32_t width = 0;
    int32_t height = 0;  // negative: top row first
    uint16_t bit_count = 0;
    uint32_t compression = 0;  // 0: uncompressed rows
    uint32_t colours = 0;      // palette entries; 0: as many as the bits allow
};

// The info header at `info`, which holds InfoHeaderSize bytes at least.
InfoHeader ReadInfoHeader(const uint8_t* info) {
    // Field offsets within the info header: width 4, height 8, bit count 14, compression 16,
    // palette entries used 32.
    return {.size = U32(info),
            .width = static_cast<int32_t>(U32(info + 4)),
            .height = static_cast<int32_t>(U32(info + 8)),
            .bit_count = U16(info + 14),
            .compression = U32(info + 16),
            .colours = U32(info + 32)};
}

// What a .bmp file's two headers say, as they say it.
struct BmpHeaders {
    uint32_t pixels_at = 0;  // where the rows begin, from the file's start
    InfoHeader info;

    // Negated in 64 bits so that a height of INT32_MIN does not overflow.
    uint64_t Rows() const { return info.height < 0 ? uint64_t(-int64_t(info.height)) : uint64_t(info.height); }
    // The bytes one row takes, padded to four.
    uint64_t Stride() const {
        uint64_t wide = info.width < 0 ? uint64_t(-int64_t(info.width)) : uint64_t(info.width);
        // Bits per row rounded up to a multiple of 32: 10 pixels at 8 bits is 80 bits, and (80 +
        // 31) / 32 * 4 = 12 bytes.
        return (wide * info.bit_count + 31) / 32 * 4;
    }
    // The bytes the file needs, from its start to its last row's end.
    uint64_t Needs() const { return uint64_t(pixels_at) + Stride() * Rows(); }
};

// The file's headers; nothing when it ends before its info header does.
std::optional<BmpHeaders> ReadBmpHeaders(const std::vector<uint8_t>& bytes) {
    // Needs the file header plus a 40-byte info header; the row offset is read from byte 10.
    if (bytes.size() < FileHeaderSize + InfoHeaderSize) return std::nullopt;
    return BmpHeaders{U32(bytes.data() + 10), ReadInfoHeader(bytes.data() + FileHeaderSize)};
}

// `rows_at`: where the rows begin, counted from the info header; when not
// given, right after the palette.
Bitmap ParsePalettePicture(const uint8_t* data, size_t size, std::optional<size_t> rows_at) {
    // The first field is the header's own size, which must be at least 40.
    if (size < InfoHeaderSize || U32(data) < InfoHeaderSize) throw std::runtime_error("bitmap: no BITMAPINFOHEADER");
    const InfoHeader info = ReadInfoHeader(data);
    const uint32_t header_size = info.size;
    const int32_t width = info.width, height = info.height;
    uint32_t colours = info.colours;
    Bitmap bitmap;
    bitmap.bit_count = info.bit_count;
    if (bitmap.bit_count != 8 || info.compression != 0)
        throw std::runtime_error("bitmap: only uncompressed 8-bit pictures are supported");
    // Width must be 1 to 4096, and height -4096 to 4096 but not 0; a negative height means the
    // rows are stored top first.
    if (width <= 0 || height == 0 || width > 4096 || height > 4096 || height < -4096)
        throw std::runtime_error("bitmap: bad size");
    // 0 means the full 256 entries an 8-bit index can reach.
    if (colours == 0) colours = 256;
    if (colours > 256) throw std::runtime_error("bitmap: bad palette size");
    bool bottom_up = height > 0;
    bitmap.width = width;
    bitmap.height = bottom_up ? height : -height;
    // Every size is checked against what is left of the data, so that no
    // sum of header fields can wrap round past its end.
    size_t stride = (size_t(width) + 3) & ~size_t(3);
    size_t palette_at = header_size;
    // Each check compares against what remains after a start already known to lie within size, so
    // no sum is formed that could wrap.
    if (palette_at > size || 4 * size_t(colours) > size - palette_at) throw std::runtime_error("bitmap: truncated");
    size_t palette_end = palette_at + 4 * size_t(colours);
    // For a bare DIB with a 40-byte header and 256 colours, the rows begin at 40 + 1024 = 1064.
    size_t pixels_at = rows_at.value_or(palette_end);
    if (pixels_at < palette_end) throw std::runtime_error("bitmap: its rows begin inside its palette");
    if (pixels_at > size || stride * size_t(bitmap.height) > size - pixels_at)
        throw std::runtime_error("bitmap: truncated");
    for (uint32_t i = 0; i < colours; ++i) {
        const uint8_t* entry = data + palette_at + 4 * i;
        // Entries are stored as blue, green, red and a spare byte; the bitmap keeps them as red,
        // green, blue.
        bitmap.palette.push_back({entry[2], entry[1], entry[0]});
    }
    bitmap.pixels.resize(size_t(width) * size_t(bitmap.height));
    for (int y = 0; y < bitmap.height; ++y) {
        // A bottom-up picture stores its bottom row first, so output row 0 comes from stored row
        // height - 1.
        int row = bottom_up ? bitmap.height - 1 - y : y;
        std::memcpy(&bitmap.pixels[size_t(y) * size_t(width)], data + pixels_at + stride * size_t(row), size_t(width));
    }
    // Every index is checked, so a 16-colour picture with a pixel of 20 is refused and later
    // palette lookups stay in range.
    for (uint8_t index : bitmap.pixels)
        if (index >= colours) throw std::runtime_error("bitmap: pixel outside the palette");
    return bitmap;
}

// The two headers of a bottom-up file whose rows begin after `palette`
// entries.
std::vector<uint8_t> Headers(int width, int height, uint16_t bits, uint32_t palette, size_t rows_size) {
    // A 256-colour palette puts the rows at 14 + 40 + 1024 = 1078; a picture with no palette puts
    // them at 54.
    const size_t rows_at = FileHeaderSize + InfoHeaderSize + 4 * size_t(palette);
    // The buffer is zero-filled, so compression (0, uncompressed), resolution and the palette's
    // spare bytes need no writing.
    std::vector<uint8_t> file(rows_at + rows_size, 0);
    file[0] = 'B', file[1] = 'M';
    Put32(file, 2, uint32_t(file.size()));
    Put32(file, 10, uint32_t(rows_at));
    Put32(file, 14, uint32_t(InfoHeaderSize));
    Put32(file, 18, uint32_t(width));
    // A positive height marks the rows as bottom-up, the order both encoders write them in.
    Put32(file, 22, uint32_t(height));
    Put16(file, 26, 1);  // planes
    Put16(file, 28, bits);
    Put32(file, 34, uint32_t(rows_size));
    Put32(file, 46, palette);
    return file;
}

}  // namespace

Canvas DecodeBmpPicture(const std::vector<uint8_t>& bytes, int max_side) {
    // Only data starting with 'BM' is accepted, even though stb_image reads other formats too.
    if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M') throw std::runtime_error("not a Windows bitmap");
    int width = 0, height = 0, channels = 0;
    // Reads the dimensions without decoding, so an oversized claim is refused before any pixel
    // memory is taken.
    if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels))
        throw std::runtime_error(std::string("cannot read it: ") + stbi_failure_reason());
    height = std::abs(height);  // a picture stored top row first says so by its sign
    if (width > max_side || height > max_side)
        throw std::runtime_error("it claims " + std::to_string(width) + " x " + std::to_string(height) +
                                 " pixels; larger than " + std::to_string(max_side) + " pixels a side");
    const std::vector<uint8_t>* file = &bytes;
    std::vector<uint8_t> rows_moved;
    // The headers are read here only for uncompressed files; compressed ones go to the decoder
    // unchanged.
    std::optional<BmpHeaders> headers = ReadBmpHeaders(bytes);
    if (headers && headers->info.compression == 0 /* uncompressed */) {
        uint64_t needed = headers->Needs();
        // Example: 100 x 100 at 24 bits with the rows at 54 needs 54 + 300 * 100 = 30054 bytes.
        if (needed > bytes.size())
            throw std::runtime_error("truncated: its " + std::to_string(width) + " x " + std::to_string(height) +
                                     " pixels need " + std::to_string(needed) + " bytes, the file has " +
                                     std::to_string(bytes.size()));
        // The decoder takes a picture of 16 bits or more only with its rows
        // right after the info header: rows after a gap are moved there.
        uint64_t headers_end = FileHeaderSize + uint64_t(headers->info.size);
        if (headers->info.bit_count >= 16 && headers->info.size >= InfoHeaderSize && headers->pixels_at > headers_end) {
            // Example: a 40-byte info header ends at 54. Rows starting at 100 are copied to follow
            // byte 54, and the offset at byte 10 becomes 54. Needs includes pixels_at, so
            // pixels_at lies within the file here.
            rows_moved.assign(bytes.begin(), bytes.begin() + long(headers_end));
            rows_moved.insert(rows_moved.end(), bytes.begin() + long(headers->pixels_at), bytes.end());
            Put32(rows_moved, 10, uint32_t(headers_end));
            file = &rows_moved;
        }
    }
    // Asking for three channels makes the decoder return RGB, whatever the file holds.
    stbi_uc* pixels = stbi_load_from_memory(file->data(), static_cast<int>(file->size()), &width, &height, &channels, 3);
    if (!pixels) throw std::runtime_error(std::string("cannot read it: ") + stbi_failure_reason());
    Canvas canvas;
    // The sizes the decoder reports are checked again, and its pixels are freed before any throw.
    if (width <= max_side && height <= max_side) {
        canvas = Canvas(width, height);
        std::copy(pixels, pixels + canvas.rgb.size(), canvas.rgb.begin());
    }
    stbi_image_free(pixels);
    // A canvas left empty means the decoded size was over the limit.
    if (canvas.width == 0) throw std::runtime_error("larger than " + std::to_string(max_side) + " pixels a side");
    return canvas;
}

Bitmap ParseDib(const uint8_t* data, size_t size) {
    return ParsePalettePicture(data, size, std::nullopt);
}

Bitmap ParseBmpFile(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < FileHeaderSize || bytes[0] != 'B' || bytes[1] != 'M')
        throw std::runtime_error("bitmap: not a BMP file");
    uint32_t pixels_at = U32(bytes.data() + 10);
    // The row offset counts from the file's start; subtracting 14 makes it count from the info
    // header, as ParsePalettePicture expects.
    if (pixels_at < FileHeaderSize) throw std::runtime_error("bitmap: its rows begin inside its palette");
    return ParsePalettePicture(bytes.data() + FileHeaderSize, bytes.size() - FileHeaderSize,
                               pixels_at - FileHeaderSize);
}

std::vector<uint8_t> EncodeBmp(const Bitmap& bitmap) {
    // The palette needs 1 to 256 colours, and the pixel count must equal width times height.
    if (bitmap.palette.empty() || bitmap.palette.size() > 256)
        throw std::runtime_error("bitmap: a palette holds 1 to 256 colours");
    if (bitmap.width < 0 || bitmap.height < 0 || bitmap.pixels.size() != size_t(bitmap.width) * size_t(bitmap.height))
        throw std::runtime_error("bitmap: its pixels are not its width times its height");
    const size_t stride = (size_t(bitmap.width) + 3) & ~size_t(3);
    const uint32_t colours = uint32_t(bitmap.palette.size());
    std::vector<uint8_t> file = Headers(bitmap.width, bitmap.height, 8, colours, stride * size_t(bitmap.height));
    uint8_t* palette = file.data() + FileHeaderSize + InfoHeaderSize;
    // Each colour is written as blue, green, red and a zero spare byte, leaving palette pointing
    // where the rows begin.
    for (const Rgb& colour : bitmap.palette) *palette++ = colour.b, *palette++ = colour.g, *palette++ = colour.r, ++palette;
    uint8_t* rows = palette;
    // Picture row y goes to file row height - 1 - y; a width of 0 copies nothing.
    for (int y = 0; bitmap.width > 0 && y < bitmap.height; ++y)
        std::memcpy(rows + stride * size_t(bitmap.height - 1 - y), bitmap.pixels.data() + size_t(y) * size_t(bitmap.width),
                    size_t(bitmap.width));
    return file;
}

std::vector<uint8_t> EncodeBmp(const Canvas& canvas) {
    // Three bytes per pixel, padded to a multiple of four: width 5 gives 15 bytes, padded to 16.
    const size_t stride = (size_t(canvas.width) * 3 + 3) & ~size_t(3);
    std::vector<uint8_t> file = Headers(canvas.width, canvas.height, 24, 0, stride * size_t(canvas.height));
    uint8_t* rows = file.data() + FileHeaderSize + InfoHeaderSize;
    for (int y = 0; y < canvas.height; ++y) {
        // Rows are written bottom-up like the palette encoder's, each pixel as blue, green, red.
        uint8_t* out = rows + stride * size_t(canvas.height - 1 - y);
        for (int x = 0; x < canvas.width; ++x) {
            Rgb colour = canvas.At(x, y);
            *out++ = colour.b, *out++ = colour.g, *out++ = colour.r;
        }
    }
    return file;
}

}  // namespace panel
