#include "bitmap.h"

#include <mutex>
#include <utility>

#include "image_codec.h"
#include "resources.h"
#if defined(_WIN32)
#include "../win32/bitmap_resource.h"
#endif

namespace kit {

namespace {

std::atomic<int> gLive{0};
std::atomic<int> gDecoded{0};

// The shared bitmaps alive in the process and their reference counts are
// guarded by one lock, so a load never finds a bitmap its last holder is
// freeing; decoding has its own. Plain statics that need no destruction:
// bitmaps may be given back while a library's statics go.
std::mutex gSharedLock;
Bitmap* gShared = nullptr;
std::mutex gDecodeLock;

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

// The size in the resource's header, without decoding it.
bool resourceSize(int32_t id, int& width, int& height)
{
#if defined(_WIN32)
    // On Windows the bitmaps are RT_BITMAP resources of the plug-in library.
    return bitmapResourceSize(id, width, height);
#else
    const EmbeddedResource* resource = findResource(id);
    return resource && imageSize(resource->data, resource->size, width, height);
#endif
}

bool decodeResource(int32_t id, int& width, int& height, std::vector<uint32_t>& pixels)
{
#if defined(_WIN32)
    std::vector<unsigned char> file;
    if (!loadBitmapResource(id, file))
        return false;
    return decodeImage(file.data(), file.size(), width, height, pixels);
#else
    const EmbeddedResource* resource = findResource(id);
    return resource && decodeImage(resource->data, resource->size, width, height, pixels);
#endif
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

Bitmap::Bitmap(int w, int h, int32_t id, int s) : width(w), height(h), resourceId(id), scale(s) { ++gLive; }

Bitmap::~Bitmap()
{
    if (decoded.load(std::memory_order_relaxed))
        --gDecoded;
    --gLive;
}

int Bitmap::liveCount() { return gLive; }

int Bitmap::decodedCount() { return gDecoded; }

void Bitmap::forget()
{
    if (!shared) {
        if (references.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
        return;
    }
    std::lock_guard<std::mutex> lock(gSharedLock);
    if (references.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    for (Bitmap** link = &gShared; *link; link = &(*link)->nextShared) {
        if (*link == this) {
            *link = nextShared;
            break;
        }
    }
    delete this;
}

Bitmap* Bitmap::load(int32_t resourceId) { return load(resourceId, 1); }

Bitmap* Bitmap::load(int32_t resourceId, int wanted)
{
    const int scale = wanted >= 2 ? 2 : 1;
    std::lock_guard<std::mutex> lock(gSharedLock);
    for (Bitmap* b = gShared; b; b = b->nextShared) {
        if (b->resourceId == resourceId && b->scale == scale) {
            b->remember();
            return b;
        }
    }
    int w = 0;
    int h = 0;
    int32_t source = resourceId;
    bool doubled = false;
    if (scale == 2 && resourceId > 0 && resourceId <= 0xFFFF - kDoubleScaleIdOffset &&
        resourceSize(resourceId + kDoubleScaleIdOffset, w, h)) {
        source = resourceId + kDoubleScaleIdOffset;
    } else if (resourceSize(resourceId, w, h)) {
        doubled = scale == 2;
    } else {
        return nullptr;
    }
    if (w <= 0 || h <= 0)
        return nullptr;
    Bitmap* made = new Bitmap(doubled ? 2 * w : w, doubled ? 2 * h : h, resourceId, scale);
    made->sourceId = source;
    made->doubled = doubled;
    made->shared = true;
    made->nextShared = gShared;
    gShared = made;
    return made;
}

void Bitmap::decode() const
{
    std::lock_guard<std::mutex> lock(gDecodeLock);
    if (decoded.load(std::memory_order_relaxed))
        return;
    int w = 0;
    int h = 0;
    std::vector<uint32_t> image;
    const bool read = decodeResource(sourceId, w, h, image);
    const int expectedW = doubled ? width / 2 : width;
    const int expectedH = doubled ? height / 2 : height;
    std::vector<uint32_t> made;
    if (!read || w != expectedW || h != expectedH) {
        // The header promised a size: keep it, in black, so no caller reads
        // past the pixels.
        made.assign(static_cast<size_t>(width) * height, 0);
    } else if (doubled) {
        made.resize(static_cast<size_t>(width) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                made[static_cast<size_t>(y) * width + x] = image[static_cast<size_t>(y / 2) * w + x / 2];
    } else {
        made = std::move(image);
    }
    pixels = std::move(made);
    ++gDecoded;
    decoded.store(true, std::memory_order_release);
}

Bitmap* Bitmap::fromPixels(int width, int height, std::vector<uint32_t> pixels)
{
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * height)
        return nullptr;
    Bitmap* made = new Bitmap(width, height, 0, 1);
    made->pixels = std::move(pixels);
    made->decoded.store(true, std::memory_order_release);
    ++gDecoded;
    return made;
}

}  // namespace kit
