/*
 * Reads a whole input file into memory only after the opened descriptor is known to be a regular
 * file within its bound. OpenRegular opens it without blocking and checks it with fstat. Read then
 * trusts the stated size only as a first guess and keeps reading until end of file or just past
 * the bound. Every refusal throws InputFileError with the path in its message.
 */
#include "files/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <utility>

namespace panel {

namespace {

#if !defined(O_BINARY)
// Flags missing on a platform become 0, so the same open call compiles everywhere and simply
// leaves them out.
constexpr int O_BINARY = 0;
#endif
#if !defined(O_NONBLOCK)
constexpr int O_NONBLOCK = 0;
#endif
#if !defined(O_CLOEXEC)
constexpr int O_CLOEXEC = 0;
#endif

[[noreturn]] void Refuse(const std::string& path, const std::string& why) {
    throw InputFileError("cannot read " + path + ": " + why);
}

std::string WhatItIs(mode_t mode) {
    if (S_ISDIR(mode)) return "it is a folder, not a file";
#if defined(S_ISFIFO)
    if (S_ISFIFO(mode)) return "it is a pipe, not a file";
#endif
#if defined(S_ISSOCK)
    if (S_ISSOCK(mode)) return "it is a socket, not a file";
#endif
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a file";
    return "it is not a regular file";
}

std::string Size(uint64_t bytes) {
    // Whole mebibytes read as such: 4u << 20 (4194304) gives "4 MiB", while 5000000 gives "5000000
    // bytes".
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// Owns the descriptor, so each Refuse thrown after open still closes it; release() hands it out
// and stops the close.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Opens without waiting on a FIFO's writer, and refuses all but a regular
// file; its size in `size`.
Descriptor OpenRegular(const std::string& path, uint64_t& size) {
    Descriptor file(open(path.c_str(), O_RDONLY | O_BINARY | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ENOENT) Refuse(path, "no such file");
        if (errno == EISDIR) Refuse(path, "it is a folder, not a file");
        Refuse(path, std::strerror(errno));
    }
    struct stat status {};
    if (fstat(file.get(), &status) != 0) Refuse(path, std::strerror(errno));
    // The type is asked of the opened descriptor, not the path, so the check is about the very
    // file that will be read.
    if (!S_ISREG(status.st_mode)) Refuse(path, WhatItIs(status.st_mode));
    size = uint64_t(status.st_size);
    return file;
}

template <typename Bytes>
Bytes Read(const std::string& path, InputBound bound) {
    uint64_t size = 0;
    Descriptor file = OpenRegular(path, size);
    // The stated size is refused before any buffer is allocated.
    if (size > bound.bytes)
        Refuse(path, "it holds " + std::to_string(size) + " bytes, more than a " + bound.kind + " may (" +
                         Size(bound.bytes) + ")");
    // A file that grows while it is read is read up to its bound and no
    // further.
    Bytes bytes(size_t(size), 0);
    size_t done = 0;
    for (;;) {
        // When the buffer is full it grows by up to 4096 bytes, to at most bound + 1. With a bound
        // of 4 MiB and a file stated as 4194304 bytes, the buffer grows to 4194305. A 0 from read
        // means the file ended, and one more byte means it grew past the bound.
        if (done == bytes.size()) {
            if (bytes.size() > bound.bytes) break;
            bytes.resize(std::min<uint64_t>(bound.bytes + 1, bytes.size() + 4096));
        }
        auto got = read(file.get(), &bytes[done], static_cast<unsigned>(bytes.size() - done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) Refuse(path, std::strerror(errno));
        // A file that shrank ends early, and the resize below trims the buffer to what was read.
        if (got == 0) break;
        done += size_t(got);
    }
    if (done > bound.bytes)
        Refuse(path, "it grew past what a " + std::string(bound.kind) + " may hold (" + Size(bound.bytes) +
                         ") while it was read");
    bytes.resize(done);
    return bytes;
}

}  // namespace

std::vector<uint8_t> ReadInputFile(const std::string& path, InputBound bound) {
    return Read<std::vector<uint8_t>>(path, bound);
}

std::string ReadInputText(const std::string& path, InputBound bound) {
    return Read<std::string>(path, bound);
}

// The descriptor is released rather than closed, so the caller owns it.
int OpenInputFile(const std::string& path) {
    uint64_t size = 0;
    return OpenRegular(path, size).release();
}

}  // namespace panel
