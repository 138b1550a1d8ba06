/*
 * Loads a gauge module in two stages: CheckedModule::Check examines the file and has it tried in
 * another process, and only then does the ModuleLibrary constructor open it, look up the exported
 * Linkage and ImportTable records and check what they point to. Each platform branch supplies the
 * same five helpers that the class calls. The image base, taken from the image that holds Linkage,
 * is what Contains and Writable compare against. A failure after opening closes the library before
 * throwing, since a constructor that throws runs no destructor.
 */
#include "core/module_loader.h"

#include "core/floating_point.h"
#include "core/module_check.h"
#include "core/module_trial.h"
#include "files/output_file.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>
#endif

namespace panel {

namespace {

#if defined(_WIN32)
void* OpenLibrary(const std::string& path, std::string& error) {
    // No "module not found" dialog box: the caller reports the failure.
    UINT old_mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE handle = LoadLibraryA(path.c_str());
    SetErrorMode(old_mode);
    if (!handle) {
        DWORD code = GetLastError();
        char* text = nullptr;
        // The system allocates the text, which is freed with LocalFree below; if formatting fails,
        // text stays null and the error carries only the number.
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                           FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
        error = "Windows error " + std::to_string(code);
        if (text) {
            std::string message = text;
            while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
                message.pop_back();
            error += ": " + message;
            LocalFree(text);
        }
    }
    return reinterpret_cast<void*>(handle);
}

void* FindSymbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

void CloseLibrary(void* handle) {
    FreeLibrary(static_cast<HMODULE>(handle));
}

// On Windows an HMODULE is the image's base address, so the exported symbol is not needed.
const void* ImageBase(void* handle, const void*) {
    return handle;
}

const void* ImageOf(const void* address) {
    MEMORY_BASIC_INFORMATION memory{};
    // AllocationBase is where the address's reservation starts, which for a mapped image is its
    // HMODULE.
    if (!VirtualQuery(address, &memory, sizeof memory) || memory.State != MEM_COMMIT) return nullptr;
    return memory.AllocationBase;
}

bool WritableRange(const void*, const void* address, size_t size) {
    MEMORY_BASIC_INFORMATION memory{};
    if (!VirtualQuery(address, &memory, sizeof memory) || memory.State != MEM_COMMIT) return false;
    const DWORD writable = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    auto start = reinterpret_cast<uintptr_t>(memory.BaseAddress);
    auto at = reinterpret_cast<uintptr_t>(address);
    // Only the one region VirtualQuery reports counts. With 0x1000 bytes at 0x5000, 8 bytes at
    // 0x5FFC end at 0x6004, past 0x6000, so the answer is false even if the next region is
    // writable.
    return (memory.Protect & writable) && at + size <= start + memory.RegionSize;
}
#else
void* OpenLibrary(const std::string& path, std::string& error) {
    // A bare file name would send dlopen to the library path; a module is
    // always a file the user names.
    std::string where = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW resolves every symbol here, so a missing one fails this call; RTLD_LOCAL keeps the
    // module's symbols from serving libraries opened later.
    void* handle = dlopen(where.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) error = dlerror();
    return handle;
}

void* FindSymbol(void* handle, const char* name) {
    return dlsym(handle, name);
}

void CloseLibrary(void* handle) {
    dlclose(handle);
}

const void* ImageOf(const void* address) {
    Dl_info info{};
    if (!dladdr(address, &info)) return nullptr;
    return info.dli_fbase;
}

// A dlopen handle is not an address, so the base comes from the image holding an exported symbol.
const void* ImageBase(void*, const void* exported) {
    return ImageOf(exported);
}

bool WritableRange(const void* base, const void* address, size_t size) {
    struct Query {
        uintptr_t base, at, size;
        bool writable;
    } query{reinterpret_cast<uintptr_t>(base), reinterpret_cast<uintptr_t>(address), size, false};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* q = static_cast<Query*>(data);
            // Returning 0 moves on to the next loaded object; the 1 below stops the walk after the
            // one whose load address matches.
            if (info->dlpi_addr != q->base) return 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const auto& segment = info->dlpi_phdr[i];
                uintptr_t start = info->dlpi_addr + segment.p_vaddr;
                // Comparing offsets keeps the sum from overflowing. A writable segment at 0x2000
                // with 0x100 bytes accepts 8 bytes at 0x20F8 (0xF8 <= 0xF8) but not 8 bytes at
                // 0x20FC.
                if (segment.p_type == PT_LOAD && (segment.p_flags & PF_W) && q->at >= start &&
                    q->size <= segment.p_memsz && q->at - start <= segment.p_memsz - q->size)
                    q->writable = true;
            }
            return 1;
        },
        &query);
    return query.writable;
}
#endif

}  // namespace

CheckedModule CheckedModule::Check(const std::string& path) {
    // The trial's own process has nothing left to check.
    if (InTrial()) return CheckedModule(path);
    NoteInput(path);
    // A damaged file is refused before the system's loader, or our own
    // reading of its records, could crash on it here.
    std::string problem = ModuleFileProblem(path);
    if (!problem.empty()) throw LoadError("cannot load module " + path + ": the file " + problem);
    // The trial runs only for a file that passed the check above; any outcome but Passed, even one
    // never tried, refuses the module.
    Trial trial = TryApart(path);
    // This message is the host's own and already complete, so it is passed on without the file
    // prefix.
    if (trial.outcome == Trial::RefusedWithMessage) throw LoadError(trial.reason);
    if (trial.outcome != Trial::Passed) throw LoadError("cannot load module " + path + ": the file " + trial.reason);
    return CheckedModule(path);
}

ModuleLibrary::ModuleLibrary(const std::string& path)
    : ModuleLibrary(CheckedModule::Check(path)) {}

ModuleLibrary::ModuleLibrary(const CheckedModule& module) : path_(module.path()) {
    const std::string& path = path_;
    UseSimulatorFloatingPoint();
    std::string error;
    handle_ = OpenLibrary(path, error);
    if (!handle_) throw LoadError("cannot load module " + path + ": " + error);
    linkage_ = static_cast<LinkageRecord*>(FindSymbol(handle_, "Linkage"));
    import_table_ = static_cast<ImportTableRecord*>(FindSymbol(handle_, "ImportTable"));
    const char* missing = !linkage_ ? "Linkage" : !import_table_ ? "ImportTable" : nullptr;
    if (missing) {
        CloseLibrary(handle_);
        throw LoadError("module " + path + " does not export " + missing);
    }
    // gauges() reads its list starting at this field, so a module with no first gauge is refused
    // here.
    if (!linkage_->gauge) {
        CloseLibrary(handle_);
        throw LoadError("module " + path + ": Linkage names no gauge");
    }
    base_ = ImageBase(handle_, linkage_);
    if (std::string records = RecordProblem(*this); !records.empty()) {
        CloseLibrary(handle_);
        throw LoadError("module " + path + " is damaged: " + records);
    }
}

std::vector<GaugeHeader*> ModuleLibrary::gauges() const {
    // The list was checked when the module was loaded: every entry up to
    // its zero lies in the module.
    GaugeHeader* const* list = &linkage_->gauge;
    std::vector<GaugeHeader*> headers;
    for (int i = 0; i < MaxGaugesPerModule && list[i]; ++i) headers.push_back(list[i]);
    return headers;
}

bool ModuleLibrary::Contains(const void* address) const {
    return base_ && ImageOf(address) == base_;
}

bool ModuleLibrary::Writable(const void* address, size_t size) const {
    return Contains(address) && WritableRange(base_, address, size);
}

ModuleLibrary::~ModuleLibrary() {
    CloseLibrary(handle_);
}

}  // namespace panel
