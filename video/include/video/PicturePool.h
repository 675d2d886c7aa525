#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "video/AvcVideoDecoder.h"

namespace video {

// A fixed number of pictures that the decoder converts into and the view lets go of once it has
// drawn them: a picture handed out comes back to the pool when its last holder drops it, so that a
// long play reuses the same pixels instead of making a zero-filled picture per frame. When every
// picture is still held, the pool hands out none and counts the refusal: the frame is not shown,
// and memory stays bounded however far behind the display falls. Any thread may take and give back
// pictures; a picture may outlive its pool.
class PicturePool : public std::enable_shared_from_this<PicturePool> {
public:
    [[nodiscard]] static std::shared_ptr<PicturePool> create(std::size_t capacity);

    // A picture of the size in PixelLayout::bgrx, its pixels as the last frame left them; none when all are
    // held.
    [[nodiscard]] std::shared_ptr<VideoImage> acquire(std::uint32_t width, std::uint32_t height);
    // Makes pictures not yet made, up to the pool's size or until the pictures in being would take
    // more than byteBudget, and brings the free ones to the size, their pixels written, so that a
    // play of pictures of that size takes its memory at its start and none while it lasts (made on
    // demand, a picture arrived whenever the display first fell one further behind). The budget
    // keeps large pictures from taking the whole pool's memory at once: beyond it pictures are
    // still made when needed. Pictures handed out keep their size; acquire fits them when they are
    // taken again.
    void prepare(std::uint32_t width, std::uint32_t height, std::size_t byteBudget);

    [[nodiscard]] std::size_t capacity() const { return m_capacity; }
    // Pictures neither handed out nor yet made.
    [[nodiscard]] std::size_t available() const;
    // Pictures made so far and not destroyed: handed out or free.
    [[nodiscard]] std::size_t made() const;
    // Requests refused because every picture was held.
    [[nodiscard]] std::uint64_t refused() const { return m_refused.load(std::memory_order_relaxed); }

private:
    explicit PicturePool(std::size_t capacity) : m_capacity(capacity) {}
    void giveBack(std::unique_ptr<VideoImage> picture);

    const std::size_t m_capacity;
    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<VideoImage>> m_free;  // guarded by m_mutex
    std::size_t m_out = 0;                            // guarded by m_mutex
    std::atomic<std::uint64_t> m_refused{0};
};

}  // namespace video
