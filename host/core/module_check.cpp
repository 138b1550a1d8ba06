#include "core/module_check.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <map>
#include <set>
#include <vector>

#include "core/element_tree.h"
#include "core/record_limits.h"
#include "core/module_loader.h"
#include "files/input_file.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace panel {

#if defined(_WIN32)

std::string ModuleFileProblem(const std::string&) {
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

// The module's file as the loader will map it: what lies at an address of
// its segments, read from the file, or nothing where the file holds none.
class FileImage {
public:
    FileImage(const Elf32_Ehdr& header, const Elf32_Phdr* programs, const char* raw, size_t size)
        : header_(header), programs_(programs), raw_(reinterpret_cast<const uint8_t*>(raw)), size_(size) {}

    std::optional<uint64_t> FileOffset(uint64_t address, uint64_t length) const {
        for (int i = 0; i < header_.e_phnum; ++i) {
            const Elf32_Phdr& program = programs_[i];
            if (program.p_type == PT_LOAD && Segment{program.p_vaddr, program.p_filesz}.Holds(address, length))
                return program.p_offset + (address - program.p_vaddr);
        }
        return std::nullopt;
    }
    const uint8_t* Bytes(uint64_t address, uint64_t length) const {
        auto offset = FileOffset(address, length);
        if (!offset || *offset > size_ || length > size_ - *offset) return nullptr;
        return raw_ + *offset;
    }
    template <typename Record>
    std::optional<Record> Read(uint64_t address) const {
        const uint8_t* at = Bytes(address, sizeof(Record));
        if (!at) return std::nullopt;
        Record value;
        std::memcpy(&value, at, sizeof value);
        return value;
    }

private:
    const Elf32_Ehdr& header_;
    const Elf32_Phdr* programs_;
    const uint8_t* raw_;
    size_t size_;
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

    // The loader reads symbols, their names and versions by index and
    // offset, unchecked: one out of range sends it to read memory beyond
    // the module, whose contents differ from one process to the next, so
    // that a trial in another process would prove nothing. Every table it
    // reads is checked here to lie in the file, every index and offset to
    // stay within its table.
    size_t raw_size = 0;
    const char* raw = elf_rawfile(elf, &raw_size);
    const FileImage image(*header, programs, raw, raw ? raw_size : 0);
    const uint64_t strtab = *value_of(DT_STRTAB), strsz = value_of(DT_STRSZ).value_or(0);
    const uint8_t* strings = image.Bytes(strtab, strsz);
    if (!strings || strsz == 0) return "has its string table outside the file";
    auto name_fits = [&](uint64_t offset) {
        return offset < strsz && std::memchr(strings + offset, 0, strsz - offset) != nullptr;
    };
    for (auto [tag, value] : entries)
        if ((tag == DT_NEEDED || tag == DT_SONAME || tag == DT_RPATH || tag == DT_RUNPATH) && !name_fits(value))
            return "has a dynamic entry naming a string outside its string table";

    // How many symbols the hash tables hold, which others may look up.
    uint64_t symbol_count = 0;
    bool hashed = false;
    if (auto hash = value_of(DT_HASH)) {
        auto buckets = image.Read<uint32_t>(*hash), chains = image.Read<uint32_t>(*hash + 4);
        if (!buckets || !chains || *buckets == 0 || !image.Bytes(*hash, 8 + 4 * (uint64_t{*buckets} + *chains)))
            return "has a damaged symbol hash table";
        symbol_count = *chains;
        hashed = true;
    }
    if (auto gnu = value_of(DT_GNU_HASH)) {
        auto buckets = image.Read<uint32_t>(*gnu), first = image.Read<uint32_t>(*gnu + 4), bloom = image.Read<uint32_t>(*gnu + 8);
        if (!buckets || !first || !bloom || *buckets == 0 || *bloom == 0 || (*bloom & (*bloom - 1)) != 0)
            return "has a damaged symbol hash table";
        const uint64_t bucket_at = *gnu + 16 + 4 * uint64_t{*bloom}, chain_at = bucket_at + 4 * uint64_t{*buckets};
        if (!image.Bytes(*gnu, bucket_at - *gnu) || !image.Bytes(bucket_at, 4 * uint64_t{*buckets})) return "has a damaged symbol hash table";
        uint64_t last = 0;
        for (uint32_t i = 0; i < *buckets; ++i) {
            uint32_t bucket = *image.Read<uint32_t>(bucket_at + 4 * uint64_t{i});
            if (bucket != 0 && bucket < *first) return "has a damaged symbol hash table";
            last = std::max<uint64_t>(last, bucket);
        }
        uint64_t count = *first;
        // The last bucket's chain runs to the symbol that ends it.
        for (uint64_t i = last; last != 0; ++i) {
            auto chain = image.Read<uint32_t>(chain_at + 4 * (i - *first));
            if (!chain) return "has a damaged symbol hash table";
            if (*chain & 1) {
                count = i + 1;
                break;
            }
        }
        symbol_count = std::max(symbol_count, count);
        hashed = true;
    }
    if (!hashed) return "has no symbol hash table";
    // Versions: the loader keeps one entry per version index the module
    // needs or defines, and looks each symbol's index up there unchecked.
    const auto versym = value_of(DT_VERSYM);
    uint32_t highest = 0;
    if (versym) {
        int walked = 0;  // a chain that runs in circles ends here
        for (std::optional<uint64_t> at = value_of(DT_VERNEED); at;) {
            auto need = image.Read<Elf32_Verneed>(*at);
            if (!need || !name_fits(need->vn_file) || ++walked > 4096) return "has a damaged version table";
            uint64_t aux_at = *at + need->vn_aux;
            for (uint32_t k = 0; k < need->vn_cnt; ++k) {
                auto aux = image.Read<Elf32_Vernaux>(aux_at);
                if (!aux || !name_fits(aux->vna_name) || ++walked > 4096) return "has a damaged version table";
                highest = std::max(highest, aux->vna_other & 0x7fffu);
                if (aux->vna_next == 0) break;
                aux_at += aux->vna_next;
            }
            at = need->vn_next ? std::optional(*at + need->vn_next) : std::nullopt;
        }
        for (std::optional<uint64_t> at = value_of(DT_VERDEF); at;) {
            auto definition = image.Read<Elf32_Verdef>(*at);
            if (!definition || ++walked > 4096) return "has a damaged version table";
            highest = std::max(highest, definition->vd_ndx & 0x7fffu);
            uint64_t aux_at = *at + definition->vd_aux;
            for (uint32_t k = 0; k < definition->vd_cnt; ++k) {
                auto aux = image.Read<Elf32_Verdaux>(aux_at);
                if (!aux || !name_fits(aux->vda_name) || ++walked > 4096) return "has a damaged version table";
                if (aux->vda_next == 0) break;
                aux_at += aux->vda_next;
            }
            at = definition->vd_next ? std::optional(*at + definition->vd_next) : std::nullopt;
        }
        if (highest == 0) return "has symbol versions but no version table";
    }

    // Each symbol the loader may visit: those its hash tables hold, and
    // those a relocation names.
    const uint64_t symtab = *value_of(DT_SYMTAB);
    if (value_of(DT_SYMENT).value_or(sizeof(Elf32_Sym)) != sizeof(Elf32_Sym)) return "has symbols of a strange size";
    auto symbol_problem = [&](uint64_t index) -> const char* {
        auto symbol = image.Read<Elf32_Sym>(symtab + index * sizeof(Elf32_Sym));
        if (!symbol) return "has a symbol outside the file";
        if (!name_fits(symbol->st_name)) return "has a symbol whose name lies outside its string table";
        // What a symbol of the module stands for lies in the module.
        bool defined = symbol->st_shndx != SHN_UNDEF && symbol->st_shndx != SHN_ABS && ELF32_ST_TYPE(symbol->st_info) != STT_TLS;
        if (index != 0 && defined && !in_a_segment(symbol->st_value, std::max<uint64_t>(symbol->st_size, 1)))
            return "has a symbol that lies outside its segments";
        if (versym) {
            auto version = image.Read<uint16_t>(*versym + 2 * index);
            if (!version) return "has its symbol versions outside the file";
            if ((*version & 0x7fffu) > highest) return "has a symbol of an unknown version";
        }
        return nullptr;
    };
    for (uint64_t i = 0; i < symbol_count; ++i)
        if (const char* problem = symbol_problem(i)) return problem;

    // Relocations: the loader writes at each one's offset without asking
    // where that is, so every one must lie in a writable segment of the
    // module itself, and be of a kind a shared library of ours uses.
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
        auto offset = image.FileOffset(*address, size);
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
            if (const char* problem = symbol_problem(GELF_R_SYM(relocation.r_info))) return problem;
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
    // A file that cannot be checked is not passed unchecked.
    if (fd < 0) return std::string("cannot be opened to be checked (") + std::strerror(errno) + ")";
    struct stat status {};
    std::string problem;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        problem = "is not a regular file";
    } else if (status.st_size == 0) {
        problem = "is empty";
    } else if (uint64_t(status.st_size) > ModuleBound.bytes) {
        problem = "holds " + std::to_string(status.st_size) + " bytes, more than a module may (" +
                  std::to_string(ModuleBound.bytes >> 20) + " MiB)";
    } else {
        elf_version(EV_CURRENT);
        Elf* elf = elf_begin(fd, ELF_C_READ, nullptr);
        problem = elf ? ElfProblem(elf, uint64_t(status.st_size)) : "is not an ELF file";
        if (elf) elf_end(elf);
    }
    close(fd);
    return problem;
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
        // The gauges, each header and its tree, up to the list's zero.
        GaugeHeader* const* list = &linkage.gauge;
        std::set<const GaugeHeader*> headers;
        for (int i = 0;; ++i) {
            if (i == MaxGaugesPerModule) {
                problem_ = "Linkage's list of gauges does not end within " + std::to_string(MaxGaugesPerModule) +
                           " entries";
                break;
            }
            if (!Data(&list[i], "Linkage's list of gauges") || !list[i]) break;
            if (!Data(list[i], i == 0 ? "Linkage.gauge" : "Linkage's gauge " + std::to_string(i + 1))) break;
            if (!headers.insert(list[i]).second) {
                problem_ = "Linkage lists one gauge twice";
                break;
            }
            Gauge(*list[i], i);
        }
        return problem_;
    }

    std::string MouseList(const MouseRect* list) {
        for (int i = 0; i < MaxMouseListEntries && Data(&list[i], "the mouse list") && list[i].kind != MouseListEnd; ++i)
            Code(reinterpret_cast<const void*>(list[i].handler), "mouse area " + std::to_string(i) + "'s handler", true);
        return problem_;
    }

private:
    // A gauge's header, routines and element tree; the first is "the
    // gauge", any other "gauge N" in the messages.
    void Gauge(const GaugeHeader& header, int index) {
        std::string gauge = index == 0 ? "the gauge's" : "gauge " + std::to_string(index + 1) + "'s";
        if (!module_.Contains(reinterpret_cast<const char*>(&header) + sizeof(GaugeHeader) - 1)) {
            problem_ = gauge + " header runs past the module's end";
            return;
        }
        Data(header.name, gauge + " name");
        for (auto [routine, name] : {std::pair{reinterpret_cast<const void*>(header.query), "query"},
                                     {reinterpret_cast<const void*>(header.install), "install"},
                                     {reinterpret_cast<const void*>(header.initialise), "initialise"},
                                     {reinterpret_cast<const void*>(header.update), "update"},
                                     {reinterpret_cast<const void*>(header.generate), "generate"},
                                     {reinterpret_cast<const void*>(header.draw), "draw"},
                                     {reinterpret_cast<const void*>(header.kill), "kill"}})
            Code(routine, gauge + " " + name + " routine", false);
        gauge_ = index;
        if (Data(header.elements, gauge + " element list") &&
            Data(header.elements[0], index == 0 ? "the root element" : gauge + " root element"))
            Element(header.elements[0], 0);
    }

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
        if (depth > MaxElementDepth || !seen_.insert(element).second) {
            // The host fills an element's host fields for its gauge: one
            // element in two gauges' trees would be filled twice.
            problem_ = element_gauge_.count(element) && element_gauge_[element] != gauge_
                           ? "an element lies in two gauges' trees"
                           : "the element tree is circular";
            return;
        }
        element_gauge_[element] = gauge_;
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
        // Every child the host's walk follows, up to the same limit.
        for (int i = 0;; ++i) {
            if (i == MaxChildrenPerElement) {
                problem_ = name + "'s children do not end within " + std::to_string(MaxChildrenPerElement) + " entries";
                return;
            }
            if (!Data(&element->children[i], name + "'s children")) return;
            ElementHeader* child = element->children[i];
            if (!child) return;
            if (!Data(child, name + "'s child " + std::to_string(i))) return;
            Element(child, depth + 1);
        }
    }

    const ModuleLibrary& module_;
    std::set<const ElementHeader*> seen_;
    std::map<const ElementHeader*, int> element_gauge_;  // whose tree an element was met in
    int gauge_ = 0;                                       // the gauge being walked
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
