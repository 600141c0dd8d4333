#include "audio_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kestrune {

AudioReader::~AudioReader()
{
    if (file_)
        sf_close(file_);
}

bool AudioReader::open(const std::string& path, std::string& error)
{
    if (access(path.c_str(), R_OK) != 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    file_ = sf_open(path.c_str(), SFM_READ, &info_);
    if (!file_) {
        error = "cannot read " + path + " as audio: " + sf_strerror(nullptr);
        return false;
    }
    if (info_.channels < 1 || info_.samplerate < 1) {
        error = "cannot read " + path + " as audio: no channels or no sample rate";
        return false;
    }
    return true;
}

int64_t AudioReader::read(float* interleaved, int64_t frames)
{
    return sf_readf_float(file_, interleaved, frames);
}

AudioWriter::~AudioWriter() { discard(); }

bool AudioWriter::open(const std::string& path, int sampleRate, int channels, std::string& error)
{
    path_ = path;
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::vector<char> pattern;
    const std::string templ = (slash == std::string::npos ? "" : folder) + "." + base + ".partial-XXXXXX";
    pattern.assign(templ.begin(), templ.end());
    pattern.push_back('\0');
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    tempPath_ = pattern.data();
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);

    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!file_) {
        close(fd);
        error = "cannot write " + path + ": " + sf_strerror(nullptr);
        discard();
        return false;
    }
    return true;
}

bool AudioWriter::write(const float* interleaved, int64_t frames, std::string& error)
{
    if (sf_writef_float(file_, interleaved, frames) != frames) {
        error = "cannot write " + path_ + ": " + sf_strerror(file_);
        return false;
    }
    return true;
}

bool AudioWriter::commit(std::string& error)
{
    const int closed = sf_close(file_);
    file_ = nullptr;
    if (closed != 0) {
        error = "cannot write " + path_ + ": " + sf_error_number(closed);
        discard();
        return false;
    }
    if (std::rename(tempPath_.c_str(), path_.c_str()) != 0) {
        error = "cannot write " + path_ + ": " + std::strerror(errno);
        discard();
        return false;
    }
    tempPath_.clear();
    return true;
}

void AudioWriter::discard()
{
    if (file_) {
        sf_close(file_);
        file_ = nullptr;
    }
    if (!tempPath_.empty()) {
        unlink(tempPath_.c_str());
        tempPath_.clear();
    }
}

}  // namespace kestrune
