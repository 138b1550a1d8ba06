// Opens a gauge module and finds its two exported records.
#pragma once

#include <stdexcept>
#include <string>

#include "gauge_records.h"

namespace panel {

class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ModuleLibrary {
public:
    // Checks the file, loads it and checks the records it exports; throws
    // LoadError naming the file and the reason. Before this process touches
    // the module, a child process loads it and runs its gauge once (see
    // module_trial.h): what would crash there is refused here.
    explicit ModuleLibrary(const std::string& path);
    ~ModuleLibrary();
    ModuleLibrary(const ModuleLibrary&) = delete;
    ModuleLibrary& operator=(const ModuleLibrary&) = delete;

    const std::string& path() const { return path_; }
    LinkageRecord& linkage() const { return *linkage_; }
    ImportTableRecord& import_table() const { return *import_table_; }
    // Address of any other exported symbol, or null.
    void* symbol(const char* name) const;
    // Whether an address lies within the module's own mapped image.
    bool Contains(const void* address) const;
    // Whether `size` bytes from `address` lie in one writable part of it:
    // where the host may write (ImportTable, the elements' host fields).
    bool Writable(const void* address, size_t size) const;
    // The HMODULE on Windows, the dlopen handle elsewhere.
    void* native_handle() const { return handle_; }

private:
    std::string path_;
    void* handle_ = nullptr;
    const void* base_ = nullptr;  // where the image lies in memory
    LinkageRecord* linkage_ = nullptr;
    ImportTableRecord* import_table_ = nullptr;
};

}  // namespace panel
