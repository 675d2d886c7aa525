/*
 * Reads and writes 16-bit PCM WAV data. Reading loads the whole file and walks its chunks until
 * the first data chunk, refusing anything malformed on the way. Writing starts with a header for
 * zero samples, appends samples behind it and rewrites the header at each Flush, so the sizes in
 * the file are right only after a Flush or the writer's destruction. Numbers are put together byte
 * by byte, which makes the result independent of the machine's byte order.
 */
#include "libinterface/WavFile.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

constexpr std::size_t kRiffHeader = 12;
constexpr std::size_t kChunkHeader = 8;
constexpr std::size_t kPcmFormatSize = 16;
constexpr std::uint16_t kFormatPcm = 1;
constexpr int kMaxChannels = 8;
// The size fields are 32 bits; a longer recording is cut off there.
constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;

std::uint16_t ReadU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t ReadU32(const std::uint8_t* p) {
    // Each byte is widened before its shift, because a top byte of 128 or more shifted by 24 would
    // not fit a signed int.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void PutU16(std::uint8_t* p, std::uint32_t value) {
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}

void PutU32(std::uint8_t* p, std::uint32_t value) {
    // The low half goes first: 0x12345678 is stored as 78 56 34 12.
    PutU16(p, value);
    PutU16(p + 2, value >> 16);
}

}  // namespace

std::optional<WavAudio> ParseWav(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kRiffHeader || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        return std::nullopt;
    }
    WavAudio audio;
    bool haveFormat = false;
    std::size_t pos = kRiffHeader;
    // The subtraction cannot wrap, because pos starts within the data and is checked against its
    // size after each step.
    while (bytes.size() - pos >= kChunkHeader) {
        const std::uint8_t* chunk = bytes.data() + pos;
        const std::uint32_t size = ReadU32(chunk + 4);
        const std::size_t left = bytes.size() - pos - kChunkHeader;
        // A chunk that claims more bytes than remain is refused, which keeps the reads from its
        // body in bounds.
        if (size > left) {
            return std::nullopt;
        }
        const std::uint8_t* body = chunk + kChunkHeader;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < kPcmFormatSize || ReadU16(body) != kFormatPcm || ReadU16(body + 14) != 16) {
                return std::nullopt;
            }
            audio.channels = ReadU16(body + 2);
            const std::uint32_t rate = ReadU32(body + 4);
            // The rate is limited to what fits the int it is stored in.
            if (audio.channels < 1 || audio.channels > kMaxChannels || rate == 0 || rate > 0x7FFFFFFF) {
                return std::nullopt;
            }
            audio.sampleRate = static_cast<int>(rate);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // Without the format the channel count is unknown, so the data cannot be split into
            // frames.
            if (!haveFormat) {
                return std::nullopt;
            }
            const std::size_t frameBytes = static_cast<std::size_t>(audio.channels) * 2;
            // Only whole frames count: 10 bytes of stereo give 2 frames, or 4 samples, and the
            // last 2 bytes are dropped. A data chunk of size 0 gives valid audio with no samples.
            const std::size_t count = size / frameBytes * audio.channels;
            audio.samples.resize(count);
            for (std::size_t i = 0; i < count; ++i) {
                audio.samples[i] = static_cast<std::int16_t>(ReadU16(body + 2 * i));
            }
            return audio;
        }
        // Chunks are padded to an even length.
        pos += kChunkHeader + size + (size & 1u);
        if (pos > bytes.size()) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<WavAudio> ReadWavFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                          std::istreambuf_iterator<char>()};
    if (file.bad()) {
        return std::nullopt;
    }
    return ParseWav(bytes);
}

std::unique_ptr<CWavWriter> CWavWriter::Create(const std::string& path, int sampleRate, int channels) {
    if (sampleRate <= 0 || channels < 1 || channels > kMaxChannels) {
        return nullptr;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return nullptr;
    }
    // The writer owns the file from here, so the failure path below needs no close of its own.
    std::unique_ptr<CWavWriter> writer(new CWavWriter(file, sampleRate, channels));
    if (!writer->WriteHeader()) {
        return nullptr;
    }
    return writer;
}

CWavWriter::CWavWriter(std::FILE* file, int sampleRate, int channels)
    : m_file(file), m_sampleRate(sampleRate), m_channels(channels) {}

CWavWriter::~CWavWriter() {
    // The result is lost here, so a caller who must know whether the file is complete calls Flush
    // first.
    Flush();
}

bool CWavWriter::WriteHeader() {
    // m_samples counts the samples of all channels: 480 stereo frames are 960 samples and 1920
    // bytes, which makes the RIFF size 1956.
    const std::uint64_t dataBytes = std::min<std::uint64_t>(m_samples * 2, kMaxDataBytes);
    std::uint8_t header[44] = {};
    std::memcpy(header, "RIFF", 4);
    PutU32(header + 4, static_cast<std::uint32_t>(36 + dataBytes));
    std::memcpy(header + 8, "WAVE", 4);
    std::memcpy(header + 12, "fmt ", 4);
    PutU32(header + 16, kPcmFormatSize);
    PutU16(header + 20, kFormatPcm);
    PutU16(header + 22, static_cast<std::uint32_t>(m_channels));
    PutU32(header + 24, static_cast<std::uint32_t>(m_sampleRate));
    // Bytes per second, 192000 for 48000 Hz stereo; the next field is the bytes per frame, 4 for
    // stereo.
    PutU32(header + 28, static_cast<std::uint32_t>(m_sampleRate * m_channels * 2));
    PutU16(header + 32, static_cast<std::uint32_t>(m_channels * 2));
    PutU16(header + 34, 16);
    std::memcpy(header + 36, "data", 4);
    PutU32(header + 40, static_cast<std::uint32_t>(dataBytes));
    return std::fseek(m_file.get(), 0, SEEK_SET) == 0 &&
           std::fwrite(header, sizeof header, 1, m_file.get()) == 1;
}

bool CWavWriter::Write(const std::int16_t* samples, std::size_t count) {
    // WriteHeader leaves the position just behind the header, so without this seek the samples
    // after a Flush would overwrite the first ones.
    if (std::fseek(m_file.get(), 0, SEEK_END) != 0) {
        return false;
    }
    std::uint8_t bytes[512];
    constexpr std::size_t kChunk = sizeof bytes / 2;
    for (std::size_t done = 0; done < count;) {
        // 600 samples go out as 256, 256 and 88.
        const std::size_t n = std::min(kChunk, count - done);
        for (std::size_t i = 0; i < n; ++i) {
            PutU16(bytes + 2 * i, static_cast<std::uint16_t>(samples[done + i]));
        }
        if (std::fwrite(bytes, 2, n, m_file.get()) != n) {
            return false;
        }
        done += n;
        // Counted only after a complete write, so the header never claims samples from a piece
        // that failed.
        m_samples += n;
    }
    return true;
}

bool CWavWriter::Flush() {
    const bool ok = WriteHeader();
    // The buffer is flushed even when the header could not be written, and success needs both.
    // More samples can be written afterwards.
    return std::fflush(m_file.get()) == 0 && ok;
}
