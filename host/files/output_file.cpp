#include "files/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace panel {

namespace {

#if !defined(O_BINARY)
constexpr int O_BINARY = 0;
#endif

// Each file once, however often it is read again (a viewer reloads the
// same modules and bitmaps for as long as it runs). Made at its first use:
// a module's trial notes its module before the program's own start-up.
std::mutex inputs_mutex;
std::set<std::pair<fs::path, InputKind>>& Inputs() {
    static std::set<std::pair<fs::path, InputKind>> inputs;
    return inputs;
}

[[noreturn]] void Refuse(const std::string& path, const std::string& why) {
    throw std::runtime_error("will not write " + path + ": " + why);
}

bool SyncAndClose(int fd) {
#if defined(_WIN32)
    bool synced = _commit(fd) == 0;
#else
    bool synced = fsync(fd) == 0;
#endif
    return (close(fd) == 0) && synced;
}

}  // namespace

void NoteInput(const std::string& path, InputKind kind) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) return;
    std::lock_guard lock(inputs_mutex);
    Inputs().insert({absolute, kind});
}

namespace {

// Refuses a path that is not a regular file (a link excepted, which is
// replaced itself) or that is one of the inputs.
void CheckTarget(const std::string& path, Replace replace) {
    std::error_code error;
    fs::path target(path);
    // A link at the path is replaced itself, never written through: its
    // target, wherever it points, stays as it was.
    fs::file_status own = fs::symlink_status(target, error);
    if (fs::exists(own) && !fs::is_symlink(own) && !fs::is_regular_file(own)) Refuse(path, "it is not a regular file");
    // An input is refused by its name, also before it exists (a file a
    // library reads and writes by itself), and by identity through any
    // other name (a link to it).
    fs::path absolute = fs::absolute(target, error).lexically_normal();
    {
        std::lock_guard lock(inputs_mutex);
        for (const auto& [input, kind] : Inputs()) {
            if (kind == InputKind::Golden && replace == Replace::GoldenToo) continue;
            // The panel file edited is the one being saved; any other input,
            // a panel file too, stays.
            std::error_code ignored;
            if (kind == InputKind::Panel && replace == Replace::EditedPanel &&
                (absolute == input.lexically_normal() || fs::equivalent(target, input, ignored)))
                continue;
            if (absolute == input.lexically_normal() || fs::equivalent(target, input, ignored))
                Refuse(path, "it is one of the files read (" + input.string() + ")");
        }
    }
}

}  // namespace

OutputFile::OutputFile(const std::string& path, Replace replace) : path_(path), replace_(replace) {
    CheckTarget(path, replace);
    fs::path target(path);
    static std::atomic<unsigned> serial{0};
    fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    // A short name of its own, so that an output named near the file
    // system's limit of 255 bytes can still be written.
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        temporary_ = (folder / (".panelhost-" + std::to_string(getpid()) + "-" + std::to_string(serial++) + ".tmp")).string();
        fd_ = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_BINARY, 0644);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
#if !defined(_WIN32)
    // A panel file saved from an edit stays the user's as it was: its
    // permissions (0600 stays private) and, where we may, its owner.
    struct stat before {};
    if (replace == Replace::EditedPanel && stat(path.c_str(), &before) == 0) {
        if (fchown(fd_, before.st_uid, before.st_gid) != 0) {
            // Not ours to give away: the file stays ours, with its mode.
        }
        if (fchmod(fd_, before.st_mode & 07777) != 0)
            throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    }
#endif
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) close(fd_);
    if (!temporary_.empty()) {
        std::error_code ignored;
        fs::remove(temporary_, ignored);
    }
}

void OutputFile::Write(std::string_view bytes) {
    if (fd_ < 0) throw std::logic_error("OutputFile::Write after Commit");
    for (size_t done = 0; done < bytes.size();) {
        auto wrote = write(fd_, bytes.data() + done, static_cast<unsigned>(std::min<size_t>(bytes.size() - done, 1 << 20)));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) throw std::runtime_error("cannot write " + path_ + ": " + std::strerror(errno));
        done += size_t(wrote);
    }
}

void OutputFile::Commit() {
    // Files read since it was opened (the modules of a recording) are
    // inputs too.
    CheckTarget(path_, replace_);
    int fd = fd_;
    fd_ = -1;
    if (!SyncAndClose(fd)) throw std::runtime_error("cannot write " + path_ + ": " + std::strerror(errno));
    std::error_code error;
    fs::rename(temporary_, path_, error);
    if (error) throw std::runtime_error("cannot write " + path_ + ": " + error.message());
    temporary_.clear();
}

void WriteOutputFile(const std::string& path, std::string_view bytes, Replace replace) {
    OutputFile file(path, replace);
    file.Write(bytes);
    file.Commit();
}

}  // namespace panel
