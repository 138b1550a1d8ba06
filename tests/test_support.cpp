#include "test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "drawing/bmp_file.h"

#if defined(_WIN32)
#include <process.h>
#define getpid _getpid
#else
#include <sys/resource.h>
#include <unistd.h>

#include "core/private_world.h"
#include "standin_control.h"

namespace {

// In the Linux build the radio's registry and power bus live in a file and
// in shared memory of the stand-in; every test process gets its own, so
// that tests never meet each other's (or the user's) stored values. A
// process started by a test with a registry file of its own keeps it.
panel::OwnWorldUnlessGiven private_radio_environment("panelhost-tests");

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
    // The top-left `hole` x `hole` pixels are black.
    auto black = [&](int x, int y) { return x < hole && y < hole; };
    std::vector<uint8_t> file;
    if (bits == 8) {
        panel::Bitmap bitmap{.width = width, .height = height, .bit_count = 8, .palette = {{0, 0, 0}, colour}};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) bitmap.pixels.push_back(black(x, y) ? 0 : 1);
        file = panel::EncodeBmp(bitmap);
    } else {
        panel::Canvas canvas(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (!black(x, y)) canvas.Set(x, y, colour);
        file = panel::EncodeBmp(canvas);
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
    for (const auto& call : host.calls()) names.push_back(panel::ServiceName(call.service));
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
        if (panel::ServiceName(calls[i].service) == service) return static_cast<int>(i);
    return -1;
}
