/*
 * Checks a bounded pool of pictures: what a taker gets, what happens when all are held, and how
 * pictures find their way back. Letting go of the last shared pointer to a picture is the whole
 * return path; there is no call for it, so the tests use scopes and reset() to give pictures back.
 * The counters made, available and refused show whether a picture was reused, created or denied.
 */
#include "video/PicturePool.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace video {
namespace {

TEST(PicturePool, APictureLetGoIsHandedOutAgainWithItsPixelsUncleared) {
    auto pool = PicturePool::create(1);
    const std::uint8_t* pixels = nullptr;
    {
        auto picture = pool->acquire(640, 480);
        ASSERT_NE(picture, nullptr);
        ASSERT_EQ(picture->image.layout, platform::PixelLayout::bgrx);
        ASSERT_EQ(picture->image.pixels.size(), 640u * 480u * 4u);
        picture->image.pixels[7] = 0xAB;
        picture->seq = 9;
        pixels = picture->image.pixels.data();
        EXPECT_EQ(pool->available(), 0u);
    }
    EXPECT_EQ(pool->available(), 1u);
    auto again = pool->acquire(640, 480);
    ASSERT_NE(again, nullptr);
    // The same address shows that the buffer itself was reused. Since old pixels remain, whoever
    // fills the picture must write all of them; only the sequence number starts again at 0.
    EXPECT_EQ(again->image.pixels.data(), pixels);
    EXPECT_EQ(again->image.pixels[7], 0xAB);
    EXPECT_EQ(again->seq, 0u);
}

TEST(PicturePool, WhenEveryPictureIsHeldNoneIsHandedOutAndTheRefusalIsCounted) {
    auto pool = PicturePool::create(2);
    auto first = pool->acquire(320, 240);
    auto second = pool->acquire(320, 240);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(pool->acquire(320, 240), nullptr);
    // The size makes no difference: the limit is on the number of pictures held.
    EXPECT_EQ(pool->acquire(16, 16), nullptr);
    EXPECT_EQ(pool->refused(), 2u);
    first.reset();
    EXPECT_NE(pool->acquire(320, 240), nullptr);
    EXPECT_EQ(pool->refused(), 2u);
}

TEST(PicturePool, AReusedPictureTakesTheNewSize) {
    auto pool = PicturePool::create(1);
    (void)pool->acquire(640, 480);
    auto small = pool->acquire(320, 240);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->image.width, 320u);
    EXPECT_EQ(small->image.height, 240u);
    EXPECT_EQ(small->image.pixels.size(), small->image.stride() * 240u);
}

// The view may hold its picture after the decoder and its pool have gone.
TEST(PicturePool, PrepareMakesTheRestOfThePoolAtTheSizeAndLeavesHeldPicturesAlone) {
    auto pool = PicturePool::create(3);
    // Leaves one picture held at 16x16 and one free at 8x8, so prepare meets a held, a free and an
    // unmade one.
    auto held = pool->acquire(16, 16);
    { auto returned = pool->acquire(8, 8); }
    ASSERT_EQ(pool->made(), 2u);

    pool->prepare(320, 240, std::size_t{1} << 30);
    EXPECT_EQ(pool->made(), 3u);
    EXPECT_EQ(held->image.width, 16u);
    std::vector<std::shared_ptr<VideoImage>> taken;
    for (int i = 0; i < 2; ++i) {
        taken.push_back(pool->acquire(320, 240));
        ASSERT_NE(taken.back(), nullptr);
        EXPECT_EQ(pool->made(), 3u) << "taken from those made ahead";
    }
    held.reset();
    // The picture that was held through prepare still has its 16x16 buffer and is brought to the
    // new size only now.
    EXPECT_EQ(pool->acquire(320, 240)->image.pixels.size(), 320u * 240u * 4u);
    EXPECT_EQ(pool->made(), 3u);
}

TEST(PicturePool, PrepareMakesNoMoreThanTheByteBudgetAllowsAndTheRestOnDemand) {
    auto pool = PicturePool::create(6);
    const std::size_t picture = 100 * 100 * 4;
    // A picture takes 40000 bytes and the budget is 100000, so two fit and the half left over
    // makes none. The budget binds prepare only: acquire still goes up to six.
    pool->prepare(100, 100, 2 * picture + picture / 2);
    EXPECT_EQ(pool->made(), 2u);
    std::vector<std::shared_ptr<VideoImage>> taken;
    for (int i = 0; i < 6; ++i) {
        taken.push_back(pool->acquire(100, 100));
        ASSERT_NE(taken.back(), nullptr);
    }
    EXPECT_EQ(pool->made(), 6u);
    EXPECT_EQ(pool->acquire(100, 100), nullptr);
}

TEST(PicturePool, APictureMayOutliveItsPool) {
    auto pool = PicturePool::create(1);
    auto picture = pool->acquire(8, 8);
    pool.reset();
    ASSERT_NE(picture, nullptr);
    picture->image.pixels[0] = 1;
    // The return must cope with a pool that is already gone.
    picture.reset();
}

// Pictures come back from the view's thread while the decoder takes new ones.
TEST(PicturePool, PicturesGivenBackOnAnotherThreadAreReused) {
    auto pool = PicturePool::create(4);
    std::vector<std::shared_ptr<VideoImage>> handedOver;
    std::mutex mutex;
    std::thread view([&] {
        for (int i = 0; i < 2000; ++i) {
            std::lock_guard lock(mutex);
            handedOver.clear();
        }
    });
    int got = 0;
    for (int i = 0; i < 2000; ++i) {
        if (auto picture = pool->acquire(4, 4)) {
            ++got;
            std::lock_guard lock(mutex);
            handedOver.push_back(std::move(picture));
        }
    }
    view.join();
    handedOver.clear();
    EXPECT_EQ(pool->available(), 4u);
    // How often the pool runs dry depends on the timing, but each of the 2000 calls either got a
    // picture or was counted as refused.
    EXPECT_EQ(static_cast<std::uint64_t>(got) + pool->refused(), 2000u);
}

}  // namespace
}  // namespace video
