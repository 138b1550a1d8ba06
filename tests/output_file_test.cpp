// What the host writes never destroys a file: not one it reads, not a
// device or folder, and never half a file when the write fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "core/panel_host.h"
#include "drawing/canvas.h"
#include "drawing/png_io.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "test_support.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>

// A disk may take the bytes and refuse them only when they are flushed (a
// full network share, a failing disk): here fsync fails on demand.
static std::atomic<int> failing_syncs{0};
extern "C" int fsync(int fd) {
    if (failing_syncs > 0) {
        --failing_syncs;
        errno = EIO;
        return -1;
    }
    return static_cast<int>(syscall(SYS_fsync, fd));
}
#endif

namespace fs = std::filesystem;
using testing::HasSubstr;

namespace {

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string WriteError(const std::string& path) {
    try {
        panel::WritePng(panel::Canvas(4, 4), path);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
}

class OutputFiles : public testing::Test {
protected:
    void SetUp() override {
        folder_ = TestFolder("outputs").string();
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    // Nothing but the files the test names: no temporary file left over.
    std::vector<std::string> Files() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
        return names;
    }
    std::string folder_;
};

TEST_F(OutputFiles, APictureReplacesItsFileWholeAndLeavesNothingElse) {
    std::string path = folder_ + "/picture.png";
    std::ofstream(path) << "an older picture";
    panel::WritePng(panel::Canvas(3, 2), path);
    EXPECT_EQ(panel::ReadPng(path).width, 3);
    EXPECT_THAT(Files(), testing::ElementsAre("picture.png"));
}

TEST_F(OutputFiles, AFileTheHostReadIsNeverWrittenOver) {
    // A copy of the module (and, in the Linux build, its bitmaps beside
    // it): a host that failed this test must not destroy the build's own.
    std::string built = ModulePath("QAV_MetricOnly_US_450");
    std::string module = folder_ + "/" + fs::path(built).filename().string();
    fs::copy_file(built, module);
#if !defined(_WIN32)
    fs::copy(built.substr(0, built.rfind('.')), module.substr(0, module.rfind('.')), fs::copy_options::recursive);
    fs::copy_file(fs::path(built).parent_path() / "libwindows_standin.so", folder_ + "/libwindows_standin.so");
#endif
    panel::PanelHost host;
    host.Load(module);
    std::string before = Contents(module);
    EXPECT_THAT(WriteError(module), HasSubstr("it is one of the files read"));
    EXPECT_EQ(Contents(module), before);
#if !defined(_WIN32)
    // The Linux build's bitmaps beside the module, read or not.
    std::string bitmap = module.substr(0, module.rfind('.')) + "/1103.bmp";
    std::string bitmap_before = Contents(bitmap);
    EXPECT_THAT(WriteError(bitmap), HasSubstr("it is one of the files read"));
    EXPECT_EQ(Contents(bitmap), bitmap_before);
#endif
    // Also through another name for it.
    std::string link = folder_ + "/link.png";
    std::error_code ignored;
    fs::create_symlink(module, link, ignored);
    if (!ignored) {
        EXPECT_THAT(WriteError(link), HasSubstr("it is one of the files read"));
    }
    EXPECT_EQ(Contents(module), before);
}

#if !defined(_WIN32)
TEST_F(OutputFiles, ALinkAtTheOutputIsReplacedItselfAndItsTargetStays) {
    fs::create_directories(folder_ + "/elsewhere");
    std::string victim = folder_ + "/elsewhere/victim.txt";
    std::ofstream(victim) << "not a picture";
    fs::permissions(victim, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink("elsewhere/victim.txt", folder_ + "/ok.png");
    fs::create_symlink("nowhere.txt", folder_ + "/dangling.png");
    panel::WritePng(panel::Canvas(3, 2), folder_ + "/ok.png");
    panel::WritePng(panel::Canvas(3, 2), folder_ + "/dangling.png");
    EXPECT_EQ(Contents(victim), "not a picture");
    EXPECT_EQ(fs::status(victim).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::exists(folder_ + "/nowhere.txt"));
    for (const char* name : {"/ok.png", "/dangling.png"}) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder_ + name))) << name;
        EXPECT_EQ(panel::ReadPng(folder_ + name).width, 3) << name;
    }
}

TEST_F(OutputFiles, TheRadiosRegistryFileIsAnInputEvenBeforeItExists) {
    std::string registry = folder_ + "/registry";
    const char* old = std::getenv("ORIM_REGISTRY_FILE");
    std::string saved = old ? old : "";
    setenv("ORIM_REGISTRY_FILE", registry.c_str(), 1);
    { panel::PanelHost host; }
    EXPECT_THAT(WriteError(registry), HasSubstr("it is one of the files read"));
    EXPECT_THAT(WriteError(registry + ".lock"), HasSubstr("it is one of the files read"));
    old ? setenv("ORIM_REGISTRY_FILE", saved.c_str(), 1) : unsetenv("ORIM_REGISTRY_FILE");
    EXPECT_TRUE(Files().empty());
}
#endif

// A temporary file of the same name (another process's, or one left by an
// earlier process of the same number) is passed over and left as it is.
TEST_F(OutputFiles, ATemporaryNameInUseIsPassedOverAndLeftAlone) {
    std::string path = folder_ + "/picture.png";
    std::string seen;
    {
        panel::OutputFile first(path);  // not committed: its temporary goes with it
        ASSERT_EQ(Files().size(), 1u);
        seen = Files()[0];
    }
    // The next name: the same, with the number before ".tmp" one higher.
    size_t end = seen.rfind(".tmp"), start = seen.find_last_not_of("0123456789", end - 1) + 1;
    ASSERT_LT(start, end) << seen;
    std::string next = seen.substr(0, start) + std::to_string(std::stoul(seen.substr(start, end - start)) + 1) + ".tmp";
    std::ofstream(folder_ + "/" + next) << "another's";
    panel::WriteOutputFile(path, "the picture");
    EXPECT_EQ(Contents(path), "the picture");
    EXPECT_EQ(Contents(folder_ + "/" + next), "another's");
}

#if !defined(_WIN32)
// A program started with its standard input closed gets the descriptor 0
// for the first file it opens: an output kept there is written and leaves
// no temporary file behind.
TEST_F(OutputFiles, WithoutStandardInputAnOutputLeavesNoTemporaryFile) {
    int input = dup(0);
    close(0);
    panel::WriteOutputFile(folder_ + "/picture.png", "the picture");
    dup2(input, 0);
    close(input);
    EXPECT_THAT(Files(), testing::ElementsAre("picture.png"));
}

// A committed output lets go of its file once: a file opened after it
// (which gets the number the output's file had) stays open.
TEST_F(OutputFiles, ACommittedOutputClosesItsFileOnce) {
    std::string path = folder_ + "/picture.png";
    int later = -1;
    {
        panel::OutputFile output(path);
        output.Write("the picture");
        output.Commit();
        later = open(path.c_str(), O_RDONLY);
        ASSERT_GE(later, 0);
    }
    EXPECT_NE(fcntl(later, F_GETFD), -1);
    close(later);
}
#endif

TEST_F(OutputFiles, ANameNearTheFileSystemsLimitCanBeWritten) {
    std::string name = std::string(251, 'n') + ".png";  // 255 bytes
    panel::WritePng(panel::Canvas(3, 2), folder_ + "/" + name);
    EXPECT_THAT(Files(), testing::ElementsAre(name));
}

TEST_F(OutputFiles, OnlyARegularFileIsReplaced) {
    EXPECT_THAT(WriteError(folder_), HasSubstr("it is not a regular file"));
    // Refused as soon as it is opened, before a recording or a picture is
    // made for it.
    EXPECT_THROW(panel::OutputFile output(folder_), std::runtime_error);
#if !defined(_WIN32)
    // A FIFO of its own stands for any device or special file: a host that
    // failed this test would otherwise replace the machine's /dev/null.
    std::string fifo = folder_ + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_THAT(WriteError(fifo), HasSubstr(fifo + ": it is not a regular file"));
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_THAT(Files(), testing::ElementsAre("fifo"));
#else
    EXPECT_TRUE(Files().empty());
#endif
}

#if !defined(_WIN32)
TEST_F(OutputFiles, AWriteThatFailsIsReportedAndLeavesTheOldFile) {
    std::string path = folder_ + "/picture.png";
    std::ofstream(path) << "the old picture";
    // Files may grow to 20 bytes only: the write fails as on a full disk.
    std::string error = ErrorWithFilesLimitedTo(20, [&] { panel::WritePng(panel::Canvas(4, 4), path); });
    EXPECT_THAT(error, HasSubstr("cannot write " + path));
    EXPECT_EQ(Contents(path), "the old picture");
    EXPECT_THAT(Files(), testing::ElementsAre("picture.png"));
}

// What goes wrong between opening an output and putting it in place (a
// recording is written for as long as it runs) is reported, and the old
// file stays.
TEST_F(OutputFiles, AFailureWhenTheOutputTakesItsPlaceIsReportedAndLeavesTheOldFile) {
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> meanwhile;
        std::string said;
    };
    const std::string folder = folder_;
    const Case cases[] = {
        {"the disk refuses to flush it", [](const std::string&) { failing_syncs = 1; }, "Input/output error"},
        {"its temporary file is removed by another program",
         [folder](const std::string&) {
             for (const auto& entry : fs::directory_iterator(folder))
                 if (entry.path().extension() == ".tmp") fs::remove(entry.path());
         },
         "No such file or directory"},
        // Read since it was opened, as the modules of a recording are.
        {"the file is read meanwhile", [](const std::string& path) { panel::NoteInput(path); },
         "it is one of the files read"},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string name = "output" + std::to_string(row++) + ".gif";
        std::string path = folder_ + "/" + name;
        std::ofstream(path) << "the old recording";
        std::string error;
        try {
            panel::OutputFile output(path);
            output.Write("the new recording");
            c.meanwhile(path);
            output.Commit();
        } catch (const std::runtime_error& failure) {
            error = failure.what();
        }
        failing_syncs = 0;
        EXPECT_THAT(error, HasSubstr(path));
        EXPECT_THAT(error, HasSubstr(c.said));
        EXPECT_EQ(Contents(path), "the old recording");
        fs::remove(path);
        EXPECT_TRUE(Files().empty());
    }
}
#endif

// The viewer notes the modules it loads from threads of its own: files
// noted from several threads at once are all kept, every one refused as an
// output afterwards.
TEST_F(OutputFiles, FilesNotedFromSeveralThreadsAtOnceAreAllKept) {
    constexpr int threads = 4, each = 10000;
    auto name = [&](int thread, int i) { return folder_ + "/noted_" + std::to_string(thread) + "_" + std::to_string(i); };
    std::vector<std::thread> noting;
    for (int thread = 0; thread < threads; ++thread)
        noting.emplace_back([&, thread] {
            for (int i = 0; i < each; ++i) panel::NoteInput(name(thread, i));
        });
    for (std::thread& thread : noting) thread.join();
    for (int thread = 0; thread < threads; ++thread)
        for (int i = thread; i < each; i += 1999) EXPECT_THAT(WriteError(name(thread, i)), HasSubstr("it is one of the files read"));
}

// A file is read whole up to its kind's bound, its last byte included;
// one byte more is refused by its size, before a byte is read.
TEST_F(OutputFiles, AFileIsReadUpToItsBoundAndNotAByteMore) {
    const panel::InputBound bound{"test file", 16};
    const panel::InputBound mebibyte{"test file", 1u << 20};
    const struct {
        size_t size;
        panel::InputBound bound;
        std::string error;  // after the path; empty: read whole
    } cases[] = {
        {0, bound, ""},
        {15, bound, ""},
        {16, bound, ""},
        {17, bound, ": it holds 17 bytes, more than a test file may (16 bytes)"},
        {(1u << 20) + 1, mebibyte, ": it holds 1048577 bytes, more than a test file may (1 MiB)"},
    };
    for (const auto& c : cases) {
        std::string path = folder_ + "/input";
        std::string written(c.size, 'x');
        if (c.size) written[c.size - 1] = 'y';
        std::ofstream(path, std::ios::binary) << written;
        std::string error;
        try {
            EXPECT_EQ(panel::ReadInputText(path, c.bound), written) << c.size;
            std::vector<uint8_t> bytes = panel::ReadInputFile(path, c.bound);
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), written) << c.size;
        } catch (const panel::InputFileError& failure) {
            error = failure.what();
        }
        EXPECT_EQ(error, c.error.empty() ? "" : "cannot read " + path + c.error) << c.size;
    }
}

// Each kind of file has its bound: one byte over it is refused by its
// size alone, before a byte is read (the files here hold no data).
TEST_F(OutputFiles, EachKindOfFileHasItsBound) {
    const struct {
        panel::InputBound bound;
        const char* says;
    } cases[] = {
        {panel::PanelFileBound, "more than a panel file may (4 MiB)"},
        {panel::ScenarioBound, "more than a scenario may (4 MiB)"},
        {panel::FontBound, "more than a font may (64 MiB)"},
        {panel::BitmapBound, "more than a bitmap may (256 MiB)"},
        {panel::PictureBound, "more than a picture may (256 MiB)"},
        {panel::ModuleBound, "more than a module may (256 MiB)"},
    };
    const std::string path = folder_ + "/sparse";
    for (const auto& c : cases) {
        std::ofstream(path, std::ios::binary).close();
        fs::resize_file(path, c.bound.bytes + 1);
        try {
            panel::ReadInputFile(path, c.bound);
            ADD_FAILURE() << c.says << ": read";
        } catch (const panel::InputFileError& failure) {
            EXPECT_EQ(std::string(failure.what()),
                      "cannot read " + path + ": it holds " + std::to_string(c.bound.bytes + 1) + " bytes, " + c.says);
        }
    }
}

#if !defined(_WIN32)
// A file whose size says nothing of what it holds (the system's own files
// say 0) is read up to its bound: what it holds within it is read, and a
// file that runs past it is refused.
TEST(InputFiles, AFileLongerThanItsSizeSaidIsReadUpToItsBound) {
    const std::string path = "/proc/self/cmdline";
    std::string held = Contents(path);
    ASSERT_GT(held.size(), 1u);
    EXPECT_EQ(panel::ReadInputText(path, {"test file", held.size()}), held);
    EXPECT_EQ(panel::ReadInputText(path, {"test file", held.size() + 5000}), held);
    try {
        panel::ReadInputText(path, {"test file", held.size() - 1});
        ADD_FAILURE() << "a file past its bound was read";
    } catch (const panel::InputFileError& failure) {
        EXPECT_THAT(failure.what(), HasSubstr("it grew past what a test file may hold (" +
                                              std::to_string(held.size() - 1) + " bytes) while it was read"));
    }
}
#endif

}  // namespace
