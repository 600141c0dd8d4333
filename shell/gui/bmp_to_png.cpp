// Build-time converter: the editors' bitmaps are embedded on Linux as PNG,
// which holds the same pixels in a fraction of the room.
//   kestrune_bmp_to_png IN OUT.png
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "image_codec.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: kestrune_bmp_to_png IN OUT.png\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    if (!kit::decodeImage(data.data(), data.size(), width, height, pixels)) {
        std::fprintf(stderr, "kestrune_bmp_to_png: cannot read %s\n", argv[1]);
        return 1;
    }
    if (!kit::writePng(argv[2], width, height, pixels)) {
        std::fprintf(stderr, "kestrune_bmp_to_png: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
