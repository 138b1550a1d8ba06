// A module's bitmap resources, found by numeric id. On Windows they are the
// module's own resources; the Linux build keeps the same pictures as .bmp
// files beside the module, in a folder named after it. What the bytes
// show is the drawing part's business.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace panel {

class ModuleLibrary;

// The bytes of the module's bitmap `id`: on Windows the resource (from its
// info header on), elsewhere the whole .bmp file; nothing when the module
// has no such bitmap. Throws std::runtime_error naming a file it cannot read.
std::optional<std::vector<uint8_t>> ModuleBitmapBytes(const ModuleLibrary& module, uint32_t id);
// Every bitmap id the module carries, ascending.
std::vector<uint32_t> ModuleBitmapIds(const ModuleLibrary& module);
// The files that hold the module's bitmaps (none on Windows, where the
// module carries them inside).
std::vector<std::string> ModuleBitmapFiles(const ModuleLibrary& module);
// The files that hold the bitmaps of the module file at `module_path`,
// whether or not it is loaded: what a change to the module's pictures
// touches besides the module itself.
std::vector<std::string> BitmapFilesBeside(const std::string& module_path);
// Where bitmap `id` comes from, for messages: its file, or the module's
// resource.
std::string BitmapOrigin(const ModuleLibrary& module, uint32_t id);
// Notes the module's bitmap files as inputs, never to be written over.
void NoteModuleBitmaps(const ModuleLibrary& module);
// The resource languages a module's bitmap carries (Windows only; empty
// elsewhere).
std::vector<uint16_t> BitmapLanguages(const ModuleLibrary& module, uint32_t id);

// A whole file's bytes; throws std::runtime_error naming it when it cannot
// be read.
std::vector<uint8_t> ReadFileBytes(const std::string& path);

}  // namespace panel
