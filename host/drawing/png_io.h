// Pictures as PNG files: written by the rule for output files, read as
// inputs of a kind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "drawing/canvas.h"
#include "files/output_file.h"

namespace panel {

// With `transparent`, the pixels of that colour are transparent in the
// file. Throws std::runtime_error; see WriteOutputFile.
void WritePng(const Canvas& canvas, const std::string& path, Replace replace = Replace::OutputsOnly,
              std::optional<Rgb> transparent = std::nullopt);
std::vector<uint8_t> EncodePng(const Canvas& canvas, std::optional<Rgb> transparent = std::nullopt);
Canvas ReadPng(const std::string& path, InputKind kind = InputKind::Kept);                        // throws std::runtime_error

}  // namespace panel
