// A truncated or damaged module file gives a clear error, never a signal:
// not inside the system's dynamic loader, not in the host afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "core/panel_host.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

class DamagedModules : public testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::path(testing::TempDir()) / ("damaged_" + std::to_string(getpid()));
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
    // Loads the file as every verb does (the module, its records, the
    // install that hands over its mouse list) and lets it go again.
    // Returns the error, or "" when the host took it.
    static std::string LoadAndRun(const std::string& path) {
        panel::PanelHost host;
        try {
            host.Load(path).Install();
        } catch (const panel::LoadError& error) {
            return error.what();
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

TEST_F(DamagedModules, FlippedBitsInTheHeadersNeverCrashTheHostReadingThem) {
    // 600 seeded modules with 1 to 4 bits flipped in their first KiB (the
    // ELF header, program headers, symbols): the system's loader and the
    // host's reading of the records run first in a child process, so here
    // each is refused with its file named, or loaded, never a signal.
    int refused = 0;
    for (const char* module : {"QAV_MetricOnly_US_450", "ORIM_TR410", "QAV_98_200L_Fuel_Quantity"}) {
        std::vector<char> whole = Bytes(ModulePath(module));
        for (unsigned seed = 0; seed < 200; ++seed) {
            std::mt19937 random(seed);
            std::vector<char> bytes = whole;
            int flips = 1 + int(random() % 4);
            for (int i = 0; i < flips; ++i) bytes[random() % 1024] ^= char(1 << (random() % 8));
            std::string path = Write(std::string(module) + "_bits_" + std::to_string(seed) + ".so", bytes);
            try {
                panel::PanelHost host;
                host.Load(path);
            } catch (const panel::LoadError& error) {
                ++refused;
                EXPECT_THAT(error.what(), testing::HasSubstr(path)) << "seed " << seed;
            }
            fs::remove(path);
        }
    }
    EXPECT_GT(refused, 0);
}

}  // namespace
