/*
 * Lends out reusable pictures so that a running stream need not allocate one for each frame.
 * prepare fills the free list ahead of time, acquire takes a picture from it or makes a new one,
 * and the deleter of the shared pointer handed out brings the picture back through giveBack. m_out
 * counts the pictures lent and m_free holds the idle ones, both under m_mutex.
 */
#include "video/PicturePool.h"

#include <algorithm>

namespace video {

std::shared_ptr<PicturePool> PicturePool::create(std::size_t capacity) {
    return std::shared_ptr<PicturePool>(new PicturePool(capacity));
}

std::size_t PicturePool::available() const {
    std::lock_guard lock(m_mutex);
    return m_capacity - m_out;
}

std::size_t PicturePool::made() const {
    std::lock_guard lock(m_mutex);
    return m_out + m_free.size();
}

namespace {

void fit(VideoImage& picture, std::uint32_t width, std::uint32_t height) {
    platform::Image& image = picture.image;
    image.width = width;
    image.height = height;
    image.layout = platform::PixelLayout::bgrx;
    // Same size as before: no allocation and no clearing, the converter writes every pixel.
    image.pixels.resize(image.stride() * height);
}

}  // namespace

void PicturePool::prepare(std::uint32_t width, std::uint32_t height, std::size_t byteBudget) {
    const std::size_t pictureBytes =
        std::size_t{width} * height * platform::bytesPerPixel(platform::PixelLayout::bgrx);
    // A picture of no bytes would divide by zero, so then only the capacity limits the count.
    // Otherwise the budget is rounded down: 100 bytes for pictures of 30 allow 3.
    const std::size_t withinBudget = pictureBytes == 0 ? m_capacity : byteBudget / pictureBytes;
    std::lock_guard lock(m_mutex);
    for (auto& picture : m_free) {
        fit(*picture, width, height);
    }
    // Lent pictures count towards the limit too. Idle ones beyond it are kept, since the loop only
    // adds.
    while (m_out + m_free.size() < std::min(m_capacity, withinBudget)) {
        auto picture = std::make_unique<VideoImage>();
        fit(*picture, width, height);
        m_free.push_back(std::move(picture));
    }
}

std::shared_ptr<VideoImage> PicturePool::acquire(std::uint32_t width, std::uint32_t height) {
    std::unique_ptr<VideoImage> picture;
    {
        std::lock_guard lock(m_mutex);
        if (m_out >= m_capacity) {
            m_refused.fetch_add(1, std::memory_order_relaxed);
            return nullptr;
        }
        // The place is taken under the lock, so the slower allocation and resizing below can run
        // outside it without exceeding the capacity.
        ++m_out;
        if (!m_free.empty()) {
            picture = std::move(m_free.back());
            m_free.pop_back();
        }
    }
    if (!picture) {
        picture = std::make_unique<VideoImage>();
    }
    fit(*picture, width, height);
    picture->type = 1;
    picture->timestamp = 0;
    picture->seq = 0;
    // The deleter holds the pool weakly: a picture may outlive the pool, and is then simply freed
    // instead of returned.
    std::weak_ptr<PicturePool> pool = weak_from_this();
    return std::shared_ptr<VideoImage>(picture.release(), [pool](VideoImage* returned) {
        std::unique_ptr<VideoImage> owned(returned);
        if (auto alive = pool.lock()) {
            alive->giveBack(std::move(owned));
        }
    });
}

void PicturePool::giveBack(std::unique_ptr<VideoImage> picture) {
    std::lock_guard lock(m_mutex);
    --m_out;
    m_free.push_back(std::move(picture));
}

}  // namespace video
