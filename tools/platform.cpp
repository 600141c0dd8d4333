/*
 * Wraps the operating-system calls the host needs behind one set of functions, choosing the
 * Windows or POSIX branch at compile time. SharedLibrary owns one library handle: open fills it,
 * symbol looks names up in it, and the destructor releases it if it is set. folderOf splits paths
 * for executableDir and temporarySibling. temporarySibling pairs with replaceFile, so a file can
 * be written under a hidden per-process name beside its target and then moved over it.
 */
#include "platform.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace kestrune {

namespace {

// Splits at the last '/' or '\\'. "out/a.wav" gives the folder "out/" with base "a.wav"; a path
// with no separator gives an empty folder and the whole path as base.
std::string folderOf(const std::string& path, std::string* base)
{
    const size_t slash = path.find_last_of("/\\");
    if (base)
        *base = slash == std::string::npos ? path : path.substr(slash + 1);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

#if defined(_WIN32)
std::string lastWindowsError()
{
    char text[512] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, GetLastError(), 0, text,
                   sizeof text - 1, nullptr);
    std::string message = text;
    // Trailing newlines, carriage returns and periods are cut so the message can be embedded in a
    // longer sentence.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message.empty() ? "unknown reason" : message;
}
#endif

}  // namespace

SharedLibrary::~SharedLibrary()
{
    if (!handle_)
        return;
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
}

bool SharedLibrary::open(const std::string& path, std::string& error)
{
#if defined(_WIN32)
    handle_ = LoadLibraryA(path.c_str());
    if (!handle_)
        error = lastWindowsError();
#else
    // dlopen looks a name without a slash up in the library path, not here.
    const std::string openPath = path.find('/') == std::string::npos ? "./" + path : path;
    handle_ = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* reason = dlerror();
        error = reason ? reason : "unknown reason";
    }
#endif
    return handle_ != nullptr;
}

void* SharedLibrary::symbol(const char* name) const
{
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
    return dlsym(handle_, name);
#endif
}

std::string executableDir()
{
    std::vector<char> buffer(4096);
#if defined(_WIN32)
    const DWORD length = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size() - 1));
    const std::string path = length > 0 ? std::string(buffer.data(), length) : std::string();
#else
    // readlink does not terminate the text, so the string is built from the returned length; an
    // unreadable link gives an empty path.
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    const std::string path = length > 0 ? std::string(buffer.data(), static_cast<size_t>(length)) : std::string();
#endif
    const std::string folder = folderOf(path, nullptr);
    // The trailing separator is dropped, so "/opt/k/bin/kestrune-host" gives "/opt/k/bin". An
    // unknown path, or one without a separator, gives ".".
    return folder.empty() ? "." : folder.substr(0, folder.size() - 1);
}

bool isFile(const std::string& path)
{
    struct stat st;
    // Only a regular file counts: a directory or a missing path gives false, and stat follows
    // symbolic links.
    return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == S_IFREG;
}

std::string absolutePath(const std::string& path)
{
#if defined(_WIN32)
    char full[MAX_PATH];
    return _fullpath(full, path.c_str(), sizeof full) ? std::string(full) : path;
#else
    // realpath needs the path to exist; on failure the input is returned unchanged. The allocated
    // result is freed after it has been copied.
    char* full = realpath(path.c_str(), nullptr);
    const std::string found = full ? full : path;
    std::free(full);
    return found;
#endif
}

std::string temporarySibling(const std::string& path)
{
    std::string base;
    const std::string folder = folderOf(path, &base);
#if defined(_WIN32)
    const unsigned long id = GetCurrentProcessId();
#else
    const unsigned long id = static_cast<unsigned long>(getpid());
#endif
    // For "out/a.wav" in process 1234 this gives "out/.a.wav.partial-1234", so concurrent runs
    // writing the same target do not share a temporary file.
    return folder + "." + base + ".partial-" + std::to_string(id);
}

bool replaceFile(const std::string& from, const std::string& to, std::string& error)
{
#if defined(_WIN32)
    if (!MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        error = lastWindowsError();
        return false;
    }
#else
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        error = std::strerror(errno);
        return false;
    }
#endif
    return true;
}

// A failure to remove is ignored.
void removeFile(const std::string& path) { std::remove(path.c_str()); }

void useBinaryStdout()
{
#if defined(_WIN32)
    // In text mode each "\n" would be written as "\r\n"; on other platforms the function does
    // nothing.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
}

}  // namespace kestrune
