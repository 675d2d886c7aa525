/*
 * Keeps a sliding window of sound in a ring shared between the threads that play it and the one
 * that writes it. Adding copies the part of a period that falls inside the window. The writer
 * lifts finished frames into its own copy under the mutex, moves the window on, and writes to the
 * file with the mutex released, so slow disk work doesn't hold up playing.
 */
#include "RecordingFile.h"

#include <algorithm>
#include <array>

#include "SoundFiles.h"

namespace app {

RecordingFile::Opened RecordingFile::open(const Options& options) {
    // Slots are positions modulo the window, so a zero window would divide by zero.
    if (options.windowFrames == 0) {
        return {nullptr, "a recording needs a window"};
    }
    auto wav = soundfiles::WavStream::Create(options.path, 1, options.rate);
    if (!wav) {
        return {nullptr, "cannot write " + options.path};
    }
    return {std::unique_ptr<RecordingFile>(new RecordingFile(options, std::move(wav))), {}};
}

RecordingFile::RecordingFile(const Options& options, std::unique_ptr<soundfiles::WavStream> wav)
    : m_limit(options.limitFrames),
      m_window(options.windowFrames),
      m_wav(std::move(wav)),
      m_copy(options.windowFrames),
      m_ring(options.windowFrames, 0) {}

// Defaulted here because destroying m_wav needs the complete WavStream, which the header only
// declares.
RecordingFile::~RecordingFile() = default;

void RecordingFile::add(std::span<const std::int16_t> mono, std::size_t first) {
    std::lock_guard lock(m_mutex);
    if (m_finished || first >= m_limit) {
        return;
    }
    const std::size_t end = std::min(first + mono.size(), m_limit);
    // Raised before the window check, so a period dropped for lying beyond the window still
    // lengthens the file, with silence in its place.
    m_played = std::max(m_played, end);
    const std::size_t from = std::max(first, m_base);
    const std::size_t to = std::min(end, m_base + m_window);
    if (from >= to) {
        m_dropped += end - first;
        return;
    }
    // With the window at 200 to 300, a period from 150 to 350 keeps 200 to 300 and counts 50 + 50
    // frames dropped.
    m_dropped += (from - first) + (end - to);
    for (std::size_t p = from; p < to;) {
        // Up to the ring's end, then on from its start.
        const std::size_t slot = p % m_window;
        const std::size_t run = std::min(to - p, m_window - slot);
        std::copy_n(mono.begin() + static_cast<std::ptrdiff_t>(p - first), run,
                    m_ring.begin() + static_cast<std::ptrdiff_t>(slot));
        p += run;
    }
}

bool RecordingFile::flushUpTo(std::size_t point) {
    return writeUpTo(std::min(point, m_limit));
}

bool RecordingFile::finish() {
    std::size_t played = 0;
    {
        // Closing to new periods and reading the end under one lock fixes the final length. The
        // lock must go before writeUpTo, which takes the same non-recursive mutex.
        std::lock_guard lock(m_mutex);
        m_finished = true;
        played = m_played;
    }
    writeUpTo(played);
    m_ok = m_wav->Flush() && m_ok;
    return m_ok;
}

std::size_t RecordingFile::framesDropped() const {
    std::lock_guard lock(m_mutex);
    return m_dropped;
}

bool RecordingFile::writeUpTo(std::size_t upTo) {
    static constexpr std::array<std::int16_t, 2048> kSilence{};
    bool wrote = false;
    for (;;) {
        std::size_t silenceTo = 0;
        std::size_t frames = 0;
        {
            std::lock_guard lock(m_mutex);
            if (m_base >= upTo) {
                break;
            }
            // At most one window per turn, as m_copy holds no more; the loop covers the rest.
            const std::size_t chunkEnd = std::min(upTo, m_base + m_window);
            const std::size_t dataEnd = std::min(chunkEnd, m_played);
            silenceTo = m_base;
            // Taken out of the ring and the slots cleared for the window's next turn round.
            for (std::size_t p = m_base; p < chunkEnd;) {
                const std::size_t slot = p % m_window;
                const std::size_t run = std::min(chunkEnd - p, m_window - slot);
                const auto at = m_ring.begin() + static_cast<std::ptrdiff_t>(slot);
                if (p < dataEnd) {
                    const std::size_t taken = std::min(run, dataEnd - p);
                    std::copy_n(at, taken, m_copy.begin() + static_cast<std::ptrdiff_t>(p - m_base));
                }
                std::fill_n(at, run, std::int16_t{0});
                p += run;
            }
            frames = dataEnd > m_base ? dataEnd - m_base : 0;
            m_base = chunkEnd;
        }
        if (frames == 0) {
            // Silence after the last frame played stays unwritten until something plays after it.
            continue;
        }
        // If the file ends at 120 and this chunk starts at 140, 20 frames of silence go first.
        while (m_ok && m_fileEnd < silenceTo) {
            const std::size_t run = std::min(silenceTo - m_fileEnd, kSilence.size());
            m_ok = m_wav->Write(std::span(kSilence.data(), run));
            m_fileEnd += run;
        }
        m_ok = m_ok && m_wav->Write(std::span(m_copy.data(), frames));
        m_fileEnd = silenceTo + frames;
        wrote = true;
    }
    if (wrote) {
        // The file is whole on disk after each turn of the writer.
        m_ok = m_wav->Flush() && m_ok;
    }
    return m_ok;
}

}  // namespace app
