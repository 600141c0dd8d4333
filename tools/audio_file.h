// WAV files in and out. Output goes to a hidden temporary file in the
// target's folder and is renamed into place only when complete, so a failed
// run never leaves a half-written file behind.
#pragma once

#include <cstdint>
#include <string>

namespace kestrune {

namespace backend {
struct Source;
struct Sink;
}  // namespace backend

class AudioReader {
public:
    AudioReader() = default;
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    bool open(const std::string& path, std::string& error);
    int channels() const { return channels_; }
    int sampleRate() const { return sampleRate_; }
    // Reads up to frames interleaved frames as floats; returns how many were read.
    int64_t read(float* interleaved, int64_t frames);

private:
    backend::Source* source_ = nullptr;
    int channels_ = 0;
    int sampleRate_ = 0;
};

class AudioWriter {
public:
    AudioWriter() = default;
    ~AudioWriter();  // removes the temporary file unless committed
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    // A 32-bit float WAV file that will become path on commit.
    bool open(const std::string& path, int sampleRate, int channels, std::string& error);
    bool write(const float* interleaved, int64_t frames, std::string& error);
    bool commit(std::string& error);

private:
    void discard();

    backend::Sink* sink_ = nullptr;
    std::string path_;
    std::string tempPath_;
};

}  // namespace kestrune
