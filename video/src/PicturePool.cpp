#include "video/PicturePool.h"

namespace video {

std::shared_ptr<PicturePool> PicturePool::create(std::size_t capacity) {
    return std::shared_ptr<PicturePool>(new PicturePool(capacity));
}

std::size_t PicturePool::available() const {
    std::lock_guard lock(m_mutex);
    return m_capacity - m_out;
}

std::shared_ptr<VideoImage> PicturePool::acquire(std::uint32_t width, std::uint32_t height) {
    std::unique_ptr<VideoImage> picture;
    {
        std::lock_guard lock(m_mutex);
        if (m_out >= m_capacity) {
            m_refused.fetch_add(1, std::memory_order_relaxed);
            return nullptr;
        }
        ++m_out;
        if (!m_free.empty()) {
            picture = std::move(m_free.back());
            m_free.pop_back();
        }
    }
    if (!picture) {
        picture = std::make_unique<VideoImage>();
    }
    platform::Image& image = picture->image;
    image.width = width;
    image.height = height;
    image.bytesPerPixel = 3;
    // Same size as before: no allocation and no clearing, the converter writes every pixel.
    image.pixels.resize(image.stride() * height);
    picture->type = 1;
    picture->timestamp = 0;
    picture->seq = 0;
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
