#pragma once
// What the virtual loudspeaker plays, on one time line in frames from the recording's start, written
// to a WAV file as it comes through a window of a few seconds: memory stays the same however long
// the recording runs.
//
// Periods land at their place on the time line (a voice session that ends and starts again leaves
// silence, no shift) within the window, which starts where the file's final part ends. The writer
// moves the window on: what lies before the point it is given goes to the file, silence where
// nothing played. The file ends with the last frame played, so silence after it is never written.
// A period that comes after the writer passed its place, or beyond the window (a writer held up for
// longer than the window), is dropped and counted.
//
// Threads: the render threads call add() (the mutex is held to copy one period); one writer thread
// calls flushUpTo() and then, once it stopped, finish(), after which add() does nothing.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace soundfiles {
class WavStream;
}

namespace app {

class RecordingFile {
public:
    struct Options {
        std::string path;
        int rate = 16000;
        // The longest the file may get; later frames are dropped (not counted).
        std::size_t limitFrames = 0;
        // Frames held between the file's final part and the writer; the memory the recording takes.
        std::size_t windowFrames = 0;
    };

    // None, with the reason, when the file cannot be made.
    struct Opened {
        std::unique_ptr<RecordingFile> file;
        std::string error;
    };
    [[nodiscard]] static Opened open(const Options& options);
    ~RecordingFile();
    RecordingFile(const RecordingFile&) = delete;
    RecordingFile& operator=(const RecordingFile&) = delete;

    // Render threads: mono frames played at `first` on the time line.
    void add(std::span<const std::int16_t> mono, std::size_t first);
    // Writer: everything before `point` is final; it goes to the file as far as something played.
    // False once the file failed to take what it was given.
    bool flushUpTo(std::size_t point);
    // Writer, after its last flushUpTo: the file up to the last frame played, its header complete;
    // false when any write failed. Later periods are ignored.
    bool finish();

    // Frames in the file so far (the writer's).
    [[nodiscard]] std::size_t framesWritten() const { return m_fileEnd; }
    [[nodiscard]] std::size_t framesDropped() const;

private:
    RecordingFile(const Options& options, std::unique_ptr<soundfiles::WavStream> wav);
    // Writer: the silence pending before `upTo`, then the window's frames up to it.
    bool writeUpTo(std::size_t upTo);

    const std::size_t m_limit;
    const std::size_t m_window;
    std::unique_ptr<soundfiles::WavStream> m_wav;
    bool m_ok = true;
    // The writer's: frames in the file; positions from there to m_base are silence not yet written.
    std::size_t m_fileEnd = 0;
    std::vector<std::int16_t> m_copy;  // the writer's copy of the window's final part

    mutable std::mutex m_mutex;
    std::vector<std::int16_t> m_ring;  // guarded by m_mutex: the window, position p at p % m_window
    std::size_t m_base = 0;            // guarded by m_mutex: the window's first position
    std::size_t m_played = 0;          // guarded by m_mutex: the end of the last period played
    std::size_t m_dropped = 0;         // guarded by m_mutex
    bool m_finished = false;           // guarded by m_mutex
};

}  // namespace app
