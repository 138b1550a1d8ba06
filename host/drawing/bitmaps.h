// A gauge module's bitmaps: 8-bit palette pictures named by numeric id. On
// Windows they are the module's own resources; the Linux build keeps the
// same files beside the module, in a folder named after it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/module_resources.h"
#include "drawing/bmp_file.h"

namespace panel {

class ModuleLibrary;

// The bitmap with this id in the module, or nothing when it has none.
// Throws std::runtime_error naming the bitmap's file (or the module) when it
// cannot be read or is not a picture the gauges may use.
std::optional<Bitmap> LoadModuleBitmap(const ModuleLibrary& module, uint32_t id);

}  // namespace panel
