// A bitmap, reference counted: whoever creates or takes a bitmap holds one
// reference and gives it back with forget(); the last one frees it. Loaded
// bitmaps are shared: every load of the same resource at the same scale in
// the process hands out the same object while anyone holds it, and its
// pixels are decoded once, when they are first asked for (the first draw).
// Its size comes from the image's header, so an editor that is never opened
// costs no decoding and no pixel memory.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kit {

// An editor's bitmaps drawn at twice the resolution are stored under their
// id plus this (the build's kestrune_artwork embeds them so).
constexpr int32_t kDoubleScaleIdOffset = 20000;

class Bitmap {
public:
    // The embedded resource with that id; null when there is none or its
    // header cannot be read. The caller holds one reference.
    static Bitmap* load(int32_t resourceId);
    // The bitmap for a frame drawn at scale 1 or 2: at 2 the resource id +
    // kDoubleScaleIdOffset, or, where a plug-in has none, the scale-1 bitmap
    // with every pixel doubled. Width and height stay those of scale 1.
    static Bitmap* load(int32_t resourceId, int scale);
    // An image from 0x00RRGGBB pixels, row by row from the top (not shared).
    static Bitmap* fromPixels(int width, int height, std::vector<uint32_t> pixels);

    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    // Only by a holder of a reference (so the count is never 0 here).
    void remember() { references.fetch_add(1, std::memory_order_relaxed); }
    void forget();
    int referenceCount() const { return references.load(std::memory_order_relaxed); }

    // In layout pixels: what the editor places and measures with.
    int getWidth() const { return width / scale; }
    int getHeight() const { return height / scale; }
    int32_t getResourceId() const { return resourceId; }
    // Image pixels per layout pixel (1, or 2 for a double-resolution bitmap).
    int getScale() const { return scale; }
    // The image's own pixels: getScale() times the layout size.
    int pixelWidth() const { return width; }
    int pixelHeight() const { return height; }
    // Any thread; the first call decodes the image.
    uint32_t pixel(int x, int y) const { return pixelData()[static_cast<size_t>(y) * width + x]; }
    const uint32_t* row(int y) const { return pixelData() + static_cast<size_t>(y) * width; }
    // True once the pixels are in memory.
    bool isDecoded() const { return decoded.load(std::memory_order_acquire); }

    // Bitmaps alive in this process, for leak checks.
    static int liveCount();
    // Bitmaps alive in this process with their pixels in memory.
    static int decodedCount();

private:
    Bitmap(int w, int h, int32_t id, int s);
    ~Bitmap();

    const uint32_t* pixelData() const
    {
        if (!decoded.load(std::memory_order_acquire))
            decode();
        return pixels.data();
    }
    void decode() const;

    int width;
    int height;
    int32_t resourceId;
    int scale;
    // Where the pixels come from: the resource decoded (0 for fromPixels) and
    // whether each of its pixels is doubled.
    int32_t sourceId = 0;
    bool doubled = false;
    mutable std::vector<uint32_t> pixels;
    mutable std::atomic<bool> decoded{false};
    std::atomic<int> references{1};
    // The next shared bitmap of the process's list (loaded bitmaps only).
    Bitmap* nextShared = nullptr;
    bool shared = false;
};

// Holds one reference for a scope.
class SharedBitmap {
public:
    SharedBitmap() = default;
    // Adopts a reference the caller already holds (as load() hands out).
    explicit SharedBitmap(Bitmap* adopted) : bitmap(adopted) {}
    SharedBitmap(const SharedBitmap& o) : bitmap(o.bitmap)
    {
        if (bitmap)
            bitmap->remember();
    }
    SharedBitmap& operator=(const SharedBitmap& o)
    {
        if (o.bitmap)
            o.bitmap->remember();
        reset();
        bitmap = o.bitmap;
        return *this;
    }
    ~SharedBitmap() { reset(); }

    // Takes a reference of its own on b.
    static SharedBitmap share(Bitmap* b)
    {
        if (b)
            b->remember();
        return SharedBitmap(b);
    }
    void reset()
    {
        if (bitmap)
            bitmap->forget();
        bitmap = nullptr;
    }
    Bitmap* get() const { return bitmap; }
    Bitmap* operator->() const { return bitmap; }
    Bitmap& operator*() const { return *bitmap; }
    explicit operator bool() const { return bitmap != nullptr; }

private:
    Bitmap* bitmap = nullptr;
};

}  // namespace kit
