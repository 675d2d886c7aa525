/*
 * Checks reading, writing and playback of 16-bit PCM WAV data against one hand-written 52-byte
 * file image. Parser cases are derived from that image by patching bytes or inserting a chunk, so
 * a row differs from a good file in one known place. The writer case produces a real file in two
 * steps and compares it with the same image, which ties the writer to the layout the parser
 * accepts. The playback cases skip files for the most part and feed sample lists straight to a
 * source that fills stereo frames.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "libinterface/VirtualAudioBackend.h"
#include "libinterface/WavFile.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// 48000 Hz stereo, two frames: (1, -1), (0x1234, -32768).
const Bytes kStereo48k = {
    'R',  'I',  'F',  'F',  0x2C, 0x00, 0x00, 0x00, 'W',  'A',  'V',  'E',   // size 44
    'f',  'm',  't',  ' ',  0x10, 0x00, 0x00, 0x00,                          // 16 bytes
    0x01, 0x00, 0x02, 0x00, 0x80, 0xBB, 0x00, 0x00, 0x00, 0xEE, 0x02, 0x00,  // PCM, 2, 48000, 192000
    0x04, 0x00, 0x10, 0x00,                                                  // 4 per frame, 16 bits
    'd',  'a',  't',  'a',  0x08, 0x00, 0x00, 0x00,                          // 8 bytes
    0x01, 0x00, 0xFF, 0xFF, 0x34, 0x12, 0x00, 0x80,
};

// Takes the image by value, so the shared constant stays intact and calls can be nested. It
// overwrites in place and never grows the data: `at` plus the patch length must stay within the
// image, and size fields change only if the patch covers them.
Bytes Patched(Bytes bytes, std::size_t at, std::initializer_list<std::uint8_t> with) {
    std::copy(with.begin(), with.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return bytes;
}

// The file with a chunk inserted before the format chunk.
Bytes WithChunkBeforeFormat(const Bytes& chunk) {
    // Offset 12 is the end of the RIFF header, where the first chunk starts. The RIFF size at
    // offset 4 stays 44 although the result is longer, so the row that must parse also requires
    // the parser to look past that stale size.
    Bytes bytes(kStereo48k.begin(), kStereo48k.begin() + 12);
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    bytes.insert(bytes.end(), kStereo48k.begin() + 12, kStereo48k.end());
    return bytes;
}

TEST(WavParse, KnownFiles) {
    const std::vector<std::int16_t> twoFrames = {1, -1, 0x1234, -32768};
    struct Row {
        const char* name;
        Bytes bytes;
        bool ok;
        int rate;
        int channels;
        std::vector<std::int16_t> samples;
    };
    // Offsets into the image: 16 format chunk size, 20 sample format, 22 channels, 24 rate, 34
    // bits per sample, 40 data size. In the mono row 0x3E80 is 16000 and the data size 5 covers 01
    // 00 FF FF 34, giving 1 and -1 with the odd byte dropped. The 9-byte data size is one more
    // than the 8 bytes present. For the huge chunk, payload offset 20 plus 0xFFFFFFFF would wrap
    // to 19 in 32 bits.
    const Row rows[] = {
        {"stereo 48 kHz", kStereo48k, true, 48000, 2, twoFrames},
        {"odd chunk before the format is skipped with its pad byte",
         WithChunkBeforeFormat({'L', 'I', 'S', 'T', 0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c', 0x00}), true,
         48000, 2, twoFrames},
        {"mono 16 kHz with a trailing odd byte",
         Patched(Patched(kStereo48k, 22, {0x01, 0x00, 0x80, 0x3E}), 40, {0x05}),
         true,
         16000,
         1,
         {1, -1}},
        {"not RIFF", Patched(kStereo48k, 0, {'R', 'I', 'F', 'X'}), false, 0, 0, {}},
        {"not WAVE", Patched(kStereo48k, 8, {'A', 'V', 'I', ' '}), false, 0, 0, {}},
        {"floating-point samples", Patched(kStereo48k, 20, {0x03}), false, 0, 0, {}},
        {"8-bit samples", Patched(kStereo48k, 34, {0x08}), false, 0, 0, {}},
        {"no channels", Patched(kStereo48k, 22, {0x00}), false, 0, 0, {}},
        {"nine channels", Patched(kStereo48k, 22, {0x09}), false, 0, 0, {}},
        {"rate 0", Patched(kStereo48k, 24, {0x00, 0x00}), false, 0, 0, {}},
        {"format chunk too short", Patched(kStereo48k, 16, {0x0E}), false, 0, 0, {}},
        {"data longer than the file", Patched(kStereo48k, 40, {0x09}), false, 0, 0, {}},
        {"header only", Bytes(kStereo48k.begin(), kStereo48k.begin() + 12), false, 0, 0, {}},
        {"truncated inside the format chunk",
         Bytes(kStereo48k.begin(), kStereo48k.begin() + 30),
         false,
         0,
         0,
         {}},
        {"huge chunk size",
         WithChunkBeforeFormat({'J', 'U', 'N', 'K', 0xFF, 0xFF, 0xFF, 0xFF}),
         false,
         0,
         0,
         {}},
    };
    for (const Row& row : rows) {
        const std::optional<WavAudio> audio = ParseWav(row.bytes);
        // Stops at the first row whose outcome differs. The rate, channel and sample columns of
        // refused rows are placeholders and are not compared.
        ASSERT_EQ(audio.has_value(), row.ok) << row.name;
        if (audio) {
            EXPECT_EQ(audio->sampleRate, row.rate) << row.name;
            EXPECT_EQ(audio->channels, row.channels) << row.name;
            EXPECT_EQ(audio->samples, row.samples) << row.name;
        }
    }
    // A data chunk ahead of any format chunk.
    Bytes dataFirst(kStereo48k.begin(), kStereo48k.begin() + 12);
    // Resuming at offset 36 leaves out the whole 24-byte format chunk, so the data header directly
    // follows WAVE and nothing has yet said how to read the samples.
    dataFirst.insert(dataFirst.end(), kStereo48k.begin() + 36, kStereo48k.end());
    EXPECT_FALSE(ParseWav(dataFirst).has_value());
}

TEST(WavWrite, WritesTheKnownHeaderAndKeepsItCurrent) {
    // The process id keeps test processes that run at the same time from writing the same file.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("wav-write-" + std::to_string(::getpid()) + ".wav"))
            .string();
    {
        // The inner scope destroys the writer before the file is read back, so the comparison sees
        // what is on disk after its destructor ran.
        std::unique_ptr<CWavWriter> writer = CWavWriter::Create(path, 48000, 2);
        ASSERT_NE(writer, nullptr);
        const std::int16_t first[] = {1, -1};
        const std::int16_t second[] = {0x1234, -32768};
        ASSERT_TRUE(writer->Write(first, 2));
        ASSERT_TRUE(writer->Flush());
        // Writing on after a flush means the sizes in the header must end up covering both writes:
        // 8 data bytes, not the 4 present at the flush. The count argument is in samples over all
        // channels, so two calls of 2 make 4.
        ASSERT_TRUE(writer->Write(second, 2));
        EXPECT_EQ(writer->SamplesWritten(), 4u);
    }
    std::ifstream file(path, std::ios::binary);
    const Bytes written{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::filesystem::remove(path);
    EXPECT_EQ(written, kStereo48k);
    EXPECT_EQ(CWavWriter::Create("/nonexistent-dir/x.wav", 48000, 2), nullptr);
    // The path was writable a moment ago, so the channel count of 0 is what causes the refusal.
    EXPECT_EQ(CWavWriter::Create(path, 48000, 0), nullptr);
}

TEST(VirtualSources, WavSourcePlaysMonoOnBothChannelsOnceOrLooped) {
    struct Row {
        const char* name;
        int channels;
        std::vector<std::int16_t> samples;
        bool loop;
        std::vector<std::int16_t> expected;  // 4 frames
    };
    // Four frames are requested each time, 8 output samples. Three stereo frames looped wrap at
    // the fourth, which repeats 1, 2. The empty looped row has no frame to wrap to and must yield
    // silence.
    const Row rows[] = {
        {"mono once", 1, {5, 6}, false, {5, 5, 6, 6, 0, 0, 0, 0}},
        {"mono looped", 1, {5, 6}, true, {5, 5, 6, 6, 5, 5, 6, 6}},
        {"stereo looped", 2, {1, 2, 3, 4, 5, 6}, true, {1, 2, 3, 4, 5, 6, 1, 2}},
        {"stereo once", 2, {1, 2, 3, 4}, false, {1, 2, 3, 4, 0, 0, 0, 0}},
        {"empty looped", 2, {}, true, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        std::unique_ptr<CWavSource> source =
            CWavSource::FromAudio({48000, row.channels, row.samples}, row.loop);
        ASSERT_NE(source, nullptr) << row.name;
        // Filled with -1 so that an expected 0 proves the source wrote silence past its end rather
        // than leaving the buffer alone.
        std::vector<std::int16_t> out(8, -1);
        source->Fill(out.data(), 4);
        EXPECT_EQ(out, row.expected) << row.name;
    }
    // Empty audio was accepted above, so the rate of 44100 and the count of three channels are
    // what these two calls are refused for.
    EXPECT_EQ(CWavSource::FromAudio({44100, 2, {}}, false), nullptr);
    EXPECT_EQ(CWavSource::FromAudio({48000, 3, {}}, false), nullptr);
    EXPECT_EQ(CWavSource::FromFile("/nonexistent-dir/x.wav", false), nullptr);
}

}  // namespace
