// A truncated or damaged module file gives a clear error, never a signal:
// not inside the system's dynamic loader, not in the host afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <elf.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <fstream>
#include <iterator>
#include <random>
#include <string_view>
#include <utility>

#include "core/panel_host.h"
#include "gauge_records.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

class DamagedModules : public testing::Test {
protected:
    void SetUp() override {
        folder_ = TestFolder("damaged");
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    static std::vector<char> Bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    }
    std::string Write(const std::string& name, const std::vector<char>& bytes) {
        std::string path = (folder_ / name).string();
        std::ofstream(path, std::ios::binary).write(bytes.data(), long(bytes.size()));
        return path;
    }
    // Loads the file and runs it as the verbs do (the module, its records,
    // install and initialise, cycles, a click at every mouse area with each
    // button, kill) and lets it go again. Returns the load's error, or ""
    // when the host took it.
    static std::string LoadAndRun(const std::string& path) {
        panel::PanelHost host;
        try {
            panel::Gauge& gauge = host.Load(path);
            gauge.Start();
            gauge.Cycle();
            for (const panel::MouseAreaEntry& area : gauge.MouseAreas())
                for (auto button : {panel::MouseButton::Primary, panel::MouseButton::Secondary}) {
                    gauge.Click(area.rect->box_x + area.rect->box_width / 2,
                                area.rect->box_y + area.rect->box_height / 2, button);
                    gauge.Cycle();
                }
        } catch (const panel::LoadError& error) {
            return error.what();
        } catch (const std::exception& error) {
            return std::string("ran, then: ") + error.what();
        }
        return "";
    }
    fs::path folder_;
};

TEST_F(DamagedModules, TruncatedFilesAreRefusedWithTheirReason) {
    std::vector<char> whole = Bytes(ModulePath("QAV_MetricOnly_US_450"));
    for (size_t size : {size_t(0), size_t(10), size_t(52), size_t(100), size_t(1000), size_t(4096), size_t(8192),
                        whole.size() / 2, whole.size() - 1}) {
        std::string path = Write("cut_" + std::to_string(size) + ".so", std::vector<char>(whole.begin(), whole.begin() + long(size)));
        std::string error = LoadAndRun(path);
        EXPECT_THAT(error, testing::StartsWith("cannot load module " + path)) << size << " bytes";
    }
}

TEST_F(DamagedModules, FlippedBytesGiveErrorsNotSignals) {
    // A few hundred seeded damages in the headers, symbols and relocations
    // at the start of the file: each is refused or runs, and the test lives.
    int refused = 0, ran = 0;
    for (const char* module : {"QAV_MetricOnly_US_450", "ORIM_TR410"}) {
        std::vector<char> whole = Bytes(ModulePath(module));
        for (unsigned seed = 0; seed < 150; ++seed) {
            std::mt19937 random(seed);
            std::vector<char> bytes = whole;
            int flips = 1 + int(random() % 4);
            for (int i = 0; i < flips; ++i) bytes[random() % 4096] ^= char(1 + random() % 255);
            std::string path = Write(std::string(module) + "_" + std::to_string(seed) + ".so", bytes);
            std::string error = LoadAndRun(path);
            if (error.empty()) {
                ++ran;
            } else {
                ++refused;
                EXPECT_THAT(error, testing::HasSubstr(path)) << "seed " << seed;
            }
            fs::remove(path);
        }
    }
    EXPECT_GT(refused, 0);
    std::printf("%d damaged modules refused, %d ran\n", refused, ran);
}

TEST_F(DamagedModules, FlippedBitsInTheHeadersNeverCrashTheHostRunningThem) {
    // 1,200 seeded modules with 1 to 4 bits flipped in their first KiB (the
    // ELF header, program headers, symbols): the system's loader, the
    // host's reading of the records and the gauge's own routines run first
    // in a child process, so here each is refused with its file named, or
    // loaded and run, never a signal.
    int refused = 0;
    for (const char* module : {"QAV_MetricOnly_US_450", "ORIM_TR410", "QAV_98_200L_Fuel_Quantity"}) {
        std::vector<char> whole = Bytes(ModulePath(module));
        for (unsigned seed = 0; seed < 400; ++seed) {
            std::mt19937 random(seed);
            std::vector<char> bytes = whole;
            int flips = 1 + int(random() % 4);
            for (int i = 0; i < flips; ++i) bytes[random() % 1024] ^= char(1 << (random() % 8));
            std::string path = Write(std::string(module) + "_bits_" + std::to_string(seed) + ".so", bytes);
            if (std::string error = LoadAndRun(path); error.rfind("cannot load", 0) == 0 || error.rfind("module", 0) == 0) {
                ++refused;
                EXPECT_THAT(error, testing::HasSubstr(path)) << "seed " << seed;
            }
            fs::remove(path);
        }
    }
    EXPECT_GT(refused, 0);
}

}  // namespace

namespace {

// The module's sections, found by name in its section headers.
class Sections {
public:
    explicit Sections(std::vector<char>& bytes) : bytes_(bytes) {
        const auto& header = At<Elf32_Ehdr>(0);
        const auto& names = At<Elf32_Shdr>(header.e_shoff + header.e_shstrndx * sizeof(Elf32_Shdr));
        for (int i = 0; i < header.e_shnum; ++i) {
            auto& section = At<Elf32_Shdr>(header.e_shoff + i * sizeof(Elf32_Shdr));
            sections_[&bytes_[names.sh_offset + section.sh_name]] = &section;
        }
    }
    Elf32_Ehdr& Header() { return At<Elf32_Ehdr>(0); }
    template <typename Record>
    Record& Entry(const std::string& section, size_t index) {
        return At<Record>(sections_.at(section)->sh_offset + index * sizeof(Record));
    }
    // The first entry of the section that meets the condition.
    template <typename Record, typename Condition>
    Record& First(const std::string& section, Condition condition) {
        for (size_t i = 0; i * sizeof(Record) < sections_.at(section)->sh_size; ++i)
            if (condition(Entry<Record>(section, i))) return Entry<Record>(section, i);
        throw std::runtime_error("no such entry in " + section);
    }

    // The module's exported symbol of that name.
    Elf32_Sym& Symbol(const std::string& name) {
        size_t strings = sections_.at(".dynstr")->sh_offset;
        return First<Elf32_Sym>(".dynsym", [&](auto& symbol) { return name == &bytes_.at(strings + symbol.st_name); });
    }
    // The address of a record of the module's own, exported or not, by the
    // name its source gives it (in an unnamed namespace, the name is part
    // of a longer one).
    uint32_t RecordAddress(const std::string& name) {
        size_t strings = sections_.at(".strtab")->sh_offset;
        std::string mangled = std::to_string(name.size()) + name + "E";
        return First<Elf32_Sym>(".symtab", [&](auto& symbol) {
                   std::string_view found = &bytes_.at(strings + symbol.st_name);
                   return ELF32_ST_TYPE(symbol.st_info) == STT_OBJECT &&
                          (found == name || (found.starts_with("_ZN12_GLOBAL__N_") && found.ends_with(mangled)));
               }).st_value;
    }
    // Makes a pointer of a record null as a module that leaves it out
    // holds it: zero, and no relocation that sets it at load. The loader
    // takes the first DT_RELCOUNT relocations to be relative ones, so the
    // pointer's relocation changes places with the last of those, which
    // then become one fewer.
    void ClearPointer(uint32_t address) {
        AtAddress<uint32_t>(address) = 0;
        auto& count = First<Elf32_Dyn>(".dynamic", [](auto& d) { return d.d_tag == DT_RELCOUNT; }).d_un.d_val;
        auto& relocation = First<Elf32_Rel>(".rel.dyn", [&](auto& r) { return r.r_offset == address; });
        std::swap(relocation, Entry<Elf32_Rel>(".rel.dyn", --count));
        Entry<Elf32_Rel>(".rel.dyn", count).r_info = ELF32_R_INFO(0, R_386_NONE);
    }
    // What lies at an address of the module, as its sections place it.
    template <typename Record>
    Record& AtAddress(uint32_t address) {
        for (const auto& [name, section] : sections_)
            if (section->sh_addr && section->sh_type != SHT_NOBITS && address >= section->sh_addr &&
                address - section->sh_addr + sizeof(Record) <= section->sh_size)
                return At<Record>(section->sh_offset + (address - section->sh_addr));
        throw std::runtime_error("no section holds address " + std::to_string(address));
    }
    uint32_t Address(const std::string& section) { return sections_.at(section)->sh_addr; }
    uint32_t Size(const std::string& section) { return sections_.at(section)->sh_size; }
    // Where the module's writable data ends once it is loaded.
    uint32_t WritableEnd() {
        const Elf32_Ehdr& header = Header();
        for (int i = 0; i < header.e_phnum; ++i)
            if (auto& segment = At<Elf32_Phdr>(header.e_phoff + i * sizeof(Elf32_Phdr));
                segment.p_type == PT_LOAD && (segment.p_flags & PF_W))
                return segment.p_vaddr + segment.p_memsz;
        throw std::runtime_error("the module has no writable data");
    }

private:
    template <typename Record>
    Record& At(size_t offset) {
        return *reinterpret_cast<Record*>(&bytes_.at(offset));
    }
    std::vector<char>& bytes_;
    std::map<std::string, Elf32_Shdr*> sections_;
};

TEST_F(DamagedModules, EveryIndexTheLoaderFollowsIsCheckedFirst) {
    // The loader follows these unchecked; out of range, each would send it
    // to read memory beyond the module, where what it finds differs from
    // one process to the next.
    const struct {
        const char* module;
        const char* damage;
        std::function<void(Sections&)> apply;
        const char* reason;
    } cases[] = {
        {"QAV_MetricOnly_US_450", "a relocation names symbol 0xFFFFFF",
         [](Sections& s) {
             auto& relocation = s.First<Elf32_Rel>(".rel.dyn", [](auto& r) { return ELF32_R_SYM(r.r_info) != 0; });
             relocation.r_info = ELF32_R_INFO(0xFFFFFF, ELF32_R_TYPE(relocation.r_info));
         },
         "has a symbol outside the file"},
        {"QAV_MetricOnly_US_450", "a symbol's name lies past the string table",
         [](Sections& s) { s.Entry<Elf32_Sym>(".dynsym", 1).st_name = 0xFFFFFF; },
         "has a symbol whose name lies outside its string table"},
        {"QAV_MetricOnly_US_450", "a defined symbol lies far from the module",
         [](Sections& s) { s.First<Elf32_Sym>(".dynsym", [](auto& sym) { return sym.st_shndx != SHN_UNDEF && sym.st_value; }).st_value = 0x7FFF0000; },
         "has a symbol that lies outside its segments"},
        {"ORIM_TR410", "a symbol has version 0x7FFE",
         [](Sections& s) { s.Entry<uint16_t>(".gnu.version", 1) = 0x7FFE; },
         "has a symbol of an unknown version"},
        {"QAV_MetricOnly_US_450", "the hash table has no buckets",
         [](Sections& s) { s.Entry<uint32_t>(".gnu.hash", 0) = 0; },
         "has a damaged symbol hash table"},
        {"QAV_98_200L_Fuel_Quantity", "a 64-bit module", [](Sections& s) { s.Header().e_ident[EI_CLASS] = ELFCLASS64; },
         "is not a 32-bit little-endian ELF file"},
        {"QAV_98_200L_Fuel_Quantity", "a big-endian module", [](Sections& s) { s.Header().e_ident[EI_DATA] = ELFDATA2MSB; },
         "is not a 32-bit little-endian ELF file"},
        {"QAV_98_200L_Fuel_Quantity", "a module for another processor", [](Sections& s) { s.Header().e_machine = EM_ARM; },
         "is not an i386 shared library"},
        {"QAV_98_200L_Fuel_Quantity", "a program, not a library", [](Sections& s) { s.Header().e_type = ET_EXEC; },
         "is not an i386 shared library"},
        {"ORIM_TR410", "a needed library's name lies past the string table",
         [](Sections& s) { s.First<Elf32_Dyn>(".dynamic", [](auto& d) { return d.d_tag == DT_NEEDED; }).d_un.d_val = 0xFFFFFF; },
         "has a dynamic entry naming a string outside its string table"},
        {"QAV_MetricOnly_US_450", "the string table's last name (the search path) runs past its end",
         [](Sections& s) { s.Entry<char>(".dynstr", s.Size(".dynstr") - 1) = 'x'; },
         "has a dynamic entry naming a string outside its string table"},
    };
    int row = 0;
    for (const auto& c : cases) {
        std::vector<char> bytes = Bytes(ModulePath(c.module));
        Sections sections(bytes);
        c.apply(sections);
        std::string path = Write("index_" + std::to_string(row++) + ".so", bytes);
        EXPECT_EQ(LoadAndRun(path), "cannot load module " + path + ": the file " + c.reason) << c.damage;
    }
}

// Each element's callbacks may be left out (a picture that never moves, a
// text that only shows its variable): such a module is taken and runs.
TEST_F(DamagedModules, ACallbackAnElementMayDoWithoutIsTakenWhenLeftOut) {
    const struct {
        const char* module;
        const char* record;
        size_t field;
    } cases[] = {
        {"QAV_MetricOnly_US_450", "AirspeedNeedle", offsetof(NeedleElement, callback)},
        {"QAV_MetricOnly_US_450", "AirspeedFaceIcon", offsetof(IconElement, callback)},
        {"ORIM_TR410", "DeviationBarRight", offsetof(MovingImageElement, callback)},
        {"ORIM_TR410", "NavActiveText", offsetof(StringElement, text_callback)},
        {"ORIM_TR410", "NavModeText", offsetof(StringElement, source_callbacks)},
    };
    // The modules find the Windows stand-in beside them.
    fs::path built = fs::path(ModulePath("ORIM_TR410")).parent_path();
    fs::copy_file(built / "libwindows_standin.so", folder_ / "libwindows_standin.so");
    int row = 0;
    for (const auto& c : cases) {
        std::vector<char> bytes = Bytes(ModulePath(c.module));
        Sections sections(bytes);
        sections.ClearPointer(sections.RecordAddress(c.record) + uint32_t(c.field));
        std::string path = Write("left_out_" + std::to_string(row++) + ".so", bytes);
        EXPECT_EQ(LoadAndRun(path), "") << c.record;
    }
}

// An element's record is checked whole, by its kind: a moving picture
// whose header fits in the writable data but whose record runs past its
// end is refused before the host writes the host's fields of it.
TEST_F(DamagedModules, AnElementWhoseRecordRunsPastTheWritableDataIsRefused) {
    std::string path = ModulePath("tail_gauge");
    std::vector<char> bytes = Bytes(path);
    Sections sections(bytes);
    uint32_t tail = sections.RecordAddress("Tail");
    ASSERT_LE(tail + sizeof(ElementHeader), sections.WritableEnd());
    ASSERT_GT(tail + sizeof(MovingImageElement), sections.WritableEnd());
    EXPECT_EQ(LoadAndRun(path), "module " + path + " is damaged: element 1 does not lie in the module's writable data");
}

// The host walks every child of an element up to its null; the check
// before it reads just as far, so a damaged child past any count a real
// gauge has (here the 300th) is refused, not followed.
TEST_F(DamagedModules, AChildPastManyOthersIsCheckedAsTheFirst) {
    std::string path = ModulePath("crowded_gauge");
    EXPECT_EQ(LoadAndRun(path), "module " + path + " is damaged: element 0's child 299 points outside the module");
}

TEST_F(DamagedModules, RecordsThatLeadOutOfTheModuleAreRefusedBeforeTheyAreFollowed) {
    // The host follows Linkage to the gauge, its routines and its element
    // tree, and writes into ImportTable and the elements: a pointer
    // elsewhere, or a record in read-only data, would make it read or
    // write memory that is not the module's.
    constexpr uint32_t far = 0x7FFF0000;
    // A pointer of a record, as the file holds it: the address in the
    // module it is relocated to.
    auto field = [](Sections& s, uint32_t record, size_t offset) -> uint32_t& { return s.AtAddress<uint32_t>(record + offset); };
    auto gauge = [&](Sections& s) -> uint32_t& { return field(s, s.Symbol("Linkage").st_value, offsetof(LinkageRecord, gauge)); };
    const struct {
        const char* damage;
        std::function<void(Sections&)> apply;
        const char* reason;
    } cases[] = {
        {"Linkage's gauge far away", [&](Sections& s) { gauge(s) = far; }, "Linkage.gauge points outside the module"},
        // The list of gauges runs on until its zero: a second entry is a
        // gauge, checked as the first.
        {"a second gauge far away",
         [&](Sections& s) { field(s, s.Symbol("Linkage").st_value, offsetof(LinkageRecord, end)) = far; },
         "Linkage's gauge 2 points outside the module"},
        // The first problem is the one told.
        {"the gauge's name and element list far away",
         [&](Sections& s) {
             uint32_t header = gauge(s);
             field(s, header, offsetof(GaugeHeader, name)) = far;
             field(s, header, offsetof(GaugeHeader, elements)) = far;
         },
         "the gauge's name points outside the module"},
        {"the gauge's draw routine far away", [&](Sections& s) { field(s, gauge(s), offsetof(GaugeHeader, draw)) = far; },
         "the gauge's draw routine points outside the module"},
        {"ImportTable in read-only data", [](Sections& s) { s.Symbol("ImportTable").st_value = s.Address(".rodata"); },
         "ImportTable does not lie in the module's writable data"},
        {"the root element in read-only data",
         [&](Sections& s) { field(s, field(s, gauge(s), offsetof(GaugeHeader, elements)), 0) = s.Address(".rodata"); },
         "element 0 does not lie in the module's writable data"},
    };
    int row = 0;
    for (const auto& c : cases) {
        std::vector<char> bytes = Bytes(ModulePath("QAV_MetricOnly_US_450"));
        Sections sections(bytes);
        c.apply(sections);
        std::string path = Write("records_" + std::to_string(row++) + ".so", bytes);
        EXPECT_EQ(LoadAndRun(path), "module " + path + " is damaged: " + c.reason) << c.damage;
    }
}

}  // namespace
