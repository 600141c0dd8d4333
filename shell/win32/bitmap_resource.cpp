#include "bitmap_resource.h"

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

}  // namespace

bool loadBitmapResource(int32_t id, std::vector<unsigned char>& file)
{
    if (id <= 0 || id > 0xFFFF)  // resource ids are 16-bit
        return false;
    HMODULE module = pluginModule();
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(2 /* RT_BITMAP */));
    if (!found)
        return false;
    const DWORD size = SizeofResource(module, found);
    HGLOBAL loaded = LoadResource(module, found);
    const auto* dib = loaded ? static_cast<const unsigned char*>(LockResource(loaded)) : nullptr;
    if (!dib || size == 0)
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
