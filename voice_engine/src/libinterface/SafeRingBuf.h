// The locked byte FIFO between the real-time audio thread and the engine threads.
//
// Every transfer is all or nothing and happens under the ring's own mutex, so a reader never sees
// half a frame and a writer never leaves one. The mutex is the only lock an audio callback takes;
// it is held only for at most two memory copies. Any thread may call any operation.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

class CSafeRingBuf {
public:
    CSafeRingBuf() = default;
    CSafeRingBuf(const CSafeRingBuf&) = delete;
    CSafeRingBuf& operator=(const CSafeRingBuf&) = delete;

    // Allocates capacity bytes (0 leaves the ring without storage); positions and the full flag 0.
    // 0, or -1 when memory is short (the ring then holds nothing).
    [[nodiscard]] int Create(std::uint32_t capacity);

    // Appends length bytes when 0 < length <= free space and data is given; returns length.
    // Otherwise writes nothing and returns 0.
    [[nodiscard]] std::uint32_t Write(const void* data, std::uint32_t length);

    // Takes length bytes when at least that many are held: copies them to buffer (a null buffer only
    // drops them), sets *got (when given) to length and returns 1. Otherwise returns 0 and leaves
    // the ring and *got untouched.
    [[nodiscard]] int Read(void* buffer, std::uint32_t length, std::uint32_t* got);

    // Moves the held bytes to the front of new storage of capacity bytes. Nothing when capacity is
    // 0 or does not exceed the bytes held. 0, or -1 when memory is short (the ring is unchanged).
    [[nodiscard]] int Resize(std::uint32_t capacity);

    // Empties the ring.
    void Reset();

    [[nodiscard]] std::uint32_t GetFree() const;
    [[nodiscard]] std::uint32_t GetUsed() const;
    [[nodiscard]] std::uint32_t GetSize() const;

private:
    std::uint32_t FreeLocked() const;

    mutable std::mutex m_mutex;  // guards every field below
    std::unique_ptr<std::uint8_t[]> m_storage;
    std::uint32_t m_size = 0;
    std::uint32_t m_read = 0;
    std::uint32_t m_write = 0;
    bool m_full = false;  // read == write means full rather than empty
};
