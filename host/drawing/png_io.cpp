/*
 * Encodes a canvas as PNG in memory with stb_image_write, handing the bytes to WriteOutputFile,
 * and decodes a PNG read through ReadInputFile back into a canvas with stb_image. A transparent
 * colour switches encoding from three channels to four, so only pixels of exactly that colour lose
 * their alpha. Reading checks the size the header claims before decoding: a file claiming more
 * than PictureBound.bytes of RGB is refused before any pixel is decoded.
 */
#include <stdexcept>
#include <string>

#include "drawing/png_io.h"
#include "files/input_file.h"
#include "files/output_file.h"

#include <stb_image.h>
#include <stb_image_write.h>

namespace panel {

void WritePng(const Canvas& canvas, const std::string& path, Replace replace, std::optional<Rgb> transparent) {
    std::vector<uint8_t> png = EncodePng(canvas, transparent);
    // An empty buffer means stb_image_write produced nothing; that is reported rather than written
    // out as an empty file.
    if (png.empty()) throw std::runtime_error("cannot encode the picture for " + path);
    WriteOutputFile(path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()), replace);
}

std::vector<uint8_t> EncodePng(const Canvas& canvas, std::optional<Rgb> transparent) {
    std::vector<uint8_t> bytes;
    // stb_image_write hands the encoded file over in pieces through this callback; each piece is
    // appended to the vector passed as context.
    auto append = [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<uint8_t>*>(context);
        out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    };
    if (!transparent) {
        stbi_write_png_to_func(append, &bytes, canvas.width, canvas.height, 3, canvas.rgb.data(), canvas.width * 3);
        return bytes;
    }
    // Starts zeroed, so the loop only writes the pixels that are not the transparent colour.
    std::vector<uint8_t> rgba(size_t(canvas.width) * size_t(canvas.height) * 4, 0);
    // i steps three bytes a pixel and j four: pixel 2 is rgb[6..8] and rgba[8..11].
    for (size_t i = 0, j = 0; i < canvas.rgb.size(); i += 3, j += 4) {
        Rgb colour{canvas.rgb[i], canvas.rgb[i + 1], canvas.rgb[i + 2]};
        if (colour == *transparent) continue;  // all four 0: transparent black
        rgba[j] = colour.r, rgba[j + 1] = colour.g, rgba[j + 2] = colour.b, rgba[j + 3] = 255;
    }
    stbi_write_png_to_func(append, &bytes, canvas.width, canvas.height, 4, rgba.data(), canvas.width * 4);
    return bytes;
}

Canvas ReadPng(const std::string& path, InputKind kind) {
    NoteInput(path, kind);
    std::vector<uint8_t> bytes = ReadInputFile(path, PictureBound);
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(bytes.data(), int(bytes.size()), &width, &height, &channels))
        throw std::runtime_error("cannot read " + path + ": " + stbi_failure_reason());
    // In 64 bits so width times height cannot overflow: 10000 x 10000 claims 300,000,000 bytes.
    if (uint64_t(width) * uint64_t(height) * 3 > PictureBound.bytes)
        throw std::runtime_error("cannot read " + path + ": it claims " + std::to_string(width) + " x " +
                                 std::to_string(height) + " pixels, more than a picture may have");
    // Asking for 3 channels makes stb_image convert grey or RGBA files to the canvas's RGB layout,
    // dropping alpha.
    unsigned char* data = stbi_load_from_memory(bytes.data(), int(bytes.size()), &width, &height, &channels, 3);
    if (!data) throw std::runtime_error("cannot read " + path + ": " + stbi_failure_reason());
    Canvas canvas(width, height);
    std::copy(data, data + size_t(width) * size_t(height) * 3, canvas.rgb.begin());
    // The buffer belongs to stb_image, so the pixels are copied into the canvas before it is
    // freed.
    stbi_image_free(data);
    return canvas;
}

}  // namespace panel
