// The one place the stb libraries' code is compiled.
#define STB_TRUETYPE_IMPLEMENTATION
// A font is checked before the reader sees it; should one still break a
// rule the reader relies on, the text fails with an error, never the host.
#include <stdexcept>
#define STBTT_assert(x) ((x) ? void(0) : throw std::runtime_error("a font is damaged (" #x ")"))
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#include <stb_image.h>
#include <stb_image_write.h>
#include <stb_truetype.h>
