#include "test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <process.h>
#define getpid _getpid
#else
#include <sys/resource.h>
#include <unistd.h>

#include "standin_control.h"

namespace {

// In the Linux build the radio's registry and power bus live in a file and
// in shared memory of the stand-in; every test process gets its own, so
// that tests never meet each other's (or the user's) stored values.
struct PrivateRadioEnvironment {
    PrivateRadioEnvironment() {
        std::string unique = "orimtest" + std::to_string(getpid()) + "_";
        setenv("ORIM_SHM_PREFIX", unique.c_str(), 0);
        const char* tmp = std::getenv("TMPDIR");
        std::string file = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + unique + "registry";
        setenv("ORIM_REGISTRY_FILE", file.c_str(), 0);
    }
    ~PrivateRadioEnvironment() {
        // Only a file named for tests: with the variable unset, the stand-in
        // would name the user's own registry.
        if (const char* file = std::getenv("ORIM_REGISTRY_FILE"); file && *file) standin::RemoveRegistryFile(file);
    }
} private_radio_environment;

}  // namespace
#endif

namespace {

std::string Native(std::string path) {
#if defined(_WIN32)
    // Under Wine the build's Unix paths are seen through drive Z:.
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
#endif
    return path;
}

std::string InModuleDir(const std::string& file) {
    return Native(std::string(GAUGE_MODULE_DIR) + "/" + file);
}

}  // namespace

std::string ModulePath(const std::string& name) {
    return InModuleDir(name + GAUGE_MODULE_SUFFIX);
}

std::string LibraryPath(const std::string& name) {
#if defined(_WIN32)
    return InModuleDir(name + ".dll");
#else
    return InModuleDir(name + ".so");
#endif
}

std::string SourcePath(const std::string& relative) {
    return Native(std::string(GAUGE_SOURCE_DIR) + "/" + relative);
}

void WriteBmp(const std::string& path, int width, int height, int bits, panel::Rgb colour, int hole) {
    int stride = bits == 24 ? (width * 3 + 3) & ~3 : (width + 3) & ~3;
    uint32_t palette = bits == 8 ? 256 * 4 : 0;
    uint32_t offset = 14 + 40 + palette;
    std::vector<uint8_t> file(offset + size_t(stride) * size_t(height), 0);
    auto put32 = [&](size_t at, uint32_t value) { std::memcpy(&file[at], &value, 4); };
    auto put16 = [&](size_t at, uint16_t value) { std::memcpy(&file[at], &value, 2); };
    file[0] = 'B', file[1] = 'M';
    put32(2, uint32_t(file.size()));
    put32(10, offset);
    put32(14, 40);
    put32(18, uint32_t(width));
    put32(22, uint32_t(height));
    put16(26, 1);
    put16(28, uint16_t(bits));
    if (bits == 8) {
        put32(46, 2);
        // Entry 0 black, entry 1 the colour (blue, green, red).
        file[54 + 4] = colour.b, file[54 + 5] = colour.g, file[54 + 6] = colour.r;
    }
    for (int y = 0; y < height; ++y) {
        int top_row = height - 1 - y;  // rows are stored bottom first
        for (int x = 0; x < width; ++x) {
            bool black = x < hole && top_row < hole;
            uint8_t* p = &file[offset + size_t(y) * size_t(stride) + size_t(x) * (bits / 8)];
            if (bits == 8)
                *p = black ? 0 : 1;
            else if (!black)
                p[0] = colour.b, p[1] = colour.g, p[2] = colour.r;
        }
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

#if !defined(_WIN32)
std::string ErrorWithFilesLimitedTo(unsigned long bytes, const std::function<void()>& work) {
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = bytes;
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    if (setrlimit(RLIMIT_FSIZE, &small) != 0) throw std::runtime_error("cannot limit the size of files");
    std::string error;
    try {
        work();
    } catch (const std::runtime_error& thrown) {
        error = thrown.what();
    }
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    return error;
}
#endif

std::filesystem::path TestFolder(const std::string& prefix) {
    return std::filesystem::path(testing::TempDir()) /
           (prefix + "_" + std::to_string(getpid()) + "_" + testing::UnitTest::GetInstance()->current_test_info()->name());
}

std::vector<std::string> ServiceNames(const panel::PanelHost& host) {
    std::vector<std::string> names;
    for (const auto& call : host.calls()) names.push_back(std::string(call.service));
    return names;
}

std::vector<uint32_t> EventNumbers(const panel::PanelHost& host) {
    std::vector<uint32_t> numbers;
    for (const auto& event : host.events()) numbers.push_back(event.event);
    return numbers;
}

int FirstCall(const panel::PanelHost& host, const std::string& service) {
    const auto& calls = host.calls();
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].service == service) return static_cast<int>(i);
    return -1;
}
