// Where the host writes what it makes (pictures, goldens, animations,
// archives): never over a file it was given to read, never over anything
// but a regular file, and never half a file.
#pragma once

#include <string>
#include <string_view>

namespace panel {

// Notes a file the host reads (a module, its bitmaps, a scenario, a panel
// file, a golden picture), so that no output is ever written over it. A
// golden picture is the one kind that renewing (--update) may replace, a
// panel file the one that a saved edit of it may.
enum class InputKind { Kept, Golden, Panel };
void NoteInput(const std::string& path, InputKind kind = InputKind::Kept);

// Whether an output may replace a golden picture that was read, as
// renewing the golden pictures does; every other input stays.
// EditedPanel: the panel file saved from an edit, which keeps its
// permissions and owner.
enum class Replace { OutputsOnly, GoldenToo, EditedPanel };

// Writes the bytes to a new file beside `path` and renames it into place,
// so that `path` holds either its old contents or all of the new ones.
// Throws std::runtime_error naming the file when `path` is one of the
// inputs, exists and is not a regular file, or cannot be written whole.
void WriteOutputFile(const std::string& path, std::string_view bytes, Replace replace = Replace::OutputsOnly);

// The same, for an output written in parts as it is made (a long
// recording): the checks are made and the temporary file opened when it is
// made, so that an output that cannot be written is refused before the
// work; the file takes its place only at Commit, and is removed if it
// never does.
class OutputFile {
public:
    explicit OutputFile(const std::string& path, Replace replace = Replace::OutputsOnly);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void Write(std::string_view bytes);  // throws std::runtime_error naming the file
    void Commit();
    const std::string& path() const { return path_; }

private:
    std::string path_, temporary_;
    Replace replace_;
    int fd_ = -1;
};

}  // namespace panel
