#include "core/module_check.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <set>
#include <vector>

#include "core/element_tree.h"
#include "core/module_loader.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <spawn.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <thread>
#include <dlfcn.h>

extern char** environ;
#endif

namespace panel {

#if defined(_WIN32)

std::string ModuleFileProblem(const std::string&) {
    return "";
}

std::string TrialLoadProblem(const std::string&) {
    return "";
}

#else

namespace {

struct Segment {
    uint64_t address, size;
    bool Holds(uint64_t at, uint64_t length = 1) const { return at >= address && length <= size && at - address <= size - length; }
};

// The dynamic section's entries that hold an address the loader will read
// at, each with the entry that gives the size of what lies there (0: none).
struct AddressTag {
    int64_t tag;
    int64_t size_tag;
};
constexpr AddressTag AddressTags[] = {
    {DT_HASH, 0},         {DT_GNU_HASH, 0},      {DT_STRTAB, DT_STRSZ},           {DT_SYMTAB, 0},
    {DT_REL, DT_RELSZ},   {DT_JMPREL, DT_PLTRELSZ}, {DT_INIT, 0},                  {DT_FINI, 0},
    {DT_INIT_ARRAY, DT_INIT_ARRAYSZ}, {DT_FINI_ARRAY, DT_FINI_ARRAYSZ}, {DT_VERSYM, 0}, {DT_VERNEED, 0},
    {DT_PLTGOT, 0},
};

std::string ElfProblem(Elf* elf, uint64_t file_size) {
    if (elf_kind(elf) != ELF_K_ELF) return "is not an ELF file";
    const char* ident = elf_getident(elf, nullptr);
    if (!ident || ident[EI_CLASS] != ELFCLASS32 || ident[EI_DATA] != ELFDATA2LSB)
        return "is not a 32-bit little-endian ELF file";
    Elf32_Ehdr* header = elf32_getehdr(elf);
    if (!header) return "has a damaged ELF header";
    if (header->e_machine != EM_386 || header->e_type != ET_DYN) return "is not an i386 shared library";
    if (header->e_phentsize != sizeof(Elf32_Phdr) || header->e_phnum == 0 ||
        uint64_t{header->e_phoff} + uint64_t{header->e_phnum} * sizeof(Elf32_Phdr) > file_size)
        return "has program headers outside the file";
    if (header->e_shnum != 0 && (header->e_shentsize != sizeof(Elf32_Shdr) ||
                                 uint64_t{header->e_shoff} + uint64_t{header->e_shnum} * sizeof(Elf32_Shdr) > file_size))
        return "has section headers outside the file";
    Elf32_Phdr* programs = elf32_getphdr(elf);
    if (!programs) return "has damaged program headers";

    std::vector<Segment> loaded;
    const Elf32_Phdr* dynamic = nullptr;
    for (int i = 0; i < header->e_phnum; ++i) {
        const Elf32_Phdr& program = programs[i];
        if (program.p_type == PT_LOAD || program.p_type == PT_DYNAMIC) {
            if (uint64_t{program.p_offset} + program.p_filesz > file_size) return "has a segment past the end of the file";
            if (program.p_filesz > program.p_memsz) return "has a segment larger in the file than in memory";
        }
        if (program.p_type == PT_LOAD) {
            uint32_t align = program.p_align;
            if (align == 0 || (align & (align - 1)) != 0 || (program.p_vaddr - program.p_offset) % align != 0)
                return "has a misaligned segment";
            loaded.push_back({program.p_vaddr, program.p_memsz});
        }
        if (program.p_type == PT_DYNAMIC) dynamic = &program;
    }
    if (loaded.empty()) return "has no loadable segment";
    // The loader reserves the span from the first segment to the end of the
    // last and maps each one into it: segments out of order or overlapping
    // would be mapped over memory outside the module.
    for (size_t i = 1; i < loaded.size(); ++i)
        if (loaded[i - 1].address + loaded[i - 1].size > loaded[i].address) return "has overlapping segments";
    if (!dynamic) return "has no dynamic section";
    auto in_a_segment = [&](uint64_t at, uint64_t length) {
        for (const Segment& segment : loaded)
            if (segment.Holds(at, length)) return true;
        return false;
    };
    if (!in_a_segment(dynamic->p_vaddr, dynamic->p_memsz)) return "has its dynamic section outside its segments";

    Elf_Data* data = elf_getdata_rawchunk(elf, dynamic->p_offset, dynamic->p_filesz, ELF_T_DYN);
    if (!data) return "has a damaged dynamic section";
    std::vector<std::pair<int64_t, uint64_t>> entries;
    GElf_Dyn entry;
    for (int i = 0; gelf_getdyn(data, i, &entry) && entry.d_tag != DT_NULL; ++i) entries.push_back({entry.d_tag, entry.d_un.d_val});
    auto value_of = [&](int64_t tag) -> std::optional<uint64_t> {
        for (auto [t, value] : entries)
            if (t == tag) return value;
        return std::nullopt;
    };
    for (const AddressTag& tag : AddressTags) {
        auto address = value_of(tag.tag);
        if (!address) continue;
        uint64_t length = tag.size_tag ? value_of(tag.size_tag).value_or(0) : 1;
        if (!in_a_segment(*address, std::max<uint64_t>(length, 1))) return "has a dynamic entry pointing outside its segments";
    }
    if (!value_of(DT_STRTAB) || !value_of(DT_SYMTAB)) return "has no symbol table";

    // Relocations: the loader writes at each one's offset without asking
    // where that is, so every one must lie in a writable segment of the
    // module itself, and be of a kind a shared library of ours uses.
    auto file_offset = [&](uint64_t address, uint64_t length) -> std::optional<uint64_t> {
        for (int i = 0; i < header->e_phnum; ++i) {
            const Elf32_Phdr& program = programs[i];
            if (program.p_type == PT_LOAD && Segment{program.p_vaddr, program.p_filesz}.Holds(address, length))
                return program.p_offset + (address - program.p_vaddr);
        }
        return std::nullopt;
    };
    auto writable = [&](uint64_t address) {
        for (int i = 0; i < header->e_phnum; ++i) {
            const Elf32_Phdr& program = programs[i];
            if (program.p_type == PT_LOAD && (program.p_flags & PF_W) && Segment{program.p_vaddr, program.p_memsz}.Holds(address, 4))
                return true;
        }
        return false;
    };
    for (auto [table, size_tag] : {std::pair{DT_REL, DT_RELSZ}, {DT_JMPREL, DT_PLTRELSZ}}) {
        auto address = value_of(table);
        if (!address) continue;
        uint64_t size = value_of(size_tag).value_or(0);
        if (size % sizeof(Elf32_Rel) != 0) return "has a relocation table of a broken size";
        auto offset = file_offset(*address, size);
        if (!offset) return "has a relocation table outside its file";
        if (size == 0) continue;
        Elf_Data* relocations = elf_getdata_rawchunk(elf, int64_t(*offset), size, ELF_T_REL);
        if (!relocations) return "has a damaged relocation table";
        GElf_Rel relocation;
        for (int i = 0; gelf_getrel(relocations, i, &relocation); ++i) {
            switch (GELF_R_TYPE(relocation.r_info)) {
            case R_386_NONE: case R_386_32: case R_386_PC32: case R_386_GLOB_DAT: case R_386_JMP_SLOT:
            case R_386_RELATIVE: case R_386_TLS_TPOFF: case R_386_TLS_DTPMOD32: case R_386_TLS_DTPOFF32:
            case R_386_TLS_TPOFF32: case R_386_IRELATIVE:
                break;
            default:
                return "has a relocation of an unknown kind";
            }
            if (!writable(relocation.r_offset)) return "has a relocation outside its writable segments";
            // The procedure linkage table's slots follow its three reserved
            // words in order, one relocation each: a slot left out would
            // send a call into nowhere.
            if (table == DT_JMPREL && (GELF_R_TYPE(relocation.r_info) != R_386_JMP_SLOT || !value_of(DT_PLTGOT) ||
                                       relocation.r_offset != *value_of(DT_PLTGOT) + 12 + 4 * uint64_t(i)))
                return "has a damaged procedure linkage table";
        }
    }
    return "";
}

}  // namespace

std::string ModuleFileProblem(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return "";  // the loader says why it cannot open it
    struct stat status {};
    std::string problem;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        problem = "is not a regular file";
    } else if (status.st_size == 0) {
        problem = "is empty";
    } else {
        elf_version(EV_CURRENT);
        Elf* elf = elf_begin(fd, ELF_C_READ, nullptr);
        problem = elf ? ElfProblem(elf, uint64_t(status.st_size)) : "is not an ELF file";
        if (elf) elf_end(elf);
    }
    close(fd);
    return problem;
}

// How the trial's process says that the module was refused with a message
// (the loader's, or the host's on its records), which the real load will
// give: a code that neither the loader nor a sanitizer ends with.
constexpr int RefusedWithAMessage = 71;
constexpr const char* TrialVariable = "PANELHOST_TRIAL_LOAD";

// Loads the module as the host will, reading the records it exports, and
// unloads it, then ends the process: the trial itself.
[[noreturn]] void TryLoading(const char* path) {
    // No output: the real load reports what the loader says.
    int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) dup2(quiet, 2);
    try {
        // Unloading runs the library's own destructors: they must not
        // crash either, when the host lets the module go.
        ModuleLibrary library(path, ModuleLibrary::Trial::Within);
    } catch (const std::exception&) {
        _exit(RefusedWithAMessage);
    }
    _exit(0);
}

// A program with one thread tries in a fork of itself, where the module
// meets the very memory it will meet in the real load. A fork of a program
// with threads (the viewer) could find a lock of the loader or allocator
// held for ever in the child, so such a program tries in a new copy of
// itself, started with the module's path in its environment, which loads
// it before anything else of the program runs.
struct TrialLoad {
    TrialLoad() {
        if (const char* path = std::getenv(TrialVariable)) TryLoading(path);
    }
} trial_load;

bool OneThread() {
    std::error_code error;
    auto threads = std::distance(std::filesystem::directory_iterator("/proc/self/task", error),
                                 std::filesystem::directory_iterator());
    return !error && threads == 1;
}

pid_t StartTrial(const std::string& path) {
    if (OneThread()) {
        std::fflush(nullptr);
        pid_t child = fork();
        if (child == 0) TryLoading(path.c_str());
        return child;
    }
    std::string variable = std::string(TrialVariable) + "=" + path;
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, TrialVariable, std::strlen(TrialVariable)) != 0) environment.push_back(*entry);
    environment.push_back(variable.data());
    environment.push_back(nullptr);
    char program[] = "/proc/self/exe";
    char* arguments[] = {program, nullptr};
    pid_t child = -1;
    if (posix_spawn(&child, program, nullptr, nullptr, arguments, environment.data()) != 0) return -1;
    return child;
}

// How long a module may take to load and unload in its trial: its own
// start-up code runs then, and code that waits for ever would hang every
// program that loads it. PANELHOST_LOAD_SECONDS sets another limit.
double TrialSeconds() {
    if (const char* text = std::getenv("PANELHOST_LOAD_SECONDS"); text && *text) {
        char* end = nullptr;
        double seconds = std::strtod(text, &end);
        if (!*end && seconds > 0 && seconds <= 3600) return seconds;
    }
    return 10;
}

std::string TrialLoadProblem(const std::string& path) {
    pid_t child = StartTrial(path);
    if (child < 0) return "";  // no trial, then
    int status = 0;
    const double limit = TrialSeconds();
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (done < 0 && errno != EINTR) return "";  // no trial to wait for
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > limit) {
            kill(child, SIGKILL);
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%g", limit);
            return std::string("took more than ") + seconds + " s to load (PANELHOST_LOAD_SECONDS sets the limit)";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFSIGNALED(status))
        return std::string("crashed a trial load (") + strsignal(WTERMSIG(status)) + ")";
    // Loaded, or refused with the loader's own message, which the real load
    // will give; any other end is the loader (or a sanitizer watching it)
    // stopping the process on what it found.
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != RefusedWithAMessage)
        return "stopped a trial load (exit " + std::to_string(WEXITSTATUS(status)) + ")";
    return "";
}

#endif

namespace {

// Follows the records from Linkage as the host will, checking each pointer
// before it is followed.
class RecordWalk {
public:
    explicit RecordWalk(const ModuleLibrary& module) : module_(module) {}

    std::string Run() {
        const LinkageRecord& linkage = module_.linkage();
        // The host writes the services table into ImportTable.
        if (!module_.Writable(&module_.import_table(), sizeof(ImportTableRecord))) {
            problem_ = "ImportTable does not lie in the module's writable data";
            return problem_;
        }
        Code(reinterpret_cast<const void*>(linkage.module_init), "Linkage.module_init", true);
        Code(reinterpret_cast<const void*>(linkage.module_deinit), "Linkage.module_deinit", true);
        if (!Data(linkage.gauge, "Linkage.gauge")) return problem_;
        const GaugeHeader& header = *linkage.gauge;
        Data(header.name, "the gauge's name");
        for (auto [routine, name] : {std::pair{reinterpret_cast<const void*>(header.query), "query"},
                                     {reinterpret_cast<const void*>(header.install), "install"},
                                     {reinterpret_cast<const void*>(header.initialise), "initialise"},
                                     {reinterpret_cast<const void*>(header.update), "update"},
                                     {reinterpret_cast<const void*>(header.generate), "generate"},
                                     {reinterpret_cast<const void*>(header.draw), "draw"},
                                     {reinterpret_cast<const void*>(header.kill), "kill"}})
            Code(routine, std::string("the gauge's ") + name + " routine", false);
        if (Data(header.elements, "the gauge's element list") && Data(header.elements[0], "the root element"))
            Element(header.elements[0], 0);
        return problem_;
    }

    std::string MouseList(const MouseRect* list) {
        for (int i = 0; i < 4096 && Data(&list[i], "the mouse list") && list[i].kind != MouseListEnd; ++i)
            Code(reinterpret_cast<const void*>(list[i].handler), "mouse area " + std::to_string(i) + "'s handler", true);
        return problem_;
    }

private:
    bool Data(const void* pointer, const std::string& what) {
        if (!problem_.empty()) return false;
        if (pointer && module_.Contains(pointer)) return true;
        problem_ = what + " points outside the module";
        return false;
    }

    void Code(const void* pointer, const std::string& what, bool may_be_null) {
        if (!problem_.empty() || (may_be_null && !pointer)) return;
        if (!pointer || !module_.Contains(pointer)) problem_ = what + " points outside the module";
    }

    void Element(ElementHeader* element, int depth) {
        if (!problem_.empty()) return;
        if (depth > 64 || !seen_.insert(element).second) {
            problem_ = "the element tree is circular";
            return;
        }
        std::string name = "element " + std::to_string(seen_.size() - 1);
        // The host fills an element's host fields: the whole record must
        // lie in the module's writable data.
        size_t size = element->kind == StaticImageKind ? sizeof(StaticImageElement)
                      : element->kind == NeedleKind    ? sizeof(NeedleElement)
                      : element->kind == StringKind    ? sizeof(StringElement)
                      : element->kind == IconKind      ? sizeof(IconElement)
                      : element->kind == MovingImageKind ? sizeof(MovingImageElement)
                                                         : sizeof(ElementHeader);
        if (!module_.Writable(element, size)) {
            problem_ = name + " does not lie in the module's writable data";
            return;
        }
        if (element->failures) Data(element->failures, name + "'s failure list");
        switch (element->kind) {
        case NeedleKind: {
            auto* needle = As<NeedleElement>(element);
            Code(reinterpret_cast<const void*>(needle->callback), name + "'s callback", true);
            if (needle->scale) Data(needle->scale, name + "'s scale");
            break;
        }
        case IconKind:
            Code(reinterpret_cast<const void*>(As<IconElement>(element)->callback), name + "'s callback", true);
            break;
        case MovingImageKind:
            Code(reinterpret_cast<const void*>(As<MovingImageElement>(element)->callback), name + "'s callback", true);
            break;
        case StringKind: {
            auto* text = As<StringElement>(element);
            for (auto callback : text->source_callbacks)
                Code(reinterpret_cast<const void*>(callback), name + "'s source callback", true);
            Code(reinterpret_cast<const void*>(text->text_callback), name + "'s text callback", true);
            if (text->highlights) Data(text->highlights, name + "'s highlights");
            break;
        }
        default:
            break;
        }
        if (!element->children) return;
        for (int i = 0; i < 256; ++i) {
            if (!Data(&element->children[i], name + "'s children")) return;
            ElementHeader* child = element->children[i];
            if (!child) return;
            if (!Data(child, name + "'s child " + std::to_string(i))) return;
            Element(child, depth + 1);
        }
    }

    const ModuleLibrary& module_;
    std::set<const ElementHeader*> seen_;
    std::string problem_;
};

}  // namespace

std::string RecordProblem(const ModuleLibrary& module) {
    return RecordWalk(module).Run();
}

std::string MouseListProblem(const ModuleLibrary& module, const MouseRect* list) {
    return RecordWalk(module).MouseList(list);
}

}  // namespace panel
