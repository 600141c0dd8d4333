// stb's image decoders, compiled into the kit with internal linkage so
// that no symbol clashes with a host's own copy.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO
#define STBI_ONLY_BMP
#define STBI_ONLY_PNG
// GCC's optimizer sees stb's unused reader callbacks as maybe uninitialized.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include "image_codec.h"

namespace kit {

bool decodeImage(const unsigned char* data, size_t size, int& width, int& height, std::vector<uint32_t>& pixels)
{
    if (!data || size == 0 || size > 0x7fffffff)
        return false;
    int channels = 0;
    unsigned char* rgb = stbi_load_from_memory(data, static_cast<int>(size), &width, &height, &channels, 3);
    if (!rgb)
        return false;
    pixels.resize(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = (uint32_t(rgb[3 * i]) << 16) | (uint32_t(rgb[3 * i + 1]) << 8) | rgb[3 * i + 2];
    stbi_image_free(rgb);
    return true;
}

bool imageSize(const unsigned char* data, size_t size, int& width, int& height)
{
    if (!data || size == 0 || size > 0x7fffffff)
        return false;
    int channels = 0;
    return stbi_info_from_memory(data, static_cast<int>(size), &width, &height, &channels) == 1 && width > 0 &&
           height > 0;
}

}  // namespace kit
