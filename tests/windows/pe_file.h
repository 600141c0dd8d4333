// Reads what a Windows host sees in a plug-in library's resources: a small
// reader of PE32+ files, written for the tests.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pe {

constexpr uint32_t kBitmapType = 2;
constexpr uint32_t kVersionType = 16;

struct Resource {
    uint32_t type;
    uint32_t id;
    std::vector<unsigned char> data;  // the first language's
};

// Every resource with a numeric type and id. False with a reason when the
// file is no PE32+ image or its resource tree is broken.
bool readResources(const std::string& path, std::vector<Resource>& resources, std::string& error);

struct VersionInfo {
    uint32_t fileVersion[4] = {};
    uint32_t productVersion[4] = {};
    uint32_t fileType = 0;
    std::map<std::string, std::string> strings;  // StringFileInfo, every table (ASCII texts)
};

// Parses a VS_VERSIONINFO resource.
bool parseVersion(const std::vector<unsigned char>& data, VersionInfo& info, std::string& error);

}  // namespace pe
