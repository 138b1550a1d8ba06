// The Linux stand-in for the Windows registry and named shared memory: it
// must never destroy a file that is not its own, and several processes
// using it at once must see what Windows would give them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "core/radio_environment.h"
#include "standin_control.h"
#include "windows_api.h"

namespace fs = std::filesystem;

namespace {

class Standin : public testing::Test {
protected:
    void SetUp() override {
        folder_ = testing::TempDir() + "standin_" + std::to_string(getpid()) + "_" +
                  testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        standin::ClearFaults();
    }
    void TearDown() override {
        unsetenv("ORIM_REGISTRY_FILE");
        fs::remove_all(folder_);
    }
    void UseRegistryFile(const std::string& path) { setenv("ORIM_REGISTRY_FILE", path.c_str(), 1); }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The radio's key made and its value stored, as the radio does.
    static LONG CreateAndStore() {
        HKEY key = nullptr;
        LONG status = RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\ORIM", 0, nullptr, REG_OPTION_NON_VOLATILE,
                                      KEY_ALL_ACCESS, nullptr, &key, nullptr);
        if (status != ERROR_SUCCESS) return status;
        const uint8_t bytes[8] = {0x80, 0x10, 0, 0, 0x25, 0x80, 0x01, 0};
        status = RegSetValueExA(key, "QEFRQ001", 0, REG_BINARY, bytes, sizeof bytes);
        RegCloseKey(key);
        return status;
    }
    std::string folder_;
};

TEST_F(Standin, TheRegistryFileIsNeverAnythingButOurOwn) {
    struct Case {
        const char* what;
        std::string path;
        bool usable;
    };
    std::string text = folder_ + "/notes.txt";
    std::ofstream(text) << "my own notes\nnot a registry\n";
    std::string fifo = folder_ + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string folder = folder_ + "/a_folder";
    fs::create_directories(folder);
    // A huge sparse file, not read whole.
    std::string huge = folder_ + "/huge";
    std::ofstream{huge};
    ASSERT_EQ(truncate(huge.c_str(), off_t(3) << 29), 0);
    std::string target = folder_ + "/target";
    std::string link = folder_ + "/link";
    fs::create_symlink(target, link);
    const Case cases[] = {
        {"a device", "/dev/null", false},
        {"a FIFO", fifo, false},
        {"a folder", folder, false},
        {"the root folder", "/", false},
        {"someone else's text file", text, false},
        {"a huge sparse file", huge, false},
        {"a link to a file still to be made", link, true},
        {"a file still to be made, in folders still to be made", folder_ + "/new/deeper/registry", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseRegistryFile(c.path);
        struct stat before {};
        bool existed = lstat(c.path.c_str(), &before) == 0;
        bool readable = existed && S_ISREG(before.st_mode) && before.st_size < (1 << 20);
        std::string content = readable ? Read(c.path) : "";
        LONG status = CreateAndStore();
        if (c.usable) {
            EXPECT_EQ(status, ERROR_SUCCESS);
            auto stored = panel::ReadStoredValue();
            ASSERT_TRUE(stored.has_value());
            EXPECT_EQ(stored->bytes.size(), 8u);
        } else {
            EXPECT_EQ(status, ERROR_ACCESS_DENIED);
            struct stat after {};
            ASSERT_EQ(lstat(c.path.c_str(), &after), 0);
            // The very same file, untouched.
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_size, before.st_size);
            if (readable) {
                EXPECT_EQ(Read(c.path), content);
            }
        }
    }
    // Written through the link: the link is still a link, its target the registry.
    struct stat status {};
    ASSERT_EQ(lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_THAT(Read(target), testing::StartsWith("orim-registry\t1\n"));
    EXPECT_FALSE(fs::exists("/.new"));
}

TEST_F(Standin, AFileOfTheOlderFormIsStillOurs) {
    std::string path = folder_ + "/registry";
    std::ofstream(path) << "key\tSOFTWARE\\ORIM\nvalue\tSOFTWARE\\ORIM\tQEFRQ001\t3\t0010000050800100\n";
    UseRegistryFile(path);
    auto stored = panel::ReadStoredValue();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->bytes, (std::vector<uint8_t>{0x00, 0x10, 0, 0, 0x50, 0x80, 0x01, 0}));
    EXPECT_EQ(CreateAndStore(), ERROR_SUCCESS);
}

TEST_F(Standin, ProcessesUsingTheRegistryAtOnceLoseNothingAndNeverFail) {
    UseRegistryFile(folder_ + "/registry");
    ASSERT_EQ(CreateAndStore(), ERROR_SUCCESS);
    const int workers = 4;
    std::vector<FILE*> pipes;
    for (int i = 0; i < workers; ++i) {
        std::string command = std::string(REGISTRY_WORKER) + " worker" + std::to_string(i) + " 2";
        pipes.push_back(popen(command.c_str(), "r"));
        ASSERT_NE(pipes.back(), nullptr);
    }
    std::vector<uint32_t> last(workers);
    for (int i = 0; i < workers; ++i) {
        char line[256] = {};
        ASSERT_NE(std::fgets(line, sizeof line, pipes[i]), nullptr);
        pclose(pipes[i]);
        int failures = -1;
        char name[64] = {};
        ASSERT_EQ(std::sscanf(line, "%63s failures %d last %u", name, &failures, &last[i]), 3) << line;
        EXPECT_EQ(failures, 0) << line;
        EXPECT_GT(last[i], 10u) << line;
    }
    // Every worker's last value is there: no writer lost another's.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\ORIM", 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
    for (int i = 0; i < workers; ++i) {
        uint32_t value = 0;
        DWORD size = sizeof value;
        std::string name = "worker" + std::to_string(i);
        ASSERT_EQ(RegQueryValueExA(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(value, last[i]) << name;
    }
    RegCloseKey(key);
}

// Another process's view of the power bus: it maps the block, writes it,
// tells the test through a pipe, then lives on or dies without a word.
pid_t BusWritingProcess(int32_t value, bool die, int ready) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, "ORIM_ZUD_BRISKO");
    auto* bus = mapping ? static_cast<int32_t*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0)) : nullptr;
    if (!bus) _exit(1);
    bus[0] = bus[1] = value;
    bus[3] = 4321;
    char byte = 1;
    if (write(ready, &byte, 1) != 1) _exit(1);
    if (die) raise(SIGKILL);  // a crash: nothing is cleaned up
    pause();
    _exit(0);
}

TEST_F(Standin, ABusThatNoRunningProcessHoldsStartsAfresh) {
    std::string prefix = "standintest" + std::to_string(getpid()) + "_";
    setenv("ORIM_SHM_PREFIX", prefix.c_str(), 1);
    auto open_bus = []() -> std::pair<HANDLE, int32_t*> {
        HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, "ORIM_ZUD_BRISKO");
        if (!mapping) return {nullptr, nullptr};
        return {mapping, static_cast<int32_t*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0))};
    };
    for (bool crash : {true, false}) {
        SCOPED_TRACE(crash ? "the writer crashed" : "the writer runs on");
        int pipe_ends[2];
        ASSERT_EQ(pipe(pipe_ends), 0);
        pid_t writer = BusWritingProcess(crash ? 7 : 5, crash, pipe_ends[1]);
        char byte = 0;
        ASSERT_EQ(read(pipe_ends[0], &byte, 1), 1);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        if (crash) waitpid(writer, nullptr, 0);
        auto [mapping, bus] = open_bus();
        ASSERT_NE(bus, nullptr);
        // Left behind by a crash: a fresh, zeroed bus. Held by a live
        // process: the very block it writes.
        EXPECT_EQ(bus[0], crash ? 0 : 5);
        EXPECT_EQ(bus[3], crash ? 0 : 4321);
        UnmapViewOfFile(bus);
        CloseHandle(mapping);
        if (!crash) {
            kill(writer, SIGKILL);
            waitpid(writer, nullptr, 0);
        }
    }
    shm_unlink(standin::SharedMemoryName("ORIM_ZUD_BRISKO").c_str());
    unsetenv("ORIM_SHM_PREFIX");
}

// A mapping lives while a handle to it is open, in whichever process, and
// no longer; its name is the user's own, so that another user's object of
// that name is never met.
TEST_F(Standin, AMappingGoesWithItsLastHandle) {
    std::string prefix = "standinlast" + std::to_string(getpid()) + "_";
    setenv("ORIM_SHM_PREFIX", prefix.c_str(), 1);
    std::string name = standin::SharedMemoryName("ORIM_ZUD_BRISKO");
    EXPECT_EQ(name, "/u" + std::to_string(getuid()) + "_" + prefix + "ORIM_ZUD_BRISKO");
    auto exists = [&] { return access(("/dev/shm" + name).c_str(), F_OK) == 0; };
    HANDLE first = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, "ORIM_ZUD_BRISKO");
    HANDLE second = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, "ORIM_ZUD_BRISKO");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    CloseHandle(first);
    EXPECT_TRUE(exists()) << "gone while a handle was open";
    CloseHandle(second);
    EXPECT_FALSE(exists()) << "left after its last handle";
    // Names of a run's own prefix are removed together, whoever made them.
    HANDLE odd = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, "another\\name");
    ASSERT_NE(odd, nullptr);
    standin::RemoveSharedMemory(prefix);
    EXPECT_EQ(access(("/dev/shm" + standin::SharedMemoryName("another\\name")).c_str(), F_OK), -1);
    CloseHandle(odd);
    unsetenv("ORIM_SHM_PREFIX");
}

}  // namespace
