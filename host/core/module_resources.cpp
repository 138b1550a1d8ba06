/*
 * Finds a module's bitmaps by numeric id, in one of two ways chosen at compile time. On Windows it
 * reads the RT_BITMAP resources of the loaded module. Elsewhere it reads .bmp files named by hex
 * id in a folder named after the module file. On Linux the folder always comes from BitmapFolder
 * and each name from BitmapFile, so the ids listed, the files noted and the bytes read agree.
 * Functions with nothing to find on a platform return empty results.
 */
#include "core/module_resources.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <stdexcept>

#include "core/module_loader.h"
#include "files/input_file.h"
#include "files/output_file.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dirent.h>
#endif

namespace panel {

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    return ReadInputFile(path, BitmapBound);
}

void NoteModuleBitmaps(const ModuleLibrary& module) {
    // On Windows ModuleBitmapFiles is empty, so nothing is noted there.
    for (const std::string& file : ModuleBitmapFiles(module)) NoteInput(file);
}

#if defined(_WIN32)

std::optional<std::vector<uint8_t>> ModuleBitmapBytes(const ModuleLibrary& module, uint32_t id) {
    auto handle = static_cast<HMODULE>(module.native_handle());
    HRSRC resource = FindResourceA(handle, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(2) /* RT_BITMAP */);
    if (!resource) return std::nullopt;
    HGLOBAL loaded = LoadResource(handle, resource);
    // The pointer is into the module's image; the vector copies the bytes, so the result outlives
    // the module.
    auto* data = static_cast<const uint8_t*>(LockResource(loaded));
    if (!data) return std::nullopt;
    return std::vector<uint8_t>(data, data + SizeofResource(handle, resource));
}

namespace {

BOOL CALLBACK CollectId(HMODULE, LPCSTR, LPSTR name, LONG_PTR list) {
    // Resources named by a string are skipped; returning TRUE keeps the enumeration going.
    if (IS_INTRESOURCE(name))
        reinterpret_cast<std::vector<uint32_t>*>(list)->push_back(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name)));
    return TRUE;
}

BOOL CALLBACK CollectLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR list) {
    reinterpret_cast<std::vector<uint16_t>*>(list)->push_back(language);
    return TRUE;
}

}  // namespace

std::vector<uint32_t> ModuleBitmapIds(const ModuleLibrary& module) {
    std::vector<uint32_t> ids;
    EnumResourceNamesA(static_cast<HMODULE>(module.native_handle()), MAKEINTRESOURCEA(2), CollectId,
                       reinterpret_cast<LONG_PTR>(&ids));
    // Sorted so that the ids come out ascending, whatever order the enumeration gives.
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::vector<std::string> ModuleBitmapFiles(const ModuleLibrary&) {
    return {};
}

std::vector<std::string> BitmapFilesBeside(const std::string&) {
    return {};
}

std::string BitmapOrigin(const ModuleLibrary& module, uint32_t id) {
    return module.path() + " (bitmap " + std::to_string(id) + ")";
}

std::vector<uint16_t> BitmapLanguages(const ModuleLibrary& module, uint32_t id) {
    std::vector<uint16_t> languages;
    EnumResourceLanguagesA(static_cast<HMODULE>(module.native_handle()), MAKEINTRESOURCEA(2),
                           MAKEINTRESOURCEA(id), CollectLanguage, reinterpret_cast<LONG_PTR>(&languages));
    return languages;
}

#else

namespace {

// build/linux/modules/NAME.so keeps its bitmaps in build/linux/modules/NAME/.
std::string BitmapFolder(std::string path) {
    auto dot = path.rfind('.');
    auto slash = path.rfind('/');
    // Only an extension after the last slash is cut: "mods/gauge.so" gives "mods/gauge/", while
    // "mods.d/gauge" gives "mods.d/gauge/".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.resize(dot);
    return path + "/";
}

std::string BitmapFile(uint32_t id) {
    char name[16];
    // Id 10 gives "000A.bmp"; an id above 0xFFFF gets more digits, and the 16 bytes hold up to
    // eight.
    std::snprintf(name, sizeof name, "%04X.bmp", id);
    return name;
}

// The ids of the bitmap files beside a module, ascending.
std::vector<uint32_t> BitmapIdsBeside(const std::string& module_path) {
    std::vector<uint32_t> ids;
    DIR* folder = opendir(BitmapFolder(module_path).c_str());
    // A module with no folder has no bitmaps, which is not an error.
    if (!folder) return ids;
    while (dirent* entry = readdir(folder)) {
        unsigned id = 0;
        char rest[8] = {};
        // The round trip through BitmapFile keeps only names exactly as it writes them: "00A.bmp",
        // "000a.bmp" and "000A.bmpx" are all skipped, as are "." and "..".
        if (std::sscanf(entry->d_name, "%4X.%4s", &id, rest) == 2 && std::strcmp(rest, "bmp") == 0 &&
            BitmapFile(id) == entry->d_name)
            ids.push_back(id);
    }
    closedir(folder);
    std::sort(ids.begin(), ids.end());
    return ids;
}

}  // namespace

std::optional<std::vector<uint8_t>> ModuleBitmapBytes(const ModuleLibrary& module, uint32_t id) {
    std::string file = BitmapOrigin(module, id);
    // A bitmap that is not there is a missing bitmap; one that is there but
    // cannot be read (a folder, a pipe, too large) is an error naming it.
    std::error_code error;
    // The error_code form makes a failed check count as absent instead of throwing.
    if (!std::filesystem::exists(file, error)) return std::nullopt;
    return ReadFileBytes(file);
}

std::vector<uint32_t> ModuleBitmapIds(const ModuleLibrary& module) {
    return BitmapIdsBeside(module.path());
}

std::vector<std::string> BitmapFilesBeside(const std::string& module_path) {
    std::vector<std::string> files;
    for (uint32_t id : BitmapIdsBeside(module_path)) files.push_back(BitmapFolder(module_path) + BitmapFile(id));
    return files;
}

std::vector<std::string> ModuleBitmapFiles(const ModuleLibrary& module) {
    return BitmapFilesBeside(module.path());
}

std::string BitmapOrigin(const ModuleLibrary& module, uint32_t id) {
    return BitmapFolder(module.path()) + BitmapFile(id);
}

std::vector<uint16_t> BitmapLanguages(const ModuleLibrary&, uint32_t) {
    return {};
}

#endif

}  // namespace panel
