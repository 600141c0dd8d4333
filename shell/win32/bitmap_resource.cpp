#include "bitmap_resource.h"

#include <cstdint>
#include <cstring>

#include "module.h"

namespace kit {

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;

uint32_t le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void put32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Where the pixels start in a bitmap without file header: after the header,
// the colour masks of a 40-byte header with bit fields, and the palette.
// Zero when the header does not make sense for data of that size.
uint32_t pixelOffset(const unsigned char* dib, uint32_t size)
{
    if (size < 4)
        return 0;
    const uint32_t headerSize = le32(dib);
    if (headerSize < kCoreHeaderSize || headerSize > size)
        return 0;
    uint64_t offset = headerSize;
    if (headerSize == kCoreHeaderSize) {
        const uint16_t bits = le16(dib + 10);
        if (bits <= 8)
            offset += 3u * (1u << bits);
    } else {
        if (headerSize < kInfoHeaderSize)
            return 0;
        const uint16_t bits = le16(dib + 14);
        const uint32_t compression = le32(dib + 16);
        const uint32_t coloursUsed = le32(dib + 32);
        if (headerSize == kInfoHeaderSize && compression == BI_BITFIELDS)
            offset += 12;
        if (coloursUsed)
            offset += 4ull * coloursUsed;
        else if (bits <= 8)
            offset += 4u * (1u << bits);
    }
    return offset < size ? static_cast<uint32_t>(offset) : 0;
}

// The library's RT_BITMAP resource in place (no copy), or null.
const unsigned char* findBitmap(int32_t id, DWORD& size)
{
    if (id <= 0 || id > 0xFFFF)  // resource ids are 16-bit
        return nullptr;
    HMODULE module = pluginModule();
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(2 /* RT_BITMAP */));
    if (!found)
        return nullptr;
    size = SizeofResource(module, found);
    HGLOBAL loaded = LoadResource(module, found);
    const auto* dib = loaded ? static_cast<const unsigned char*>(LockResource(loaded)) : nullptr;
    return size != 0 ? dib : nullptr;
}

}  // namespace

bool bitmapResourceSize(int32_t id, int& width, int& height)
{
    DWORD size = 0;
    const unsigned char* dib = findBitmap(id, size);
    if (!dib || pixelOffset(dib, size) == 0)
        return false;
    if (le32(dib) == kCoreHeaderSize) {
        width = le16(dib + 4);
        height = le16(dib + 6);
    } else {
        // A negative height is a bitmap stored from the top row down.
        const auto h = static_cast<int32_t>(le32(dib + 8));
        if (h == INT32_MIN)
            return false;
        width = static_cast<int32_t>(le32(dib + 4));
        height = h < 0 ? -h : h;
    }
    return width > 0 && height > 0;
}

bool loadBitmapResource(int32_t id, std::vector<unsigned char>& file)
{
    DWORD size = 0;
    const unsigned char* dib = findBitmap(id, size);
    if (!dib)
        return false;
    const uint32_t offset = pixelOffset(dib, size);
    if (offset == 0)
        return false;

    file.assign(kFileHeaderSize + size, 0);
    file[0] = 'B';
    file[1] = 'M';
    put32(&file[2], static_cast<uint32_t>(file.size()));
    put32(&file[10], static_cast<uint32_t>(kFileHeaderSize + offset));
    std::memcpy(file.data() + kFileHeaderSize, dib, size);
    return true;
}

}  // namespace kit
