// Bitmap files embedded in the plug-in and found by numeric id. A generated
// source (see kestrune_resources in CMake) holds the bytes and registers its
// table when the library loads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kit {

struct EmbeddedResource {
    int32_t id;
    const unsigned char* data;
    size_t size;
};

// Registers the library's table; later lookups search it.
struct ResourceTableRegistration {
    ResourceTableRegistration(const EmbeddedResource* table, size_t count);
};

// Null when no resource has that id.
const EmbeddedResource* findResource(int32_t id);

}  // namespace kit
