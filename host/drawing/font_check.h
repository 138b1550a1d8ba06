// stb_truetype reads a font by the offsets and counts the file gives,
// unchecked. A font is checked first: every table it reads, at every
// place it reads, for every character a text can hold (the 256 of a
// byte), must lie within the table and the file. A damaged or foreign file
// is refused with the reason, never read past its end.
#pragma once

#include <string>
#include <vector>

#include <stb_truetype.h>

namespace panel {

// Checks the font and, once its tables are found sound, sets up `info`
// for reading it. Empty when stb_truetype may read it, else what is wrong
// with it ("has a character map past its table"), to follow the file's
// name.
std::string FontProblem(const std::vector<unsigned char>& bytes, stbtt_fontinfo& info);

}  // namespace panel
