// A host's request for what an open editor shows, answered from the kit's own
// drawing surface: whole however large the editor is, also where the window
// reaches beyond the screen. kestrune-host's snapshot asks through
// effVendorSpecific (index and value below, the request in ptr); other hosts
// never send it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kit {

constexpr int32_t kPictureIndex = 0x4B735069;   // 'KsPi'
constexpr intptr_t kPictureValue = 0x53757266;  // 'Surf'

struct PictureRequest {
    uint32_t* pixels;  // 0x00RRGGBB, row by row, filled by the editor
    size_t capacity;   // pixels the host has room for
    int32_t width;     // set by the editor: its surface's size
    int32_t height;
};

}  // namespace kit
