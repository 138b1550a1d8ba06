/*
 * Loads a module bitmap by id. A missing id gives nothing. The bytes are parsed as a bare DIB on
 * Windows and as a .bmp file elsewhere, and a parse failure is rethrown with the bitmap's origin
 * in front.
 */
#include "drawing/bitmaps.h"

#include <stdexcept>

#include "core/module_resources.h"

namespace panel {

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
