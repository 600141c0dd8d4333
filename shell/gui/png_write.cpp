// stb's PNG encoder, with internal linkage like the decoders.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#include "image_codec.h"

namespace kit {

bool writePng(const std::string& path, int width, int height, const std::vector<uint32_t>& pixels)
{
    // Pixel count must match exactly: a 4×3 image needs 12 pixels.
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * height)
        return false;
    std::vector<unsigned char> rgb(pixels.size() * 3);
    for (size_t i = 0; i < pixels.size(); ++i) {
        // Each 0x00RRGGBB pixel becomes three bytes R, G, B; the unused top byte is dropped.
        rgb[3 * i] = static_cast<unsigned char>(pixels[i] >> 16);
        rgb[3 * i + 1] = static_cast<unsigned char>(pixels[i] >> 8);
        rgb[3 * i + 2] = static_cast<unsigned char>(pixels[i]);
    }
    // Rows are packed without padding, so the stride is width×3; stbi_write_png returns 0 on
    // failure.
    return stbi_write_png(path.c_str(), width, height, 3, rgb.data(), width * 3) != 0;
}

}  // namespace kit
