#include "bitmap.h"

#include <atomic>
#include <utility>

#include "image_codec.h"
#include "resources.h"
#if defined(_WIN32)
#include "../win32/bitmap_resource.h"
#endif

namespace kit {

namespace {

std::atomic<int> gLive{0};

struct Table {
    const EmbeddedResource* entries = nullptr;
    size_t count = 0;
};

// One table per plug-in binary; a second registration adds to the search.
std::vector<Table>& tables()
{
    static std::vector<Table> all;
    return all;
}

}  // namespace

ResourceTableRegistration::ResourceTableRegistration(const EmbeddedResource* table, size_t count)
{
    tables().push_back({table, count});
}

const EmbeddedResource* findResource(int32_t id)
{
    for (const Table& t : tables())
        for (size_t i = 0; i < t.count; ++i)
            if (t.entries[i].id == id)
                return &t.entries[i];
    return nullptr;
}

Bitmap::Bitmap(int w, int h, std::vector<uint32_t> p, int32_t id)
    : width(w), height(h), pixels(std::move(p)), resourceId(id)
{
    ++gLive;
}

Bitmap::~Bitmap() { --gLive; }

int Bitmap::liveCount() { return gLive; }

void Bitmap::forget()
{
    if (--references <= 0)
        delete this;
}

Bitmap* Bitmap::load(int32_t resourceId)
{
#if defined(_WIN32)
    // On Windows the bitmaps are RT_BITMAP resources of the plug-in library.
    std::vector<unsigned char> file;
    if (!loadBitmapResource(resourceId, file))
        return nullptr;
    const unsigned char* data = file.data();
    const size_t size = file.size();
#else
    const EmbeddedResource* resource = findResource(resourceId);
    if (!resource)
        return nullptr;
    const unsigned char* data = resource->data;
    const size_t size = resource->size;
#endif
    int w = 0;
    int h = 0;
    std::vector<uint32_t> p;
    if (!decodeImage(data, size, w, h, p))
        return nullptr;
    return new Bitmap(w, h, std::move(p), resourceId);
}

Bitmap* Bitmap::load(int32_t resourceId, int scale)
{
    if (scale < 2)
        return load(resourceId);
    if (resourceId > 0 && resourceId <= 0xFFFF - kDoubleScaleIdOffset) {
        if (Bitmap* sharp = load(resourceId + kDoubleScaleIdOffset)) {
            sharp->resourceId = resourceId;
            sharp->scale = 2;
            return sharp;
        }
    }
    Bitmap* plain = load(resourceId);
    if (!plain)
        return nullptr;
    std::vector<uint32_t> doubled(static_cast<size_t>(plain->width) * plain->height * 4);
    const int w = plain->width * 2;
    for (int y = 0; y < plain->height * 2; ++y)
        for (int x = 0; x < w; ++x)
            doubled[static_cast<size_t>(y) * w + x] = plain->pixel(x / 2, y / 2);
    Bitmap* made = new Bitmap(w, plain->height * 2, std::move(doubled), resourceId);
    made->scale = 2;
    plain->forget();
    return made;
}

Bitmap* Bitmap::fromPixels(int width, int height, std::vector<uint32_t> pixels)
{
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * height)
        return nullptr;
    return new Bitmap(width, height, std::move(pixels), 0);
}

}  // namespace kit
