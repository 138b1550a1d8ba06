// Reading a file the host was handed (a panel file, a background, a
// module's bitmap, a font, a scenario): a downloaded folder may hold a FIFO,
// a directory, a link to a device or a huge sparse file where a file is
// expected, and none of them may hang, abort or exhaust the host.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace panel {

// How much of each kind the host reads at most: far more than any real one
// holds, far less than would hurt.
struct InputBound {
    const char* kind;  // "panel file", "bitmap", ...
    uint64_t bytes;
};
constexpr InputBound PanelFileBound{"panel file", 4u << 20};
constexpr InputBound BitmapBound{"bitmap", 256u << 20};
constexpr InputBound PictureBound{"picture", 256u << 20};
constexpr InputBound FontBound{"font", 64u << 20};
constexpr InputBound ScenarioBound{"scenario", 4u << 20};
constexpr InputBound ModuleBound{"module", 256u << 20};

// Why a file was not read, its path named in what().
class InputFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The whole file, read only when it is a regular file within its bound:
// the file is opened without waiting (a FIFO with no writer answers at
// once), and what it is and how large is asked of the open file itself
// before a byte is read. Throws InputFileError naming the file.
std::vector<uint8_t> ReadInputFile(const std::string& path, InputBound bound);
std::string ReadInputText(const std::string& path, InputBound bound);

// Opens the file for reading only when it is a regular file, for readers
// that take a descriptor; the caller closes it. Throws InputFileError.
int OpenInputFile(const std::string& path);

}  // namespace panel
