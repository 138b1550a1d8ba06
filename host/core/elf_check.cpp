// The Linux build's check of a module file before the system's loader
// sees it: an ELF shared object whose every table the loader reads lies in
// the file, and every index and offset into them stays within its table.
#include "core/module_check.h"

#include <cstdint>
#include <cstring>

#include "files/input_file.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>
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

// How many entries a chain of version records may have: one that runs in
// circles ends here.
constexpr int MaxVersionEntries = 4096;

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

// The checks, in the order the loader meets what they check; each answers
// the problem it finds, or nothing, and leaves what the later ones need.
class ElfCheck {
public:
    ElfCheck(Elf* elf, uint64_t file_size) : elf_(elf), file_size_(file_size) {}

    const char* Problem() {
        for (auto step : {&ElfCheck::Headers, &ElfCheck::Segments, &ElfCheck::DynamicEntries, &ElfCheck::Strings,
                          &ElfCheck::HashTables, &ElfCheck::Versions, &ElfCheck::Symbols, &ElfCheck::Relocations})
            if (const char* problem = (this->*step)()) return problem;
        return nullptr;
    }

private:
    const char* Headers() {
        if (elf_kind(elf_) != ELF_K_ELF) return "is not an ELF file";
        const char* ident = elf_getident(elf_, nullptr);
        if (!ident || ident[EI_CLASS] != ELFCLASS32 || ident[EI_DATA] != ELFDATA2LSB)
            return "is not a 32-bit little-endian ELF file";
        header_ = elf32_getehdr(elf_);
        if (!header_) return "has a damaged ELF header";
        if (header_->e_machine != EM_386 || header_->e_type != ET_DYN) return "is not an i386 shared library";
        if (header_->e_phentsize != sizeof(Elf32_Phdr) || header_->e_phnum == 0 ||
            uint64_t{header_->e_phoff} + uint64_t{header_->e_phnum} * sizeof(Elf32_Phdr) > file_size_)
            return "has program headers outside the file";
        if (header_->e_shnum != 0 &&
            (header_->e_shentsize != sizeof(Elf32_Shdr) ||
             uint64_t{header_->e_shoff} + uint64_t{header_->e_shnum} * sizeof(Elf32_Shdr) > file_size_))
            return "has section headers outside the file";
        programs_ = elf32_getphdr(elf_);
        if (!programs_) return "has damaged program headers";
        return nullptr;
    }

    const char* Segments() {
        for (int i = 0; i < header_->e_phnum; ++i) {
            const Elf32_Phdr& program = programs_[i];
            if (program.p_type == PT_LOAD || program.p_type == PT_DYNAMIC) {
                if (uint64_t{program.p_offset} + program.p_filesz > file_size_)
                    return "has a segment past the end of the file";
                if (program.p_filesz > program.p_memsz) return "has a segment larger in the file than in memory";
            }
            if (program.p_type == PT_LOAD) {
                uint32_t align = program.p_align;
                if (align == 0 || (align & (align - 1)) != 0 || (program.p_vaddr - program.p_offset) % align != 0)
                    return "has a misaligned segment";
                loaded_.push_back({program.p_vaddr, program.p_memsz});
            }
            if (program.p_type == PT_DYNAMIC) dynamic_ = &program;
        }
        if (loaded_.empty()) return "has no loadable segment";
        // The loader reserves the span from the first segment to the end of
        // the last and maps each one into it: segments out of order or
        // overlapping would be mapped over memory outside the module.
        for (size_t i = 1; i < loaded_.size(); ++i)
            if (loaded_[i - 1].address + loaded_[i - 1].size > loaded_[i].address) return "has overlapping segments";
        if (!dynamic_) return "has no dynamic section";
        if (!InASegment(dynamic_->p_vaddr, dynamic_->p_memsz)) return "has its dynamic section outside its segments";
        return nullptr;
    }

    const char* DynamicEntries() {
        Elf_Data* data = elf_getdata_rawchunk(elf_, dynamic_->p_offset, dynamic_->p_filesz, ELF_T_DYN);
        if (!data) return "has a damaged dynamic section";
        GElf_Dyn entry;
        for (int i = 0; gelf_getdyn(data, i, &entry) && entry.d_tag != DT_NULL; ++i)
            entries_.push_back({entry.d_tag, entry.d_un.d_val});
        for (const AddressTag& tag : AddressTags) {
            auto address = ValueOf(tag.tag);
            if (!address) continue;
            uint64_t length = tag.size_tag ? ValueOf(tag.size_tag).value_or(0) : 1;
            if (!InASegment(*address, std::max<uint64_t>(length, 1)))
                return "has a dynamic entry pointing outside its segments";
        }
        if (!ValueOf(DT_STRTAB) || !ValueOf(DT_SYMTAB)) return "has no symbol table";
        return nullptr;
    }

    // The loader reads symbols, their names and versions by index and
    // offset, unchecked: one out of range sends it to read memory beyond
    // the module, whose contents differ from one process to the next, so
    // that a trial in another process would prove nothing. Every table it
    // reads is checked to lie in the file, every index and offset to stay
    // within its table.
    const char* Strings() {
        size_t raw_size = 0;
        const char* raw = elf_rawfile(elf_, &raw_size);
        image_.emplace(*header_, programs_, raw, raw ? raw_size : 0);
        string_size_ = ValueOf(DT_STRSZ).value_or(0);
        strings_ = image_->Bytes(*ValueOf(DT_STRTAB), string_size_);
        if (!strings_ || string_size_ == 0) return "has its string table outside the file";
        for (auto [tag, value] : entries_)
            if ((tag == DT_NEEDED || tag == DT_SONAME || tag == DT_RPATH || tag == DT_RUNPATH) && !NameFits(value))
                return "has a dynamic entry naming a string outside its string table";
        return nullptr;
    }

    // How many symbols the hash tables hold, which others may look up.
    const char* HashTables() {
        bool hashed = false;
        if (auto hash = ValueOf(DT_HASH)) {
            auto buckets = image_->Read<uint32_t>(*hash), chains = image_->Read<uint32_t>(*hash + 4);
            if (!buckets || !chains || *buckets == 0 || !image_->Bytes(*hash, 8 + 4 * (uint64_t{*buckets} + *chains)))
                return "has a damaged symbol hash table";
            symbol_count_ = *chains;
            hashed = true;
        }
        if (auto gnu = ValueOf(DT_GNU_HASH)) {
            auto buckets = image_->Read<uint32_t>(*gnu), first = image_->Read<uint32_t>(*gnu + 4),
                 bloom = image_->Read<uint32_t>(*gnu + 8);
            if (!buckets || !first || !bloom || *buckets == 0 || *bloom == 0 || (*bloom & (*bloom - 1)) != 0)
                return "has a damaged symbol hash table";
            const uint64_t bucket_at = *gnu + 16 + 4 * uint64_t{*bloom}, chain_at = bucket_at + 4 * uint64_t{*buckets};
            if (!image_->Bytes(*gnu, bucket_at - *gnu) || !image_->Bytes(bucket_at, 4 * uint64_t{*buckets}))
                return "has a damaged symbol hash table";
            uint64_t last = 0;
            for (uint32_t i = 0; i < *buckets; ++i) {
                uint32_t bucket = *image_->Read<uint32_t>(bucket_at + 4 * uint64_t{i});
                if (bucket != 0 && bucket < *first) return "has a damaged symbol hash table";
                last = std::max<uint64_t>(last, bucket);
            }
            uint64_t count = *first;
            // The last bucket's chain runs to the symbol that ends it.
            for (uint64_t i = last; last != 0; ++i) {
                auto chain = image_->Read<uint32_t>(chain_at + 4 * (i - *first));
                if (!chain) return "has a damaged symbol hash table";
                if (*chain & 1) {
                    count = i + 1;
                    break;
                }
            }
            symbol_count_ = std::max(symbol_count_, count);
            hashed = true;
        }
        if (!hashed) return "has no symbol hash table";
        return nullptr;
    }

    // The loader keeps one entry per version index the module needs or
    // defines, and looks each symbol's index up there unchecked.
    const char* Versions() {
        versym_ = ValueOf(DT_VERSYM);
        if (!versym_) return nullptr;
        int walked = 0;
        for (std::optional<uint64_t> at = ValueOf(DT_VERNEED); at;) {
            auto need = image_->Read<Elf32_Verneed>(*at);
            if (!need || !NameFits(need->vn_file) || ++walked > MaxVersionEntries) return "has a damaged version table";
            uint64_t aux_at = *at + need->vn_aux;
            for (uint32_t k = 0; k < need->vn_cnt; ++k) {
                auto aux = image_->Read<Elf32_Vernaux>(aux_at);
                if (!aux || !NameFits(aux->vna_name) || ++walked > MaxVersionEntries) return "has a damaged version table";
                highest_version_ = std::max(highest_version_, aux->vna_other & 0x7fffu);
                if (aux->vna_next == 0) break;
                aux_at += aux->vna_next;
            }
            at = need->vn_next ? std::optional(*at + need->vn_next) : std::nullopt;
        }
        for (std::optional<uint64_t> at = ValueOf(DT_VERDEF); at;) {
            auto definition = image_->Read<Elf32_Verdef>(*at);
            if (!definition || ++walked > MaxVersionEntries) return "has a damaged version table";
            highest_version_ = std::max(highest_version_, definition->vd_ndx & 0x7fffu);
            uint64_t aux_at = *at + definition->vd_aux;
            for (uint32_t k = 0; k < definition->vd_cnt; ++k) {
                auto aux = image_->Read<Elf32_Verdaux>(aux_at);
                if (!aux || !NameFits(aux->vda_name) || ++walked > MaxVersionEntries) return "has a damaged version table";
                if (aux->vda_next == 0) break;
                aux_at += aux->vda_next;
            }
            at = definition->vd_next ? std::optional(*at + definition->vd_next) : std::nullopt;
        }
        if (highest_version_ == 0) return "has symbol versions but no version table";
        return nullptr;
    }

    // Each symbol the loader may visit: those its hash tables hold here, and
    // those a relocation names (Relocations).
    const char* Symbols() {
        if (ValueOf(DT_SYMENT).value_or(sizeof(Elf32_Sym)) != sizeof(Elf32_Sym)) return "has symbols of a strange size";
        for (uint64_t i = 0; i < symbol_count_; ++i)
            if (const char* problem = SymbolProblem(i)) return problem;
        return nullptr;
    }

    const char* SymbolProblem(uint64_t index) const {
        auto symbol = image_->Read<Elf32_Sym>(*ValueOf(DT_SYMTAB) + index * sizeof(Elf32_Sym));
        if (!symbol) return "has a symbol outside the file";
        if (!NameFits(symbol->st_name)) return "has a symbol whose name lies outside its string table";
        // What a symbol of the module stands for lies in the module.
        bool defined = symbol->st_shndx != SHN_UNDEF && symbol->st_shndx != SHN_ABS &&
                       ELF32_ST_TYPE(symbol->st_info) != STT_TLS;
        if (index != 0 && defined && !InASegment(symbol->st_value, std::max<uint64_t>(symbol->st_size, 1)))
            return "has a symbol that lies outside its segments";
        if (versym_) {
            auto version = image_->Read<uint16_t>(*versym_ + 2 * index);
            if (!version) return "has its symbol versions outside the file";
            if ((*version & 0x7fffu) > highest_version_) return "has a symbol of an unknown version";
        }
        return nullptr;
    }

    // The loader writes at each relocation's offset without asking where
    // that is, so every one must lie in a writable segment of the module
    // itself, and be of a kind a shared library of ours uses.
    const char* Relocations() {
        for (auto [table, size_tag] : {std::pair{DT_REL, DT_RELSZ}, {DT_JMPREL, DT_PLTRELSZ}}) {
            auto address = ValueOf(table);
            if (!address) continue;
            uint64_t size = ValueOf(size_tag).value_or(0);
            if (size % sizeof(Elf32_Rel) != 0) return "has a relocation table of a broken size";
            auto offset = image_->FileOffset(*address, size);
            if (!offset) return "has a relocation table outside its file";
            if (size == 0) continue;
            Elf_Data* relocations = elf_getdata_rawchunk(elf_, int64_t(*offset), size, ELF_T_REL);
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
                if (!Writable(relocation.r_offset)) return "has a relocation outside its writable segments";
                if (const char* problem = SymbolProblem(GELF_R_SYM(relocation.r_info))) return problem;
                // The procedure linkage table's slots follow its three
                // reserved words in order, one relocation each: a slot left
                // out would send a call into nowhere.
                if (table == DT_JMPREL && (GELF_R_TYPE(relocation.r_info) != R_386_JMP_SLOT || !ValueOf(DT_PLTGOT) ||
                                           relocation.r_offset != *ValueOf(DT_PLTGOT) + 12 + 4 * uint64_t(i)))
                    return "has a damaged procedure linkage table";
            }
        }
        return nullptr;
    }

    bool InASegment(uint64_t at, uint64_t length) const {
        return std::any_of(loaded_.begin(), loaded_.end(), [&](const Segment& segment) { return segment.Holds(at, length); });
    }
    bool Writable(uint64_t address) const {
        for (int i = 0; i < header_->e_phnum; ++i) {
            const Elf32_Phdr& program = programs_[i];
            if (program.p_type == PT_LOAD && (program.p_flags & PF_W) &&
                Segment{program.p_vaddr, program.p_memsz}.Holds(address, 4))
                return true;
        }
        return false;
    }
    std::optional<uint64_t> ValueOf(int64_t tag) const {
        for (auto [t, value] : entries_)
            if (t == tag) return value;
        return std::nullopt;
    }
    bool NameFits(uint64_t offset) const {
        return offset < string_size_ && std::memchr(strings_ + offset, 0, string_size_ - offset) != nullptr;
    }

    Elf* elf_;
    uint64_t file_size_;
    Elf32_Ehdr* header_ = nullptr;
    Elf32_Phdr* programs_ = nullptr;
    std::vector<Segment> loaded_;
    const Elf32_Phdr* dynamic_ = nullptr;
    std::vector<std::pair<int64_t, uint64_t>> entries_;
    std::optional<FileImage> image_;
    const uint8_t* strings_ = nullptr;
    uint64_t string_size_ = 0;
    uint64_t symbol_count_ = 0;
    std::optional<uint64_t> versym_;
    uint32_t highest_version_ = 0;
};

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
        const char* found = elf ? ElfCheck(elf, uint64_t(status.st_size)).Problem() : "is not an ELF file";
        problem = found ? found : "";
        if (elf) elf_end(elf);
    }
    close(fd);
    return problem;
}

#endif

}  // namespace panel
