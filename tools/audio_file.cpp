/*
 * Wraps the backend's Source and Sink handles in AudioReader and AudioWriter, turning the
 * backend's bare reasons into messages that name the file. The writer sends every frame to a
 * temporary sibling of the target. commit closes the sink and renames the temporary over the
 * target. discard, also run by the destructor, closes any open sink and deletes the temporary, so
 * the target is only ever replaced by a finished file. Calls go open, any number of writes, then
 * commit.
 */
#include "audio_file.h"

#include <cstdio>

#include "audio_backend.h"
#include "platform.h"

namespace kestrune {

AudioReader::~AudioReader()
{
    if (source_)
        backend::closeSource(source_);
}

bool AudioReader::open(const std::string& path, std::string& error)
{
    // A plain fopen probe tells a file that cannot be opened at all from one the backend cannot
    // decode.
    if (std::FILE* probe = std::fopen(path.c_str(), "rb")) {
        std::fclose(probe);
    } else {
        error = "cannot read " + path + ": no such file or not readable";
        return false;
    }
    std::string reason;
    source_ = backend::openSource(path, channels_, sampleRate_, reason);
    if (!source_) {
        error = "cannot read " + path + " as audio: " + reason;
        return false;
    }
    // The libsndfile backend passes on whatever the file states, so zero channels or rate is
    // caught here; source_ stays set and the destructor closes it.
    if (channels_ < 1 || sampleRate_ < 1) {
        error = "cannot read " + path + " as audio: no channels or no sample rate";
        return false;
    }
    return true;
}

int64_t AudioReader::read(float* interleaved, int64_t frames) { return backend::readSource(source_, interleaved, frames); }

AudioWriter::~AudioWriter() { discard(); }

bool AudioWriter::open(const std::string& path, int sampleRate, int channels, std::string& error)
{
    path_ = path;
    tempPath_ = temporarySibling(path);
    std::string reason;
    sink_ = backend::openSink(tempPath_, sampleRate, channels, reason);
    if (!sink_) {
        error = "cannot write " + path + ": " + reason;
        discard();
        return false;
    }
    return true;
}

bool AudioWriter::write(const float* interleaved, int64_t frames, std::string& error)
{
    std::string reason;
    if (!backend::writeSink(sink_, interleaved, frames, reason)) {
        error = "cannot write " + path_ + ": " + reason;
        return false;
    }
    return true;
}

bool AudioWriter::commit(std::string& error)
{
    std::string reason;
    const bool complete = backend::closeSink(sink_, reason);
    // closeSink frees the sink whatever it returns, so the pointer is cleared before discard could
    // close it a second time.
    sink_ = nullptr;
    if (!complete || !replaceFile(tempPath_, path_, reason)) {
        error = "cannot write " + path_ + ": " + reason;
        discard();
        return false;
    }
    // Clearing the temporary path keeps the destructor's discard from touching that path after the
    // rename.
    tempPath_.clear();
    return true;
}

void AudioWriter::discard()
{
    if (sink_) {
        std::string ignored;
        backend::closeSink(sink_, ignored);
        sink_ = nullptr;
    }
    if (!tempPath_.empty()) {
        removeFile(tempPath_);
        tempPath_.clear();
    }
}

}  // namespace kestrune
