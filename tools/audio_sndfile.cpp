// AudioReader and AudioWriter through libsndfile: any format it reads.
#include <sndfile.h>

#include "audio_backend.h"

namespace kestrune::backend {

// Each handle carries only the libsndfile file; it is allocated on open and deleted by the
// matching close.
struct Source {
    SNDFILE* file;
};
struct Sink {
    SNDFILE* file;
};

Source* openSource(const std::string& path, int& channels, int& sampleRate, std::string& error)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        // sf_strerror with a null handle reports the error of the last failed sf_open.
        error = sf_strerror(nullptr);
        return nullptr;
    }
    channels = info.channels;
    sampleRate = info.samplerate;
    return new Source{file};
}

int64_t readSource(Source* source, float* interleaved, int64_t frames)
{
    return sf_readf_float(source->file, interleaved, frames);
}

void closeSource(Source* source)
{
    sf_close(source->file);
    delete source;
}

Sink* openSink(const std::string& path, int sampleRate, int channels, std::string& error)
{
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    // WAV container with 32-bit float samples, as openSink promises for either backend.
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        error = sf_strerror(nullptr);
        return nullptr;
    }
    return new Sink{file};
}

bool writeSink(Sink* sink, const float* interleaved, int64_t frames, std::string& error)
{
    // Any short write counts as failure; the frames already written stay in the file.
    if (sf_writef_float(sink->file, interleaved, frames) == frames)
        return true;
    error = sf_strerror(sink->file);
    return false;
}

bool closeSink(Sink* sink, std::string& error)
{
    // sf_close returns 0 on success; the handle is deleted either way, and a non-zero code is
    // turned into text by sf_error_number.
    const int closed = sf_close(sink->file);
    delete sink;
    if (closed == 0)
        return true;
    error = sf_error_number(closed);
    return false;
}

}  // namespace kestrune::backend
