/*
 * Reads a whole PE32+ file into memory, checks its MZ and PE headers, loads the section table and
 * maps the resource data directory's address to a file offset. Walker then descends the resource
 * tree's three levels (type, id, language), keeps only numeric entries and each resource's first
 * language, and copies every data blob into a Resource. parseVersion works on such a blob on its
 * own: readNode decodes one length-prefixed node, and collectStrings recurses through the nodes
 * gathering text values. Failures leave a reason in the caller's error string.
 */
#include "pe_file.h"

#include <fstream>
#include <iterator>

namespace pe {

namespace {

// Little-endian reads; they check no bounds themselves, so each caller must check before reading.
uint16_t u16(const std::vector<unsigned char>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
uint32_t u32(const std::vector<unsigned char>& b, size_t at)
{
    // The top byte is widened to uint32_t first, because shifting a byte of 0x80 or more left by
    // 24 as an int would overflow it.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

// One row of the section table; readResources takes the virtual address from +12, virtual size +8,
// raw offset +20 and raw size +16.
struct Section {
    uint32_t virtualAddress;
    uint32_t virtualSize;
    uint32_t rawOffset;
    uint32_t rawSize;
};

class Image {
public:
    std::vector<unsigned char> bytes;
    std::vector<Section> sections;

    // Tests count against size - at only after at <= size holds, so at + count can never wrap;
    // with 100 bytes, has(90, 16) is false.
    bool has(size_t at, size_t count) const { return at <= bytes.size() && count <= bytes.size() - at; }

    // File offset of a relative virtual address, or SIZE_MAX.
    size_t offsetOf(uint32_t rva) const
    {
        // Only the raw part of a section counts, so an address in its zero-filled tail gives
        // SIZE_MAX; with address 0x1000, raw offset 0x400 and raw size 0x200, rva 0x1010 maps to
        // 0x410.
        for (const Section& s : sections)
            if (rva >= s.virtualAddress && rva - s.virtualAddress < s.rawSize)
                return s.rawOffset + (rva - s.virtualAddress);
        return SIZE_MAX;
    }
};

// Holds references to readResources' image and to the caller's output and error; every directory
// offset it follows is relative to base.
struct Walker {
    const Image& image;
    size_t base;  // file offset of the resource tree's root
    std::vector<Resource>& out;
    std::string& error;

    // Entries of the directory at offset; each (id, offset, isDirectory).
    bool entries(size_t at, std::vector<std::tuple<uint32_t, uint32_t, bool>>& list)
    {
        if (!image.has(at, 16)) {
            error = "resource directory outside the file";
            return false;
        }
        // Named plus numeric entry counts from the 16-byte directory header; the 8-byte entries
        // follow it.
        const size_t count = u16(image.bytes, at + 12) + u16(image.bytes, at + 14);
        if (!image.has(at + 16, count * 8)) {
            error = "resource entries outside the file";
            return false;
        }
        for (size_t i = 0; i < count; ++i) {
            const uint32_t name = u32(image.bytes, at + 16 + 8 * i);
            const uint32_t target = u32(image.bytes, at + 20 + 8 * i);
            // A high bit in the name marks a string name; a high bit in the target marks a
            // subdirectory, and the other 31 bits are an offset from the root.
            if (name & 0x80000000u)
                continue;  // named entries: none of ours
            list.emplace_back(name, target & 0x7FFFFFFFu, (target & 0x80000000u) != 0);
        }
        return true;
    }

    bool walk()
    {
        std::vector<std::tuple<uint32_t, uint32_t, bool>> types;
        if (!entries(base, types))
            return false;
        for (auto [type, typeAt, typeIsDir] : types) {
            std::vector<std::tuple<uint32_t, uint32_t, bool>> ids;
            if (!typeIsDir || !entries(base + typeAt, ids))
                return fail("resource type without a directory");
            for (auto [id, idAt, idIsDir] : ids) {
                std::vector<std::tuple<uint32_t, uint32_t, bool>> languages;
                if (!idIsDir || !entries(base + idAt, languages) || languages.empty())
                    return fail("resource without a language directory");
                // Only the first language's data is kept; other languages are skipped.
                auto [language, leafAt, leafIsDir] = languages.front();
                (void)language;
                // A data entry is 16 bytes: the data's image address, its size, then two fields
                // not read here.
                const size_t leaf = base + leafAt;
                if (leafIsDir || !image.has(leaf, 16))
                    return fail("broken resource data entry");
                const uint32_t rva = u32(image.bytes, leaf);
                const uint32_t size = u32(image.bytes, leaf + 4);
                // The data's address is an image address, not a tree offset, so it goes through
                // the section table.
                const size_t at = image.offsetOf(rva);
                if (at == SIZE_MAX || !image.has(at, size))
                    return fail("resource data outside the file");
                out.push_back({type, id, std::vector<unsigned char>(image.bytes.begin() + at, image.bytes.begin() + at + size)});
            }
        }
        return true;
    }

    // Keeps a reason already set, so the more precise message from entries survives the caller's
    // generic one.
    bool fail(const char* reason)
    {
        if (error.empty())
            error = reason;
        return false;
    }
};

// One node of a version resource: length, value length, type, key, value, children.
struct VersionNode {
    // key keeps each UTF-16 unit truncated to a char; the offsets are absolute, end is one past
    // the node.
    std::string key;
    uint16_t type = 0;
    size_t valueAt = 0;
    size_t valueLength = 0;  // bytes for binary values, characters for text
    size_t childrenAt = 0;
    size_t end = 0;
};

bool readNode(const std::vector<unsigned char>& b, size_t at, size_t limit, VersionNode& node)
{
    // Needs the 6-byte header of length, value length and type.
    if (at + 6 > limit)
        return false;
    const size_t length = u16(b, at);
    node.end = at + length;
    if (length < 6 || node.end > limit)
        return false;
    node.valueLength = u16(b, at + 2);
    node.type = u16(b, at + 4);
    size_t p = at + 6;
    node.key.clear();
    // The key ends at its zero unit or the node's end; after its terminator the value starts on a
    // 4-byte boundary. For "VS_VERSION_INFO" at 0: 6 + 30 + 2 = 38, rounded up to 40.
    while (p + 2 <= node.end && u16(b, p) != 0) {
        node.key.push_back(static_cast<char>(u16(b, p)));
        p += 2;
    }
    p += 2;
    p = (p + 3) & ~size_t(3);
    node.valueAt = p;
    // Type 1 is text, counted in UTF-16 units, so the byte count doubles.
    const size_t valueBytes = node.type == 1 ? node.valueLength * 2 : node.valueLength;
    node.childrenAt = (p + valueBytes + 3) & ~size_t(3);
    // A value that runs past the node fails unless it is empty.
    return node.valueAt + valueBytes <= node.end || node.valueLength == 0;
}

// Stops at the first zero unit or after valueLength units.
std::string textOf(const std::vector<unsigned char>& b, const VersionNode& node)
{
    std::string text;
    for (size_t i = 0; i < node.valueLength; ++i) {
        const uint16_t c = u16(b, node.valueAt + 2 * i);
        if (c == 0)
            break;
        text.push_back(static_cast<char>(c));
    }
    return text;
}

// Stops quietly at the first node that does not parse; a later table's key overwrites an earlier
// one's.
void collectStrings(const std::vector<unsigned char>& b, size_t at, size_t end, std::map<std::string, std::string>& out)
{
    while (at < end) {
        VersionNode node;
        if (!readNode(b, at, end, node))
            return;
        // A text node with no room for children after its value is a string leaf; any other node
        // is descended into.
        if (node.type == 1 && node.childrenAt >= node.end)
            out[node.key] = textOf(b, node);
        else
            collectStrings(b, node.childrenAt, node.end, out);
        // Siblings start on a 4-byte boundary: a node ending at 0x5E is followed by one at 0x60.
        at = (node.end + 3) & ~size_t(3);
    }
}

}  // namespace

bool readResources(const std::string& path, std::vector<Resource>& resources, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open " + path;
        return false;
    }
    Image image;
    image.bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    const auto& b = image.bytes;
    // The DOS header is 64 bytes and holds the PE header's offset at 0x3c.
    if (!image.has(0, 64) || b[0] != 'M' || b[1] != 'Z') {
        error = "no MZ header";
        return false;
    }
    const size_t peAt = u32(b, 0x3c);
    // 24 bytes: the 4-byte PE signature and the 20-byte COFF header.
    if (!image.has(peAt, 24) || u32(b, peAt) != 0x00004550u) {
        error = "no PE header";
        return false;
    }
    const size_t coff = peAt + 4;
    const size_t sectionCount = u16(b, coff + 2);
    const size_t optionalSize = u16(b, coff + 16);
    const size_t optional = coff + 20;
    // 0x20b marks PE32+, whose data directories start at 112; three 8-byte entries must be there
    // to reach the resource directory.
    if (!image.has(optional, optionalSize) || optionalSize < 112 + 3 * 8 || u16(b, optional) != 0x20b) {
        error = "not a PE32+ image";
        return false;
    }
    const uint32_t resourceRva = u32(b, optional + 112 + 2 * 8);  // data directory 2
    const size_t sectionsAt = optional + optionalSize;
    // At most 65535 sections of 40 bytes, so the product cannot overflow.
    if (!image.has(sectionsAt, sectionCount * 40)) {
        error = "section table outside the file";
        return false;
    }
    for (size_t i = 0; i < sectionCount; ++i) {
        const size_t s = sectionsAt + 40 * i;
        image.sections.push_back({u32(b, s + 12), u32(b, s + 8), u32(b, s + 20), u32(b, s + 16)});
    }
    // Cleared only once the headers pass; a walk failure can leave partial entries.
    resources.clear();
    if (resourceRva == 0)
        return true;  // no resources at all
    const size_t root = image.offsetOf(resourceRva);
    if (root == SIZE_MAX) {
        error = "resource tree outside the file";
        return false;
    }
    Walker walker{image, root, resources, error};
    return walker.walk();
}

bool parseVersion(const std::vector<unsigned char>& data, VersionInfo& info, std::string& error)
{
    VersionNode root;
    if (!readNode(data, 0, data.size(), root) || root.key != "VS_VERSION_INFO") {
        error = "no VS_VERSION_INFO block";
        return false;
    }
    // The fixed information is 52 bytes and begins with its signature.
    if (root.valueLength < 52 || u32(data, root.valueAt) != 0xFEEF04BDu) {
        error = "no fixed file information";
        return false;
    }
    const size_t f = root.valueAt;
    // Each version is two words of two 16-bit halves: 0x00010002 gives 1 and 2.
    const uint32_t words[4] = {u32(data, f + 8), u32(data, f + 12), u32(data, f + 16), u32(data, f + 20)};
    info.fileVersion[0] = words[0] >> 16;
    info.fileVersion[1] = words[0] & 0xFFFF;
    info.fileVersion[2] = words[1] >> 16;
    info.fileVersion[3] = words[1] & 0xFFFF;
    info.productVersion[0] = words[2] >> 16;
    info.productVersion[1] = words[2] & 0xFFFF;
    info.productVersion[2] = words[3] >> 16;
    info.productVersion[3] = words[3] & 0xFFFF;
    info.fileType = u32(data, f + 36);
    // Entries already in info.strings stay unless a key is found again.
    collectStrings(data, root.childrenAt, root.end, info.strings);
    return true;
}

}  // namespace pe
