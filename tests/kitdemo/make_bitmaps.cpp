// Writes the demonstration editor's bitmaps as BMP files (24-bit, and 8-bit
// with a palette) into the folder given on the command line.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "demo_bitmaps.h"

namespace {

using Pixel = std::function<uint32_t(int x, int y)>;

// Writes the value little-endian, low byte first, as BMP fields are stored.
void put16(std::vector<unsigned char>& b, unsigned v)
{
    b.push_back(v & 0xff);
    b.push_back((v >> 8) & 0xff);
}

void put32(std::vector<unsigned char>& b, uint32_t v)
{
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}

std::vector<unsigned char> header(int width, int height, int bits, uint32_t paletteBytes, uint32_t imageBytes)
{
    std::vector<unsigned char> b;
    // Pixel data starts after the 14-byte file header, the 40-byte info header and any palette.
    const uint32_t offset = 14 + 40 + paletteBytes;
    b.push_back('B');
    b.push_back('M');
    // Total file size, followed by the reserved field, the data offset and the info header's own
    // size.
    put32(b, offset + imageBytes);
    put32(b, 0);
    put32(b, offset);
    put32(b, 40);
    put32(b, static_cast<uint32_t>(width));
    put32(b, static_cast<uint32_t>(height));  // positive: rows from the bottom
    // One colour plane, then the bits per pixel.
    put16(b, 1);
    put16(b, static_cast<unsigned>(bits));
    put32(b, 0);  // no compression
    put32(b, imageBytes);
    // 2835 pixels per metre is about 72 dots per inch, set for both axes.
    put32(b, 2835);
    put32(b, 2835);
    // Declares all 256 palette entries used for 8-bit images, and zero, meaning none, for 24-bit
    // images.
    put32(b, bits == 8 ? 256 : 0);
    put32(b, 0);
    return b;
}

bool save(const std::string& path, const std::vector<unsigned char>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The file is closed even when the write fell short. The result is true only if both the write
    // and the close succeeded.
    return std::fclose(f) == 0 && ok;
}

bool write24(const std::string& path, int width, int height, const Pixel& pixel)
{
    // Rows are padded to a multiple of 4 bytes. A width of 7 gives 21 bytes rounded up to 24, with
    // 3 bytes of padding.
    const int stride = (width * 3 + 3) / 4 * 4;
    std::vector<unsigned char> b = header(width, height, 24, 0, static_cast<uint32_t>(stride * height));
    // Writes the top row of the picture last, because the header's positive height means rows run
    // from the bottom.
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t p = pixel(x, y);
            // Splits a 0xRRGGBB colour into blue, green and red bytes, the order BMP stores.
            b.push_back(p & 0xff);
            b.push_back((p >> 8) & 0xff);
            b.push_back((p >> 16) & 0xff);
        }
        for (int pad = width * 3; pad < stride; ++pad)
            b.push_back(0);
    }
    return save(path, b);
}

// index(x, y) picks a palette entry; palette(i) is its colour.
bool write8(const std::string& path, int width, int height, const std::function<int(int, int)>& index,
            const std::function<uint32_t(int)>& palette)
{
    // One byte per pixel, rounded up to 4. A width of 7 gives a stride of 8.
    const int stride = (width + 3) / 4 * 4;
    std::vector<unsigned char> b = header(width, height, 8, 256 * 4, static_cast<uint32_t>(stride * height));
    for (int i = 0; i < 256; ++i) {
        const uint32_t p = palette(i);
        b.push_back(p & 0xff);
        b.push_back((p >> 8) & 0xff);
        b.push_back((p >> 16) & 0xff);
        // Each palette entry is blue, green, red and a zero reserved byte.
        b.push_back(0);
    }
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x)
            b.push_back(static_cast<unsigned char>(index(x, y)));
        for (int pad = width; pad < stride; ++pad)
            b.push_back(0);
    }
    return save(path, b);
}

Pixel solid(uint32_t colour)
{
    return [colour](int, int) { return colour; };
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    // Each bitmap file is named after its numeric id, giving paths such as FOLDER/<id>.bmp.
    auto name = [&](int id) { return dir + std::to_string(id) + ".bmp"; };
    using namespace demo;
    bool ok = true;
    // Uses &= rather than &&, so every file is still attempted after one fails.
    ok &= write24(name(kBackground), 300, 200, [](int x, int y) { return backgroundAt(x, y); });
    // 41 frames of 20 rows each, with each frame one solid colour taken from its frame index y /
    // 20.
    ok &= write24(name(kKnobStrip), 20, 41 * 20, [](int, int y) { return knobFrameColour(y / 20); });
    // Every pixel uses palette entry 1, the only nonzero entry, so the track comes out solid
    // kTrack.
    ok &= write8(name(kSliderTrack), 120, 16, [](int, int) { return 1; }, [](int i) { return i == 1 ? kTrack : 0u; });
    ok &= write8(name(kSliderHandle), 6, 14, [](int, int) { return 7; }, [](int i) { return i == 7 ? kHandle : 0u; });
    ok &= write24(name(kTrackTall), 16, 120, solid(kTrack));
    ok &= write24(name(kHandleFlat), 14, 6, solid(kHandle));
    // Three 12-row frames, one for each of the switch's three positions.
    ok &= write24(name(kSwitch), 30, 36, [](int, int y) { return switchFrameColour(y / 12); });
    ok &= write24(name(kToggle), 20, 20, [](int, int y) { return y < 10 ? kToggleOff : kToggleOn; });
    ok &= write24(name(kMeterOn), 269, 12, solid(kOn));
    ok &= write24(name(kMeterOff), 269, 12, solid(kOff));
    ok &= write24(name(kReadoutField), 56, 14, solid(rgb(0, 0, 0)));
    ok &= write24(name(kSplash), 200, 120, solid(kSplashColour));
    ok &= write8(
        name(kPalettePattern), 7, 5, [](int x, int y) { return x + 7 * y; },
        [](int i) { return rgb((3 * i) & 0xff, (5 * i) & 0xff, (7 * i) & 0xff); });
    // Channel values stay below 256 across the 7 by 5 grid. The red channel peaks at 180 and the
    // green at 160.
    ok &= write24(name(kTruePattern), 7, 5, [](int x, int y) { return rgb(30 * x, 40 * y, x + y); });
    if (!ok) {
        std::fprintf(stderr, "cannot write the bitmaps into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
