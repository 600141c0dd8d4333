// The file format library behind AudioReader and AudioWriter: libsndfile
// where it is available, else the host's own WAV code.
#pragma once

#include <cstdint>
#include <string>

namespace kestrune::backend {

struct Source;
struct Sink;

// Errors are the reason only; the caller names the file.
Source* openSource(const std::string& path, int& channels, int& sampleRate, std::string& error);
int64_t readSource(Source* source, float* interleaved, int64_t frames);
void closeSource(Source* source);

// A 32-bit float WAV file.
Sink* openSink(const std::string& path, int sampleRate, int channels, std::string& error);
bool writeSink(Sink* sink, const float* interleaved, int64_t frames, std::string& error);
// Finishes the file and frees the sink; false when the file is incomplete.
bool closeSink(Sink* sink, std::string& error);

}  // namespace kestrune::backend
