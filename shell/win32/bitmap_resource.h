// Bitmaps stored as RT_BITMAP resources of the plug-in library.
#pragma once

#include <cstdint>
#include <vector>

namespace kit {

// The library's RT_BITMAP resource with that id as the bytes of a BMP file
// (the resource holds the bitmap without the file header, which is put back).
// False when there is no such resource or it is not a bitmap.
bool loadBitmapResource(int32_t id, std::vector<unsigned char>& file);

// The width and height in that resource's header, read in place.
bool bitmapResourceSize(int32_t id, int& width, int& height);

}  // namespace kit
