// The image caches against the local server suite's content role: the heads of a demo room and a
// demo user come from loopback and decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <memory>
#include <sstream>
#include <string>

#include "core/Utilities.h"
#include "kit/AsyncImageLoader.h"
#include "kit/ImageCaches.h"
#include "kit/PngCodec.h"
#include "platform/ManualLoop.h"
#include "platform/Net.h"
#include "servers/Suite.h"
#include "testsupport/TempDir.h"

namespace uitest::images {
namespace {

// Starts a server suite with only the content role on loopback and points the image hosts at its
// port. Three pictures are then requested through the caches, all reporting to one receiver that
// notes each result under its tag. Running the manual loop carries the requests through until
// three results are in. The test then checks the width of each picture and that two of the files
// can be loaded from the cache folder.
TEST(ImageSuite, DemoRoomAndUserHeadsDownloadAndDecode) {
    const auto loaded = servers::loadWorld(VR_SERVERS_DEMO_JSON);
    ASSERT_TRUE(loaded.world) << loaded.error;
    testsupport::TempDir dir;
    std::ostringstream logText;
    servers::SuiteLog log(logText);
    std::string error;
    auto suite = servers::Suite::start(*loaded.world, {{"content"}, dir.path() / "run"}, log, error);
    ASSERT_TRUE(suite) << error;

    platform::ManualLoop loop;
    platform::StaticResolver resolver;
    platform::HttpClient http(resolver);
    kit::PngImageCodec codec;
    kit::AsyncImageLoader loader(loop, http, codec);
    core::UrlHosts hosts;
    // The port is read from the running suite, so the hosts can only be filled in once the start
    // has succeeded.
    hosts.imageHost = "127.0.0.1:" + std::to_string(suite->publishedPort("content"));
    hosts.secondImageHost = hosts.imageHost;
    const kit::ImageCacheSetup setup{&loader, dir.path() / "caches", kit::ImageUrls(core::UrlConfig(hosts))};

    std::vector<std::pair<std::string, kit::PictureHandle>> got;
    const auto receiver = kit::ImageInterest::make(
        [&](const kit::PictureHandle& picture, const std::any& tag) {
            // The cast throws for any other type, so each request must pass its tag as a
            // std::string and not as a bare literal.
            got.emplace_back(std::any_cast<std::string>(tag), picture);
        },
        [&](std::int32_t code, const std::any& tag) {
            ADD_FAILURE() << std::any_cast<std::string>(tag) << " failed with " << code;
            // A failure counts as a result too. The null picture lets the wait below reach three
            // and stops the test at the picture check.
            got.emplace_back(std::any_cast<std::string>(tag), nullptr);
        });
    kit::UserHeadCacheManager heads(setup);
    kit::ImageUtil::loadRoomHeadImage(setup, 30001, 90, 1, receiver, std::string("room"));
    kit::ImageUtil::loadRecommendLogo(setup, 30001, 1, receiver, std::string("logo"));
    heads.loadImage("10001", 80, 0, true, receiver, std::string("user"));
    ASSERT_TRUE(loop.runUntil([&] { return got.size() == 3; }));

    // The user head goes straight to the queue; the others only once their files are found missing.
    std::sort(got.begin(), got.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // In tag order, to match the sort. 90 and 80 are the sizes passed in the requests.
    const std::pair<const char*, int> expected[] = {{"logo", 120}, {"room", 90}, {"user", 80}};
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].first, expected[i].first);
        ASSERT_TRUE(got[i].second) << got[i].first;
        EXPECT_EQ(got[i].second->width(), expected[i].second) << got[i].first;
    }
    // The file name joins the request's arguments: 30001, 90 and 1 give 30001_90_1.
    EXPECT_TRUE(loader.genImage(dir.path() / "caches" / "pic" / "30001_90_1"));
    EXPECT_TRUE(loader.genImage(heads.cachePath() / "10001_80"));
}

}  // namespace
}  // namespace uitest::images
