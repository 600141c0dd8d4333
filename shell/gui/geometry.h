// Points and rectangles in window pixels. A rectangle holds left and top and
// excludes right and bottom.
#pragma once

#include <algorithm>
#include <cstdint>

namespace kit {

struct Point {
    int x = 0;
    int y = 0;
};

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    Rect() = default;
    constexpr Rect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}

    // A rectangle placed at (x, y) with the given size; a negative size flips
    // the rectangle so that right >= left and bottom >= top.
    static Rect fromSize(int x, int y, int width, int height)
    {
        Rect r(x, y, x + width, y + height);
        if (r.right < r.left)
            std::swap(r.left, r.right);
        if (r.bottom < r.top)
            std::swap(r.top, r.bottom);
        return r;
    }

    constexpr int width() const { return right - left; }
    constexpr int height() const { return bottom - top; }
    bool empty() const { return right <= left || bottom <= top; }
    bool contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }

    Rect intersect(const Rect& o) const
    {
        Rect r(std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom));
        if (r.empty())
            return Rect();
        return r;
    }
    Rect unite(const Rect& o) const
    {
        if (empty())
            return o;
        if (o.empty())
            return *this;
        return Rect(std::min(left, o.left), std::min(top, o.top), std::max(right, o.right), std::max(bottom, o.bottom));
    }
    bool operator==(const Rect& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

// 0x00RRGGBB.
struct Colour {
    unsigned char red = 0;
    unsigned char green = 0;
    unsigned char blue = 0;

    uint32_t pixel() const { return (uint32_t(red) << 16) | (uint32_t(green) << 8) | uint32_t(blue); }
};

}  // namespace kit
