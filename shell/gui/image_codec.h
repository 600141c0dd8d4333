// The image codecs the kit uses: BMP (and other formats) in, PNG out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kit {

// Decodes an image file held in memory into 0x00RRGGBB pixels.
bool decodeImage(const unsigned char* data, size_t size, int& width, int& height, std::vector<uint32_t>& pixels);

// The width and height in an image file's header, without decoding it.
bool imageSize(const unsigned char* data, size_t size, int& width, int& height);

// Writes 0x00RRGGBB pixels as a PNG file.
bool writePng(const std::string& path, int width, int height, const std::vector<uint32_t>& pixels);

}  // namespace kit
