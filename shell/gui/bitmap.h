// A decoded image, reference counted: whoever creates or takes a bitmap holds
// one reference and gives it back with forget(); the last one frees it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kit {

// An editor's bitmaps drawn at twice the resolution are stored under their
// id plus this (the build's kestrune_artwork embeds them so).
constexpr int32_t kDoubleScaleIdOffset = 20000;

class Bitmap {
public:
    // Loads the embedded resource with that id; null when there is none or it
    // cannot be decoded. The caller holds the one reference.
    static Bitmap* load(int32_t resourceId);
    // The bitmap for a frame drawn at scale 1 or 2: at 2 the resource id +
    // kDoubleScaleIdOffset, or, where a plug-in has none, the scale-1 bitmap
    // with every pixel doubled. Width and height stay those of scale 1.
    static Bitmap* load(int32_t resourceId, int scale);
    // An image from 0x00RRGGBB pixels, row by row from the top.
    static Bitmap* fromPixels(int width, int height, std::vector<uint32_t> pixels);

    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    void remember() { ++references; }
    void forget();
    int referenceCount() const { return references; }

    // In layout pixels: what the editor places and measures with.
    int getWidth() const { return width / scale; }
    int getHeight() const { return height / scale; }
    int32_t getResourceId() const { return resourceId; }
    // Image pixels per layout pixel (1, or 2 for a double-resolution bitmap).
    int getScale() const { return scale; }
    // The image's own pixels: getScale() times the layout size.
    int pixelWidth() const { return width; }
    int pixelHeight() const { return height; }
    uint32_t pixel(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    const uint32_t* row(int y) const { return pixels.data() + static_cast<size_t>(y) * width; }

    // Bitmaps alive in this process, for leak checks.
    static int liveCount();

private:
    Bitmap(int w, int h, std::vector<uint32_t> p, int32_t id);
    ~Bitmap();

    int width;
    int height;
    std::vector<uint32_t> pixels;
    int32_t resourceId;
    int scale = 1;
    int references = 1;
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
