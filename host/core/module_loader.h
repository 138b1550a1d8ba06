// Opens a gauge module and finds its two exported records.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "core/record_limits.h"
#include "gauge_records.h"

namespace panel {

class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A module that holds no gauge of the name asked for; `names` are those it
// holds, in its order.
class NoSuchGauge : public LoadError {
public:
    NoSuchGauge(const std::string& what, std::vector<std::string> names) : LoadError(what), names(std::move(names)) {}
    std::vector<std::string> names;
};


// A module file that has passed the checks made before loading: the file
// itself, and a trial in a child process (module_trial.h). These may take
// a while (up to the trial's time limit), so a program that must stay
// responsive checks a module apart, then loads it at once.
class CheckedModule {
public:
    // Throws LoadError naming the file and the reason.
    static CheckedModule Check(const std::string& path);
    const std::string& path() const { return path_; }

private:
    friend class ModuleLibrary;
    explicit CheckedModule(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

class ModuleLibrary {
public:
    // Checks the file, loads it and checks the records it exports; throws
    // LoadError naming the file and the reason. Before this process touches
    // the module, a child process loads it and runs its gauge once (see
    // module_trial.h): what would crash there is refused here.
    explicit ModuleLibrary(const std::string& path);
    // The same, for a module checked already.
    explicit ModuleLibrary(const CheckedModule& module);
    ~ModuleLibrary();
    ModuleLibrary(const ModuleLibrary&) = delete;
    ModuleLibrary& operator=(const ModuleLibrary&) = delete;

    const std::string& path() const { return path_; }
    LinkageRecord& linkage() const { return *linkage_; }
    // The gauges Linkage lists, in its order (one for most modules).
    std::vector<GaugeHeader*> gauges() const;
    ImportTableRecord& import_table() const { return *import_table_; }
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
