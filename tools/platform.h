// The few operating-system services the host needs, for Linux and Windows.
#pragma once

#include <string>

namespace kestrune {

#if defined(_WIN32)
constexpr const char* kPluginSuffix = ".dll";
#else
constexpr const char* kPluginSuffix = ".so";
#endif

// A loaded shared library; unloaded on destruction.
class SharedLibrary {
public:
    SharedLibrary() = default;
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool open(const std::string& path, std::string& error);
    void* symbol(const char* name) const;

private:
    void* handle_ = nullptr;
};

std::string executableDir();
bool isFile(const std::string& path);
std::string absolutePath(const std::string& path);
// A hidden name in the same folder as path, unique to this process.
std::string temporarySibling(const std::string& path);
// Moves from onto to, replacing to if it exists.
bool replaceFile(const std::string& from, const std::string& to, std::string& error);
void removeFile(const std::string& path);
// Lines end in "\n" on every platform, so outputs compare alike.
void useBinaryStdout();

}  // namespace kestrune
