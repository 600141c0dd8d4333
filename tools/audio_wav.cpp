// AudioReader and AudioWriter without a format library: RIFF WAV files with
// 8-, 16-, 24- or 32-bit integer or 32- or 64-bit float samples.
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio_backend.h"

namespace kestrune::backend {

namespace {

// WAVE format tags from the fmt chunk; an extensible header carries the real tag in its sub-format
// field at byte 24 of the chunk.
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;

// Little-endian reads; the top byte is widened to uint32_t before the shift by 24, so the shift
// never works on a signed int.
uint32_t le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Little-endian writes, byte by byte, so the output is the same on any host byte order.
void put32(std::FILE* file, uint32_t v)
{
    const unsigned char bytes[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                    static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    std::fwrite(bytes, 1, 4, file);
}
void put16(std::FILE* file, uint16_t v)
{
    const unsigned char bytes[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    std::fwrite(bytes, 1, 2, file);
}

}  // namespace

// framesLeft counts whole frames still unread in the data chunk; raw is the byte buffer for one
// block, resized and reused on every read.
struct Source {
    std::FILE* file = nullptr;
    uint16_t format = 0;
    int channels = 0;
    int bytesPerSample = 0;
    int64_t framesLeft = 0;
    std::vector<unsigned char> raw;
};

// dataBytes counts the sample bytes written so far and is used on close to patch the RIFF, fact
// and data sizes; failed marks a short write so close reports the file incomplete.
struct Sink {
    std::FILE* file = nullptr;
    int channels = 0;
    uint32_t dataBytes = 0;
    bool failed = false;
};

Source* openSource(const std::string& path, int& channels, int& sampleRate, std::string& error)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = "cannot open";
        return nullptr;
    }
    Source* source = new Source;
    source->file = file;
    // refuse stores the reason and frees the source together with its file, so each early exit
    // below leaves nothing open.
    const auto refuse = [&](const char* why) {
        error = why;
        closeSource(source);
        return nullptr;
    };
    unsigned char header[12];
    if (std::fread(header, 1, 12, file) != 12 || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 8, "WAVE", 4) != 0)
        return refuse("not a RIFF WAV file");

    bool haveFormat = false;
    unsigned bits = 0;
    uint32_t dataBytes = 0;
    // Walks the chunks in order until the data chunk; the file position is then at its first
    // sample byte, where readSource starts.
    for (;;) {
        unsigned char chunk[8];
        if (std::fread(chunk, 1, 8, file) != 8)
            return refuse("no audio data");
        const uint32_t size = le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            unsigned char fmt[40] = {};
            // At most 40 bytes of the format are kept, enough to reach the extensible sub-format;
            // the rest of a longer chunk is skipped, and a chunk under 16 bytes lacks the basic
            // fields.
            if (size < 16 || std::fread(fmt, 1, size < sizeof fmt ? size : sizeof fmt, file) == 0)
                return refuse("broken format chunk");
            if (size > sizeof fmt && std::fseek(file, static_cast<long>(size - sizeof fmt), SEEK_CUR) != 0)
                return refuse("broken format chunk");
            source->format = le16(fmt);
            if (source->format == kFormatExtensible && size >= 26)
                source->format = le16(fmt + 24);
            channels = le16(fmt + 2);
            sampleRate = static_cast<int>(le32(fmt + 4));
            bits = le16(fmt + 14);
            haveFormat = true;
            // Chunks are padded to an even size, so an odd-sized format chunk is followed by one
            // pad byte to skip.
            if (size & 1)
                std::fseek(file, 1, SEEK_CUR);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat)
                return refuse("audio data before the format");
            dataBytes = size;
            break;
        } else if (std::fseek(file, static_cast<long>(size + (size & 1)), SEEK_CUR) != 0) {
            return refuse("broken chunk");
        }
    }
    // Only these combinations are decoded; an extensible file is judged by its sub-format tag.
    const bool integer = source->format == kFormatPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool floating = source->format == kFormatFloat && (bits == 32 || bits == 64);
    if (!integer && !floating)
        return refuse("unsupported sample encoding (integer 8 to 32 bits or float 32 or 64 bits only)");
    if (channels < 1)
        return refuse("no channels");
    source->channels = channels;
    source->bytesPerSample = static_cast<int>(bits / 8);
    // Trailing bytes that make no whole frame are dropped: 1000 bytes of 16-bit stereo give 1000 /
    // (2 * 2) = 250 frames.
    source->framesLeft = dataBytes / (static_cast<uint32_t>(source->bytesPerSample) * static_cast<uint32_t>(channels));
    return source;
}

int64_t readSource(Source* source, float* interleaved, int64_t frames)
{
    // Reads never go past the data chunk, so chunks after it are not taken as audio.
    if (frames > source->framesLeft)
        frames = source->framesLeft;
    const size_t frameBytes = static_cast<size_t>(source->bytesPerSample * source->channels);
    source->raw.resize(static_cast<size_t>(frames) * frameBytes);
    // fread counts whole frames, so a partial last frame at the end of the file is not returned.
    const size_t got = std::fread(source->raw.data(), frameBytes, static_cast<size_t>(frames), source->file);
    source->framesLeft -= static_cast<int64_t>(got);
    const unsigned char* p = source->raw.data();
    const size_t samples = got * static_cast<size_t>(source->channels);
    for (size_t i = 0; i < samples; ++i, p += source->bytesPerSample) {
        float value = 0.0f;
        if (source->format == kFormatFloat && source->bytesPerSample == 4) {
            std::memcpy(&value, p, 4);
        } else if (source->format == kFormatFloat) {
            double wide;
            std::memcpy(&wide, p, 8);
            value = static_cast<float>(wide);
        } else if (source->bytesPerSample == 1) {
            // 8-bit WAV samples are unsigned with 128 as silence: 0 gives -1 and 255 gives
            // 127/128.
            value = (static_cast<int>(p[0]) - 128) / 128.0f;
        } else if (source->bytesPerSample == 2) {
            value = static_cast<int16_t>(le16(p)) / 32768.0f;
        } else if (source->bytesPerSample == 3) {
            // The three bytes go into the top of a 32-bit word, so the sign comes from the third
            // byte; it is then scaled like a 32-bit sample, e.g. 0x7FFFFF becomes 0x7FFFFF00, just
            // under 1.
            const int32_t v = static_cast<int32_t>((uint32_t(p[0]) << 8) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 24));
            value = static_cast<float>(v / 2147483648.0);
        } else {
            // 32-bit integers: -2147483648 maps to -1; the division is done in double before the
            // conversion to float.
            value = static_cast<float>(static_cast<int32_t>(le32(p)) / 2147483648.0);
        }
        interleaved[i] = value;
    }
    return static_cast<int64_t>(got);
}

void closeSource(Source* source)
{
    if (source->file)
        std::fclose(source->file);
    delete source;
}

Sink* openSink(const std::string& path, int sampleRate, int channels, std::string& error)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = "cannot create the file";
        return nullptr;
    }
    Sink* sink = new Sink;
    sink->file = file;
    sink->channels = channels;
    // RIFF header, format (float, 18 bytes), fact and data; sizes patched on close.
    std::fwrite("RIFF", 1, 4, file);
    put32(file, 0);
    std::fwrite("WAVEfmt ", 1, 8, file);
    // An 18-byte format chunk: the 16 basic bytes plus a zero extension size, which a non-PCM
    // format carries.
    put32(file, 18);
    put16(file, kFormatFloat);
    put16(file, static_cast<uint16_t>(channels));
    put32(file, static_cast<uint32_t>(sampleRate));
    // Byte rate and block align for 4-byte samples: 48000 Hz stereo gives 384000 bytes a second
    // and 8 bytes a frame.
    put32(file, static_cast<uint32_t>(sampleRate) * 4u * static_cast<uint32_t>(channels));
    put16(file, static_cast<uint16_t>(4 * channels));
    put16(file, 32);
    put16(file, 0);
    // The fact chunk holds the frame count, written as 0 now and patched on close.
    std::fwrite("fact", 1, 4, file);
    put32(file, 4);
    put32(file, 0);
    std::fwrite("data", 1, 4, file);
    put32(file, 0);
    return sink;
}

bool writeSink(Sink* sink, const float* interleaved, int64_t frames, std::string& error)
{
    const size_t samples = static_cast<size_t>(frames) * static_cast<size_t>(sink->channels);
    std::vector<unsigned char> bytes(samples * 4);
    for (size_t i = 0; i < samples; ++i) {
        uint32_t bits;
        // Copying the float's bits keeps them exact, and writing them lowest byte first gives
        // little-endian samples on any host.
        std::memcpy(&bits, &interleaved[i], 4);
        for (int b = 0; b < 4; ++b)
            bytes[4 * i + static_cast<size_t>(b)] = static_cast<unsigned char>(bits >> (8 * b));
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), sink->file) != bytes.size()) {
        sink->failed = true;
        error = "disk full or not writable";
        return false;
    }
    sink->dataBytes += static_cast<uint32_t>(bytes.size());
    return true;
}

bool closeSink(Sink* sink, std::string& error)
{
    std::FILE* file = sink->file;
    // The frame count comes from the byte count, at 4 bytes per sample per channel.
    const uint32_t frames = sink->dataBytes / (4u * static_cast<uint32_t>(sink->channels));
    bool complete = !sink->failed;
    complete = complete && std::fseek(file, 4, SEEK_SET) == 0;
    if (complete)
        put32(file, 4 + (8 + 18) + (8 + 4) + 8 + sink->dataBytes);
    // Offset 46 is the fact chunk's value: 12 bytes of RIFF header, 8 + 18 of format, then 8 of
    // fact header.
    complete = complete && std::fseek(file, 12 + 8 + 18 + 8, SEEK_SET) == 0;
    if (complete)
        put32(file, frames);
    // Offset 54 is the data chunk's size field, past the 4-byte fact value and the 4-byte data
    // tag.
    complete = complete && std::fseek(file, 12 + 8 + 18 + 8 + 4 + 4, SEEK_SET) == 0;
    if (complete)
        put32(file, sink->dataBytes);
    // fclose runs even after a failed seek, so the file is closed in every case, and a failed
    // final flush also marks it incomplete.
    complete = (std::fclose(file) == 0) && complete;
    delete sink;
    if (!complete)
        error = "could not finish the file";
    return complete;
}

}  // namespace kestrune::backend
