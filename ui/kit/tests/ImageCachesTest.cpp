// The image download queue and the file caches on a manual loop, against a loopback HTTP server
// that counts the requests per path, in a temporary caches folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Utilities.h"
#include "kit/AsyncImageLoader.h"
#include "kit/ImageCaches.h"
#include "kit/PngCodec.h"
#include "peers/HttpPeer.h"
#include "platform/Files.h"
#include "platform/HomeFiles.h"
#include "platform/ManualLoop.h"
#include "platform/Net.h"
#include "platform/Plist.h"
#include "platform/Png.h"
#include "testsupport/StorePlaces.h"
#include "testsupport/TempDir.h"

namespace uitest::images {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// A square picture of one flat shade. The side is what tells pictures apart in these tests: 10 for
// one put on disk beforehand, 24 for one that came from the server.
Bytes pngOf(std::uint32_t side) {
    auto image = platform::Image::rgb(side, side);
    std::fill(image.pixels.begin(), image.pixels.end(), std::uint8_t{0x5a});
    return platform::writePng(image).value();
}

peers::HttpReply pictureReply(std::uint32_t side) {
    peers::HttpReply reply;
    reply.headers.emplace_back("Content-Type", "image/png");
    // The body is a single piece, which answerHeld relies on when it splits the picture in two.
    reply.pieces.push_back(pngOf(side));
    return reply;
}

// No picture gives 0, so a test can compare sides without a null check first.
int sideOf(const kit::PictureHandle& picture) {
    return picture ? picture->width() : 0;
}

// Every call a receiver gets, in order.
class Recorder final : public kit::AsyncImageCallback {
public:
    struct Call {
        std::string what;  // "loaded", "cached" or "fail"
        int tag = 0;
        std::int32_t code = 0;
        kit::PictureHandle image;
    };
    std::vector<Call> calls;
    // Called after the call is recorded, so a test may look at the recorder or queue more work
    // from inside it.
    std::function<void(const Call&)> then;

    void onImageLoaded(const kit::PictureHandle& image, const std::any& tag) override {
        // The cast throws unless the tag was handed over as exactly an int, so requests made with
        // this receiver must pass int tags.
        record({"loaded", std::any_cast<int>(tag), 0, image});
    }
    void onCachedImage(const kit::PictureHandle& image, const std::any& tag) override {
        record({"cached", std::any_cast<int>(tag), 0, image});
    }
    void onFail(std::int32_t code, const std::any& tag) override {
        record({"fail", std::any_cast<int>(tag), code, {}});
    }

    [[nodiscard]] std::vector<int> tags() const {
        std::vector<int> out;
        for (const auto& call : calls) {
            out.push_back(call.tag);
        }
        return out;
    }
    // "cached 3" for a picture the cache had, "loaded 3" for a download, "fail 3".
    [[nodiscard]] std::vector<std::string> heard() const {
        std::vector<std::string> out;
        for (const auto& call : calls) {
            out.push_back(call.what + " " + std::to_string(call.tag));
        }
        return out;
    }

private:
    void record(Call call) {
        calls.push_back(call);
        if (then) {
            // The reference points into the vector and holds only until the next call is recorded.
            then(calls.back());
        }
    }
};

// The tag of the last download that settle() queues. It must differ from the tags the tests use,
// of which the highest is 45.
constexpr int kSentinel = 99;

// A loader on a manual loop, a server that answers every path with a 24-pixel PNG unless a reply
// is set for it, and a caches folder.
struct Rig {
    // Downloads at once: the shared loader's few, or one, for a test of the queue's own order.
    explicit Rig(std::int32_t downloads = kit::ImageLoaderSettings{}.threadLimit) {
        kit::ImageLoaderSettings settings;
        settings.threadLimit = downloads;
        loader = std::make_unique<kit::AsyncImageLoader>(loop, http, codec, settings);
    }
    testsupport::TempDir dir;
    platform::ManualLoop loop;
    platform::StaticResolver resolver;
    platform::HttpClient http{resolver};
    kit::PngImageCodec codec;
    std::mutex mutex;
    std::map<std::string, peers::HttpReply> replies;  // guarded by mutex
    // Declared after the mutex and the replies, because its handler uses both and members are
    // destroyed in reverse order: the server is gone before they are. The target is matched
    // exactly as sent, percent signs included.
    std::unique_ptr<peers::HttpPeer> peer =
        std::make_unique<peers::HttpPeer>([this](const peers::HttpRequestRecord& request) {
            std::lock_guard lock(mutex);
            const auto found = replies.find(request.target);
            return found != replies.end() ? found->second : pictureReply(24);
        });
    // Declared after the loop, the client and the codec it is built on, so that it is destroyed
    // before them. Tests that swap in another codec declare it before the rig for the same reason.
    std::unique_ptr<kit::AsyncImageLoader> loader;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();

    // Replaces the reply set earlier for the path. It must be in place before the request arrives,
    // or the default picture is sent.
    void answer(const std::string& path, peers::HttpReply reply) {
        std::lock_guard lock(mutex);
        replies[path] = std::move(reply);
    }
    [[nodiscard]] std::string url(const std::string& path) const { return peer->url(path); }
    [[nodiscard]] fs::path file(const std::string& name) const { return dir.path() / name; }
    // Points both image hosts at the local server. The result carries the loader's raw pointer, so
    // it has to be made again once the loader is replaced.
    [[nodiscard]] kit::ImageCacheSetup setup() const {
        const std::string host = "127.0.0.1:" + std::to_string(peer->port());
        core::UrlHosts hosts;
        hosts.imageHost = host;
        hosts.secondImageHost = host;
        return {loader.get(), dir.path(), kit::ImageUrls(core::UrlConfig(hosts))};
    }
    // A download into the file "f<tag>", queued at once.
    void queue(const std::string& path, int tag) {
        // The false skips the look at the stored file. Since the file's name comes from the tag,
        // two calls with different tags ask for different files even for the same path.
        loader->loadImageByURL(url(path), file("f" + std::to_string(tag)), false, tag, recorder);
    }
    // The file "f<tag>" when it holds a picture, else its download.
    void ask(const std::string& path, int tag) {
        loader->loadImageByURL(url(path), file("f" + std::to_string(tag)), tag, recorder);
    }
    // Runs the loop until every file asked for is read and answered or queued for download.
    void readsDone() {
        ASSERT_TRUE(loop.runUntil([&] { return loader->readingCount() == 0; }));
        loop.runUntilIdle();
    }
    // Queues a last download and runs the loop until its answer: whatever was queued before has
    // then ended, called back or not.
    void settle() {
        // Reads come first: a request whose file turns out to be missing joins the download queue
        // only after its read, and would otherwise land behind the last download.
        readsDone();
        // The search below starts here, so that the answer to an earlier settle() is not taken for
        // this one's.
        const auto before = recorder->calls.size();
        // Never answered from the file an earlier settle left.
        loader->loadImageByURL(url("/end"), file("end"), false, kSentinel, recorder);
        ASSERT_TRUE(loop.runUntil([&] {
            return std::any_of(recorder->calls.begin() + static_cast<std::ptrdiff_t>(before),
                               recorder->calls.end(), [](const auto& call) { return call.tag == kSentinel; });
        }));
    }
    // The paths in the order the server lists its requests, which with one download at a time is
    // the order of the queue.
    [[nodiscard]] std::vector<std::string> targets() const {
        std::vector<std::string> out;
        for (const auto& request : peer->requests()) {
            out.push_back(request.target);
        }
        return out;
    }
    [[nodiscard]] std::size_t count(const std::string& path) const {
        const auto all = targets();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), path));
    }
};

// The overload with an error code gives false where the other would throw, for instance when a
// folder on the way cannot be read.
bool fileExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// The folders are made first because a new caches folder has neither "pic" nor "UserHead" in it.
// ASSERT needs a function that returns void, which is why this one gives no result.
void writeBytes(const fs::path& path, const Bytes& bytes) {
    ASSERT_TRUE(platform::makeFolders(path.parent_path()).ok());
    ASSERT_TRUE(platform::writeFileAtomically(path, bytes).ok());
}

// A missing file and one that is no PNG both give 0.
int sideOfFile(const fs::path& path) {
    const auto image = platform::readPngFile(path);
    return image.ok() ? static_cast<int>(image.value().width) : 0;
}

// One queue scenario. The expected tags and paths include the sentinel and "/end", because
// settle() runs after the action.
struct QueueRow {
    const char* name;
    std::function<void(Rig&)> act;
    std::vector<int> calledTags;
    std::vector<std::string> requested;
};

// Both ends are included: from 1 to 45 gives 45 paths, "/t1" to "/t45". A start above the end
// gives none.
std::vector<std::string> numberedPaths(int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i) {
        out.push_back("/t" + std::to_string(i));
    }
    return out;
}

std::vector<int> numbers(int from, int to) {
    std::vector<int> out;
    for (int i = from; i <= to; ++i) {
        out.push_back(i);
    }
    return out;
}

// T is deduced from both arguments, so a string literal does not fit a list of strings and has to
// be wrapped in std::string by the caller.
template <class T>
std::vector<T> plus(std::vector<T> list, T last) {
    list.push_back(std::move(last));
    return list;
}

// The server sends the first 8 bytes of the path's picture and holds the rest until released, so
// that its download is still running at the next step however quickly the machine answers.
void answerHeld(Rig& rig, const std::string& path) {
    auto held = pictureReply(24);
    // The picture is doubled and then trimmed: the first copy keeps its first 8 bytes and the
    // second loses them, so the two pieces joined are the original PNG again.
    held.pieces.push_back(held.pieces[0]);
    held.pieces[0].resize(8);
    held.pieces[1].erase(held.pieces[1].begin(), held.pieces[1].begin() + 8);
    held.gated = true;
    rig.answer(path, held);
}

// Each row acts on a new rig, then settle() adds the last download, and the row is judged by who
// was called and what the server was asked, both in order.
TEST(ImageQueue, OrderDuplicatesLimitAndClear) {
    const QueueRow rows[] = {
        {"downloads in the order queued",
         [](Rig& rig) {
             rig.queue("/a", 1);
             rig.queue("/b", 2);
             rig.queue("/c", 3);
         },
         {1, 2, 3, kSentinel},
         {"/a", "/b", "/c", "/end"}},
        {"a duplicate of a waiting URL is dropped with its receiver",
         [](Rig& rig) {
             rig.queue("/a", 1);
             rig.queue("/b", 2);
             // The loop has not run yet, so "/a" is still waiting. The match is by URL: this
             // request names another file, "f3", and is dropped all the same, so tag 3 is never
             // heard.
             rig.queue("/a", 3);
         },
         {1, 2, kSentinel},
         {"/a", "/b", "/end"}},
        {"a picture asked again into its file while it downloads is fetched once, told to each asker",
         [](Rig& rig) {
             answerHeld(rig, "/a");
             rig.queue("/a", 1);
             // The first run of the loop sends the request, the wait sees it reach the server, and
             // the second run takes in what has arrived. The count of one running download then
             // proves that the picture is under way and held.
             rig.loop.runUntilIdle();
             ASSERT_TRUE(rig.peer->waitForRequests(1));
             rig.loop.runUntilIdle();
             ASSERT_EQ(rig.loader->runningCount(), 1);
             // Spelled out because queue() would derive the file "f2" from tag 2, and joining a
             // running download takes the same file as well as the same URL.
             rig.loader->loadImageByURL(rig.url("/a"), rig.file("f1"), false, 2, rig.recorder);
             // The first asker again: told once.
             rig.queue("/a", 1);
             // Both requests joined the running download instead of waiting for one of their own.
             EXPECT_EQ(rig.loader->waitingCount(), 0u);
             rig.peer->releasePiece();
         },
         {1, 2, kSentinel},
         {"/a", "/end"}},
        {"a picture asked into another file while it downloads is fetched for it after",
         [](Rig& rig) {
             answerHeld(rig, "/a");
             rig.queue("/a", 1);
             rig.loop.runUntilIdle();
             ASSERT_TRUE(rig.peer->waitForRequests(1));
             rig.loop.runUntilIdle();
             ASSERT_EQ(rig.loader->runningCount(), 1);
             // The file is "f2" here, so this request cannot share the running download into "f1"
             // and waits for its own.
             rig.queue("/a", 2);
             // The held rest of each of the two answers.
             rig.peer->releasePiece();
             // Given ahead of time: with one download at a time the second request goes out only
             // after the first has ended.
             rig.peer->releasePiece();
         },
         {1, 2, kSentinel},
         {"/a", "/a", "/end"}},
        {"a 46th waiting task drops the oldest silently and is queued last",
         [](Rig& rig) {
             // Runs from 0 to 45, which is 46 tasks for 45 places. "/t0" falls out, and the tags
             // and paths 1 to 45 remain.
             for (int i = 0; i <= 45; ++i) {
                 rig.queue("/t" + std::to_string(i), i);
             }
             ASSERT_EQ(rig.loader->waitingCount(), 45u);
         },
         plus(numbers(1, 45), kSentinel), plus(numberedPaths(1, 45), std::string("/end"))},
        {"an empty URL or path queues nothing",
         [](Rig& rig) {
             // Three ways of asking for nothing: no URL, no file for a good URL, and no file for a
             // plain read. None of them is queued, read or called back.
             rig.loader->loadImageByURL("", rig.file("x"), 1, rig.recorder);
             rig.loader->loadImageByURL(rig.url("/a"), fs::path(), 2, rig.recorder);
             rig.loader->loadFile(fs::path(), 3, rig.recorder);
             EXPECT_EQ(rig.loader->waitingCount(), 0u);
             EXPECT_EQ(rig.loader->readingCount(), 0u);
         },
         {kSentinel},
         {"/end"}},
        {"clear drops the waiting tasks without a callback",
         [](Rig& rig) {
             answerHeld(rig, "/a");
             rig.queue("/a", 1);
             rig.queue("/b", 2);
             rig.queue("/c", 3);
             rig.loop.runUntilIdle();
             ASSERT_TRUE(rig.peer->waitForRequests(1));
             rig.loop.runUntilIdle();
             ASSERT_EQ(rig.loader->runningCount(), 1);
             // With a limit of one, "/a" is running and the other two wait. Clearing takes away
             // the waiting ones, and the running download still ends with its callback.
             rig.loader->clear();
             rig.peer->releasePiece();
         },
         {1, kSentinel},
         {"/a", "/end"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // One download at a time, so that the order shows.
        Rig rig(1);
        row.act(rig);
        rig.settle();
        EXPECT_EQ(rig.recorder->tags(), row.calledTags);
        EXPECT_EQ(rig.targets(), row.requested);
    }
}

// Downloads of different pictures run side by side, a few at once: a host that never finishes one
// picture (one that trickles it for a minute) holds none of the others, and the same picture is
// never fetched twice at once.
TEST(ImageQueue, DifferentPicturesDownloadSideBySideAFewAtOnce) {
    Rig rig;
    peers::HttpReply hang;
    // This reply never ends, so each download that gets it keeps its place for the rest of the
    // test.
    hang.hang = true;
    for (const char* held : {"/h1", "/h2", "/h3", "/h4"}) {
        rig.answer(held, hang);
    }
    rig.queue("/h1", 1);
    rig.queue("/b", 2);
    rig.queue("/c", 3);
    // Two answers arrive although "/h1" was queued first and is still running.
    ASSERT_TRUE(rig.loop.runUntil([&] { return rig.recorder->calls.size() == 2; }))
        << "held behind a picture that never comes";
    EXPECT_EQ(rig.recorder->heard(), (std::vector<std::string>{"loaded 2", "loaded 3"}));

    // Three more endless downloads join "/h1" and fill the four places, so "/d" has to wait. The
    // second request for "/h1" names the same file "f1" and joins the running one.
    rig.queue("/h2", 4);
    rig.queue("/h3", 5);
    rig.queue("/h4", 6);
    rig.queue("/d", 7);
    rig.loader->loadImageByURL(rig.url("/h1"), rig.file("f1"), false, 8, rig.recorder);
    rig.loop.runUntilIdle();
    // The six are "/h1", "/b", "/c" and then "/h2", "/h3" and "/h4".
    ASSERT_TRUE(rig.peer->waitForRequests(6));
    rig.loop.runUntilIdle();
    EXPECT_EQ(rig.loader->runningCount(), 4) << "a few at once";
    EXPECT_EQ(rig.loader->waitingCount(), 1u) << "the picture under way is not queued again";
    EXPECT_EQ(rig.count("/h1"), 1u) << "the same picture twice at once";
    EXPECT_EQ(rig.count("/d"), 0u);
}

// Whoever asks for a picture while it downloads into the same file hears what the one download
// brings: the picture, or a failure for a 200 without one.
TEST(ImageQueue, EveryAskerOfAPictureUnderWayHearsTheOneDownload) {
    struct Row {
        const char* name;
        bool junk;
        std::vector<std::string> heard;
    };
    const Row rows[] = {
        {"a picture", false, {"loaded 1", "loaded 2", "loaded 99"}},
        {"a 200 without a picture", true, {"fail 1", "fail 2", "loaded 99"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        if (row.junk) {
            peers::HttpReply junk;
            // Split in two and gated, so that the download is still running when the second
            // request joins it, just as with the held picture.
            junk.pieces = {Bytes{'n', 'o', 't'}, Bytes{' ', 'a', ' ', 'p', 'n', 'g'}};
            junk.gated = true;
            rig.answer("/a", junk);
        } else {
            answerHeld(rig, "/a");
        }
        rig.queue("/a", 1);
        rig.loop.runUntilIdle();
        ASSERT_TRUE(rig.peer->waitForRequests(1));
        rig.loop.runUntilIdle();
        ASSERT_EQ(rig.loader->runningCount(), 1);
        rig.loader->loadImageByURL(rig.url("/a"), rig.file("f1"), false, 2, rig.recorder);
        rig.peer->releasePiece();
        rig.settle();
        EXPECT_EQ(rig.recorder->heard(), row.heard);
        // One request served both, whether it brought a picture or not.
        EXPECT_EQ(rig.count("/a"), 1u);
    }
}

TEST(ImageQueue, AReceiverQueuesAgainFromItsCallback) {
    Rig rig;
    // A value no count can have, so a callback that never ran is told apart from one that saw 0.
    std::int32_t runningInside = -1;
    rig.recorder->then = [&](const Recorder::Call& call) {
        // Acts on the first answer alone. Without the check, the answer to "/b" would queue "/b"
        // again.
        if (call.tag == 1) {
            runningInside = rig.loader->runningCount();
            rig.queue("/b", 2);
        }
    };
    rig.queue("/a", 1);
    ASSERT_TRUE(rig.loop.runUntil([&] { return rig.recorder->calls.size() == 2; }));
    // The finished download has already left the running count when its receiver is called, so the
    // place is free for what the receiver queues.
    EXPECT_EQ(runningInside, 0);
    EXPECT_EQ(rig.recorder->tags(), (std::vector<int>{1, 2}));
}

TEST(ImageQueue, AReceiverThatIsGoneIsNeverCalled) {
    Rig rig;
    auto screen = std::make_shared<Recorder>();
    rig.loader->loadImageByURL(rig.url("/a"), rig.file("a"), 1, screen);
    rig.loader->loadImageByURL(rig.url("/b"), rig.file("b"), 2, screen);
    // Neither file exists, so by the end of the reads both requests have turned into downloads,
    // and the receiver goes only after that.
    rig.readsDone();
    rig.loop.runUntilIdle();
    const std::weak_ptr<Recorder> watch = screen;
    // The last strong pointer goes here. That the weak one has expired at the end shows that the
    // loader did not keep the receiver alive.
    screen.reset();
    rig.settle();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(rig.recorder->tags(), (std::vector<int>{kSentinel}));
    // The download itself still lands in its file for the next visit.
    EXPECT_EQ(sideOfFile(rig.file("a")), 24);
}

TEST(ImageQueue, ALoaderGoneWithADownloadRunningCallsNobody) {
    Rig rig;
    auto held = pictureReply(24);
    // The first piece is a whole PNG, and these 16 bytes behind it are held back to keep the
    // download running.
    held.pieces.push_back(Bytes(16, 0));
    held.gated = true;
    rig.answer("/a", held);
    rig.queue("/a", 1);
    rig.loop.runUntilIdle();
    ASSERT_TRUE(rig.peer->waitForRequests(1));
    // The loader goes with its request already at the server and the answer unfinished.
    rig.loader.reset();
    rig.peer->releasePiece();
    // A fresh loader on the same loop and client: once its download is in, the old one's answer
    // would have come before it.
    rig.loader = std::make_unique<kit::AsyncImageLoader>(rig.loop, rig.http, rig.codec);
    rig.settle();
    EXPECT_EQ(rig.recorder->tags(), (std::vector<int>{kSentinel}));
}

// The PNG codec, noting the threads it decodes on; a held one waits in decode until released (or
// for ten seconds, so that a loader decoding on its owner's thread fails the test, not hangs it).
class WatchingCodec final : public kit::ImageCodec {
public:
    kit::PictureHandle decode(std::span<const std::uint8_t> bytes) const override {
        {
            std::unique_lock lock(m_mutex);
            // The thread is noted before the wait, so waitUntilDecoding() can see a decode that is
            // being held.
            m_threads.push_back(std::this_thread::get_id());
            m_changed.notify_all();
            // Waiting gives up the mutex, so release() and threads() can get in meanwhile. When
            // nothing is held the predicate is true at once and there is no delay.
            m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return !m_held; });
        }
        // Outside the block above, so the mutex is not held while the picture is decoded.
        return m_png.decode(bytes);
    }
    // Must be called before the decode begins, because one that has passed its wait is no longer
    // stopped.
    void hold() {
        std::lock_guard lock(m_mutex);
        m_held = true;
    }
    void release() {
        std::lock_guard lock(m_mutex);
        m_held = false;
        m_changed.notify_all();
    }
    // Waits for a decode to begin on whichever thread; false after ten seconds.
    bool waitUntilDecoding() const {
        std::unique_lock lock(m_mutex);
        // The list is never emptied, so after the first decode this answers true at once. It is of
        // use only for waiting for the first.
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return !m_threads.empty(); });
    }
    [[nodiscard]] std::vector<std::thread::id> threads() const {
        std::lock_guard lock(m_mutex);
        return m_threads;
    }

private:
    kit::PngImageCodec m_png;
    mutable std::mutex m_mutex;
    // The codec's decode is const, so what it notes and waits on has to be mutable.
    mutable std::condition_variable m_changed;
    mutable std::vector<std::thread::id> m_threads;  // guarded by m_mutex
    bool m_held = false;                             // guarded by m_mutex
};

TEST(ImageQueue, DecodesOffTheOwnersThreadAndAnswersOnTheOwnersLoop) {
    // Declared before the rig, so that it outlives the loader that decodes with it.
    WatchingCodec codec;
    Rig rig;
    rig.loader = std::make_unique<kit::AsyncImageLoader>(rig.loop, rig.http, codec);
    bool onLoop = false;
    // Notes whether the callback runs on the loop's own thread, which is the thread of the test.
    rig.recorder->then = [&](const Recorder::Call&) { onLoop = rig.loop.isCurrent(); };
    rig.queue("/a", 1);
    ASSERT_TRUE(rig.loop.runUntil([&] { return !rig.recorder->calls.empty(); }));
    EXPECT_TRUE(onLoop);
    EXPECT_EQ(sideOf(rig.recorder->calls[0].image), 24);
    // The file is in place by the time the receiver hears of it.
    EXPECT_EQ(sideOfFile(rig.file("f1")), 24);
    const auto threads = codec.threads();
    // One download means one decode, so a second entry would mean that the picture was decoded
    // twice.
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(threads[0], std::this_thread::get_id());
}

TEST(ImageQueue, ALoaderGoneWhileItsDownloadDecodesCallsNobody) {
    WatchingCodec codec;
    Rig rig;
    rig.loader = std::make_unique<kit::AsyncImageLoader>(rig.loop, rig.http, codec);
    // Held before anything is queued, or the decode could be over before the test looks.
    codec.hold();
    rig.queue("/a", 1);
    // The download is in once nothing runs or waits; its decode follows.
    ASSERT_TRUE(rig.loop.runUntil(
        [&] { return rig.loader->runningCount() == 0 && rig.loader->waitingCount() == 0; }));
    ASSERT_TRUE(codec.waitUntilDecoding());
    // The loader goes while the decode waits; it is let go once the loader's end has begun.
    std::promise<void> destroying;
    // Another thread lets the decode go, since this one is about to be inside the loader's
    // destructor, where it could not release anything if the destructor waits for the decode.
    std::thread releaser([&codec, begun = destroying.get_future()] {
        begun.wait();
        codec.release();
    });
    // Signalled just before the loader is destroyed, not from within, so the release falls close
    // to the start of the destruction and not at a fixed point in it.
    destroying.set_value();
    rig.loader.reset();
    // Joined before the codec can go out of scope. Destroying a thread that is still joinable
    // would end the program.
    releaser.join();
    rig.loader = std::make_unique<kit::AsyncImageLoader>(rig.loop, rig.http, rig.codec);
    rig.settle();
    EXPECT_EQ(rig.recorder->tags(), (std::vector<int>{kSentinel}));
}

// Every form of asking for a picture the cache holds: the file is read and decoded on the loader's
// worker, never on the asker's thread, and the picture comes back through the callback on the
// asker's loop, marked as the cache's.
TEST(ImageCacheHits, ReadOffTheAskersThreadAndArriveThroughTheCallback) {
    struct Row {
        const char* name;
        // The file that holds the 10-pixel picture.
        std::function<fs::path(Rig&, kit::UserHeadCacheManager&)> file;
        std::function<void(Rig&, kit::UserHeadCacheManager&)> ask;
    };
    // Several rows read the same head file, so its place is written once.
    const auto headFile = [](Rig& rig, kit::UserHeadCacheManager&) {
        return kit::ImageUtil::userHeadFolder(rig.dir.path()) / "u1";
    };
    const Row rows[] = {
        {"the loader's first form", [](Rig& rig, auto&) { return rig.file("f1"); },
         [](Rig& rig, auto&) { rig.ask("/a", 1); }},
        {"a room head",
         [](Rig& rig, auto&) { return kit::ImageUtil::roomHeadPath(rig.dir.path(), 1000, 90, 5); },
         [](Rig& rig, auto&) {
             kit::ImageUtil::loadRoomHeadImage(rig.setup(), 1000, 90, 5, rig.recorder, 1);
         }},
        {"a recommendation logo",
         [](Rig& rig, auto&) { return kit::ImageUtil::recommendLogoPath(rig.dir.path(), 1000, 7); },
         [](Rig& rig, auto&) { kit::ImageUtil::loadRecommendLogo(rig.setup(), 1000, 7, rig.recorder, 1); }},
        {"a user head", headFile,
         [](Rig& rig, auto&) { kit::ImageUtil::loadUserHeadImage(rig.setup(), "u1", 0, rig.recorder, 1); }},
        {"the old user head while it downloads again", headFile,
         [](Rig& rig, auto&) {
             kit::ImageUtil::loadUserHeadImageFromNetwork(rig.setup(), "u1", 0, rig.recorder, 1);
         }},
        {"a user head whose stored stamp is current", headFile,
         [](Rig& rig, kit::UserHeadCacheManager& cache) {
             // The value comes first and the key second: stamp "5" for the head "u1". The request
             // below asks for stamp 5, which the stored one satisfies.
             cache.addValue("5", "u1");
             cache.loadImage("u1", 5, false, rig.recorder, 1);
         }},
        {"a sized user head whose stored stamp is current",
         [](Rig&, kit::UserHeadCacheManager& cache) { return cache.getImageLocalUrl("u1_80"); },
         [](Rig& rig, kit::UserHeadCacheManager& cache) {
             // The stamp is kept under the plain "u1", while the picture lies in the file of
             // "u1_80".
             cache.addValue("5", "u1");
             cache.loadImage("u1", 80, 5, false, rig.recorder, 1);
         }},
        {"the old user head of a newer stamp, needLocalFile set", headFile,
         [](Rig& rig, kit::UserHeadCacheManager& cache) {
             cache.addValue("5", "u1");
             // Stamp 6 is newer than the stored 5, so the head is downloaded again. The true asks
             // for the old file to be shown meanwhile, and that is the first call checked below.
             cache.loadImage("u1", 6, true, rig.recorder, 1);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WatchingCodec codec;
        Rig rig;
        rig.loader = std::make_unique<kit::AsyncImageLoader>(rig.loop, rig.http, codec);
        // Made after the new loader, because setup() copies the loader's pointer.
        kit::UserHeadCacheManager cache(rig.setup());
        writeBytes(row.file(rig, cache), pngOf(10));
        bool onLoop = false;
        rig.recorder->then = [&](const Recorder::Call&) { onLoop = rig.loop.isCurrent(); };

        row.ask(rig, cache);
        // No answer may come from inside the request itself, even though the file is there.
        EXPECT_TRUE(rig.recorder->calls.empty());
        ASSERT_TRUE(rig.loop.runUntil([&] { return !rig.recorder->calls.empty(); }));
        EXPECT_EQ(rig.recorder->calls[0].what, "cached");
        EXPECT_EQ(rig.recorder->calls[0].tag, 1);
        EXPECT_EQ(sideOf(rig.recorder->calls[0].image), 10);
        EXPECT_TRUE(onLoop);
        // The number of decodes is left open, because rows that also download may have started a
        // second one.
        for (const auto thread : codec.threads()) {
            EXPECT_NE(thread, std::this_thread::get_id());
        }
        // Some rows have a download under way besides the read. This lets it end while the codec
        // and the rig still exist.
        rig.settle();
    }
}

TEST(ImageCacheHits, OneReadAnswersEachLiveReceiverOnce) {
    WatchingCodec codec;
    Rig rig;
    rig.loader = std::make_unique<kit::AsyncImageLoader>(rig.loop, rig.http, codec);
    const auto setup = rig.setup();
    writeBytes(kit::ImageUtil::roomHeadPath(rig.dir.path(), 1000, 90, 5), pngOf(10));
    // A screen that goes before the file is read, a list that asks on each of its repaints, and
    // a second row of that list showing the same room.
    auto screen = std::make_shared<Recorder>();
    // Four requests meet in one read. The receiver with tag 7 goes before the answer, the repeated
    // receiver and tag 1 count once, and the same receiver with tag 2 is told separately, so two
    // calls are expected.
    kit::ImageUtil::loadRoomHeadImage(setup, 1000, 90, 5, screen, 7);
    kit::ImageUtil::loadRoomHeadImage(setup, 1000, 90, 5, rig.recorder, 1);
    kit::ImageUtil::loadRoomHeadImage(setup, 1000, 90, 5, rig.recorder, 1);
    kit::ImageUtil::loadRoomHeadImage(setup, 1000, 90, 5, rig.recorder, 2);
    const std::weak_ptr<Recorder> watch = screen;
    screen.reset();
    rig.settle();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(rig.recorder->heard(), (std::vector<std::string>{"cached 1", "cached 2", "loaded 99"}));
    // The same pointer, not just equal pictures: the one decoded picture is shared.
    EXPECT_EQ(rig.recorder->calls[0].image, rig.recorder->calls[1].image);
    // The one decode of the file, then the sentinel's download.
    EXPECT_EQ(codec.threads().size(), 2u);
    EXPECT_EQ(rig.count("/nntalk_room/1000/1000/90"), 0u);
}

TEST(ImageCacheHits, ALoaderGoneWhileAFileIsReadCallsNobody) {
    WatchingCodec codec;
    Rig rig;
    rig.loader = std::make_unique<kit::AsyncImageLoader>(rig.loop, rig.http, codec);
    writeBytes(rig.file("f1"), pngOf(10));
    codec.hold();
    // The file exists, so the decode that is held here is that of the read and no download is
    // involved.
    rig.ask("/a", 1);
    ASSERT_TRUE(codec.waitUntilDecoding());
    // The loader goes while the decode waits; it is let go once the loader's end has begun.
    std::promise<void> destroying;
    std::thread releaser([&codec, begun = destroying.get_future()] {
        begun.wait();
        codec.release();
    });
    destroying.set_value();
    rig.loader.reset();
    releaser.join();
    rig.loader = std::make_unique<kit::AsyncImageLoader>(rig.loop, rig.http, rig.codec);
    rig.settle();
    EXPECT_EQ(rig.recorder->heard(), (std::vector<std::string>{"loaded 99"}));
    // The new loader was asked for "/end" alone, and the old one never turned its read into a
    // request.
    EXPECT_EQ(rig.count("/a"), 0u);
}

// A list cell reused for another row before the first row's head arrived.
class Cell {
public:
    explicit Cell(const kit::ImageCacheSetup& setup) : m_setup(setup) {}
    void show(std::uint32_t roomId) {
        // Storing the new interest releases the one before it. The cell is its only strong owner,
        // so the answer for the earlier row finds no receiver.
        m_interest = kit::ImageInterest::make(
            [this, roomId](const kit::PictureHandle&, const std::any&) { shown.push_back(roomId); });
        kit::ImageUtil::loadRoomHeadImage(m_setup, roomId, 90, 1, m_interest, 0);
    }
    std::vector<std::uint32_t> shown;

private:
    // Held by reference, so the setup has to outlive the cell.
    const kit::ImageCacheSetup& m_setup;
    std::shared_ptr<kit::ImageInterest> m_interest;
};

TEST(ImageQueue, ACellReusedForAnotherRowDropsTheOldRowsInterest) {
    Rig rig;
    const auto setup = rig.setup();
    Cell cell(setup);
    cell.show(1000);
    cell.show(2000);
    rig.settle();
    EXPECT_EQ(cell.shown, (std::vector<std::uint32_t>{2000}));
    // The download for the dropped row still runs once, and only its callback is lost.
    EXPECT_EQ(rig.count("/nntalk_room/1000/1000/90"), 1u);
}

TEST(ImageQueue, FirstFormAnswersAnExistingFileWithoutADownload) {
    Rig rig;
    writeBytes(rig.file("f1"), pngOf(10));
    rig.ask("/a", 1);
    rig.settle();
    // The picture from the file is the whole answer: no "loaded 1" follows, and the server never
    // hears of "/a".
    EXPECT_EQ(rig.recorder->heard(), (std::vector<std::string>{"cached 1", "loaded 99"}));
    EXPECT_EQ(sideOf(rig.recorder->calls[0].image), 10);
    EXPECT_EQ(rig.count("/a"), 0u);
}

TEST(ImageQueue, UserLocalFalseDownloadsAndReplacesTheFile) {
    Rig rig;
    writeBytes(rig.file("f1"), pngOf(10));
    // Asks without looking at the file, so the 10-pixel picture already there is neither shown nor
    // kept.
    rig.queue("/a", 1);
    rig.settle();
    ASSERT_EQ(rig.recorder->calls.size(), 2u);
    EXPECT_EQ(sideOf(rig.recorder->calls[0].image), 24);
    EXPECT_EQ(sideOfFile(rig.file("f1")), 24);
}

TEST(ImageQueue, AStoredFileThatNoLongerDecodesIsFetchedAgain) {
    Rig rig;
    // Bytes such as an error page saved as a picture would leave. They count as no file at all:
    // the receiver hears the download and no failure.
    writeBytes(rig.file("f1"), Bytes{'<', 'h', 't', 'm', 'l', '>'});
    rig.ask("/a", 1);
    rig.settle();
    EXPECT_EQ(rig.recorder->heard(), (std::vector<std::string>{"loaded 1", "loaded 99"}));
    EXPECT_EQ(rig.count("/a"), 1u);
    EXPECT_EQ(sideOfFile(rig.file("f1")), 24);
}

TEST(ImageQueue, Outcomes) {
    // Marks a row in which the exact code is left open and anything but 0 will do.
    constexpr std::int32_t kAnyCode = -1000;
    struct Row {
        const char* name;
        std::function<void(Rig&)> serve;
        // Runs once the request is past its file read and before the answer is awaited. Rows that
        // have nothing to do there leave it empty, and it is skipped.
        std::function<void(Rig&)> whileWaiting;
        const char* what;
        std::int32_t code;
        bool picture;
        bool file;
    };
    auto refusedPort = [] {
        // A port that was just closed: nothing listens there.
        auto gone = std::make_unique<peers::HttpPeer>([](const auto&) { return peers::HttpReply{}; });
        const auto port = gone->port();
        // Closing the server leaves a port number on which connections are refused.
        gone.reset();
        return port;
    };
    const Row rows[] = {
        {"200 and a PNG", [](Rig&) {}, {}, "loaded", 0, true, true},
        {"200 and junk fails as a 404 does, or each repaint would ask again",
         [](Rig& rig) {
             peers::HttpReply junk;
             junk.pieces.push_back(Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'});
             rig.answer("/a", junk);
         },
         {},
         "fail",
         kit::kImageNotAPicture,
         false,
         false},
        {"404",
         [](Rig& rig) {
             peers::HttpReply missing;
             missing.status = 404;
             missing.reason = "Not Found";
             missing.pieces.push_back(Bytes{'n', 'o'});
             rig.answer("/a", missing);
         },
         {},
         "fail",
         404,
         false,
         false},
        {"refused connection",
         [](Rig&) {},
         {},
         "fail",
         static_cast<std::int32_t>(platform::NetError::Refused),
         false,
         false},
        {"body cut short",
         [](Rig& rig) {
             auto cut = pictureReply(24);
             // The first piece is already a whole PNG. The row still expects a failure and no
             // file, because these 64 bytes never come.
             cut.pieces.push_back(Bytes(64, 0));
             cut.gated = true;
             rig.answer("/a", cut);
         },
         [](Rig& rig) {
             ASSERT_TRUE(rig.peer->waitForRequests(1));
             // Ends the server while it holds back the second piece. From here on the rig's url()
             // and settle() cannot be used, which is why the test below waits for the one call
             // directly.
             rig.peer.reset();
         },
         "fail", kAnyCode, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        row.serve(rig);
        // The row is recognised by its name, so renaming it would quietly send the request to the
        // working server.
        const std::string url = std::string(row.name) == "refused connection"
                                    ? "http://127.0.0.1:" + std::to_string(refusedPort()) + "/a"
                                    : rig.url("/a");
        rig.loader->loadImageByURL(url, rig.file("f1"), 1, rig.recorder);
        rig.readsDone();
        if (row.whileWaiting) {
            row.whileWaiting(rig);
        }
        ASSERT_TRUE(rig.loop.runUntil([&] { return !rig.recorder->calls.empty(); }));
        const auto& call = rig.recorder->calls.front();
        EXPECT_EQ(call.what, row.what);
        if (row.code != kAnyCode) {
            EXPECT_EQ(call.code, row.code);
        } else {
            EXPECT_NE(call.code, 0);
        }
        EXPECT_EQ(call.image != nullptr, row.picture);
        // A failed download must leave no file behind, or the next request would read it as a
        // stored picture.
        EXPECT_EQ(fileExists(rig.file("f1")), row.file);
    }
}

// Ids and stamps are unsigned but printed as signed 32-bit numbers: 3000000000 - 4294967296 gives
// -1294967296, and 4294967295 gives -1. Files stored under these names are found again only as
// long as the printing stays the same.
TEST(ImageUtilCaches, FileNamesPrintIdsAndStampsSigned) {
    const fs::path caches = "/c";
    struct Row {
        fs::path actual;
        const char* expected;
    };
    const Row rows[] = {
        {kit::ImageUtil::roomHeadPath(caches, 1000, 90, 5), "/c/pic/1000_90_5"},
        {kit::ImageUtil::roomHeadPath(caches, 3000000000U, 90, 4294967295U), "/c/pic/-1294967296_90_-1"},
        {kit::ImageUtil::recommendLogoPath(caches, 1000, 7), "/c/pic/1000_7_logo.jpg"},
        {kit::ImageUtil::recommendLogoPath(caches, 2147483648U, 0), "/c/pic/-2147483648_0_logo.jpg"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.actual, fs::path(row.expected));
    }
}

TEST(ImageUtilCaches, RoomHeadIsFetchedOncePerStampAndOldFilesStay) {
    Rig rig;
    const auto setup = rig.setup();
    kit::ImageUtil::loadRoomHeadImage(setup, 1000, 90, 5, rig.recorder, 1);
    rig.settle();
    const auto first = rig.dir.path() / "pic" / "1000_90_5";
    EXPECT_EQ(sideOfFile(first), 24);
    EXPECT_EQ(rig.count("/nntalk_room/1000/1000/90"), 1u);

    kit::ImageUtil::loadRoomHeadImage(setup, 1000, 90, 5, rig.recorder, 2);
    // A new stamp means a new file name, "1000_90_6", so this request finds no file and downloads,
    // while the one above is answered from "1000_90_5".
    kit::ImageUtil::loadRoomHeadImage(setup, 1000, 90, 6, rig.recorder, 3);
    rig.settle();
    // The address carries no stamp, so this count takes in the downloads of both stamps.
    EXPECT_EQ(rig.count("/nntalk_room/1000/1000/90"), 2u);
    EXPECT_TRUE(fileExists(first));
    EXPECT_TRUE(fileExists(rig.dir.path() / "pic" / "1000_90_6"));
    EXPECT_EQ(rig.recorder->heard(),
              (std::vector<std::string>{"loaded 1", "loaded 99", "cached 2", "loaded 3", "loaded 99"}));
    EXPECT_EQ(sideOf(rig.recorder->calls[2].image), 24);
}

TEST(ImageUtilCaches, RecommendLogoUsesTheLogoTemplate) {
    Rig rig;
    kit::ImageUtil::loadRecommendLogo(rig.setup(), 1000, 7, rig.recorder, 1);
    rig.settle();
    EXPECT_EQ(rig.count("/images/rvtalk/oss/rvx/room/1000.jpg"), 1u);
    // The stamp 7 shows in the file's name but not in the address asked for.
    EXPECT_EQ(sideOfFile(rig.dir.path() / "pic" / "1000_7_logo.jpg"), 24);
}

TEST(ImageUtilCaches, UserHeadFromNetworkAnswersTheOldFileAndCallsBackWithTheNew) {
    Rig rig;
    const auto setup = rig.setup();
    writeBytes(rig.dir.path() / "pic" / "UserHead" / "u1", pngOf(10));
    kit::ImageUtil::loadUserHeadImage(setup, "u1", 0, rig.recorder, 1);
    // Answers twice: with the old file as soon as it is read, then with the download that replaces
    // it. The plain form above is content with the file.
    kit::ImageUtil::loadUserHeadImageFromNetwork(setup, "u1", 0, rig.recorder, 2);
    rig.settle();
    ASSERT_EQ(rig.recorder->heard(),
              (std::vector<std::string>{"cached 1", "cached 2", "loaded 2", "loaded 99"}));
    EXPECT_EQ(sideOf(rig.recorder->calls[0].image), 10);
    EXPECT_EQ(sideOf(rig.recorder->calls[1].image), 10);
    EXPECT_EQ(sideOf(rig.recorder->calls[2].image), 24);
    EXPECT_EQ(rig.count("/nntalk_user3/u1/0"), 1u);
    EXPECT_EQ(sideOfFile(rig.dir.path() / "pic" / "UserHead" / "u1"), 24);
}

TEST(ImageUtilCaches, HeadKeysThatAreNoFileNamesAreRefused) {
    // The keys become file names, so one that climbs out of the folder, names a folder or is empty
    // must not get through. The length in the last one keeps its zero byte, where the literal
    // alone would end after "a".
    const std::string keys[] = {"../x", "a/b", ".", "..", "", std::string("a\0b", 3)};
    for (const auto& key : keys) {
        SCOPED_TRACE(key);
        Rig rig;
        const auto setup = rig.setup();
        kit::UserHeadCacheManager cache(setup);
        kit::ImageUtil::loadUserHeadImage(setup, key, 0, rig.recorder, 1);
        kit::ImageUtil::loadUserHeadImageFromNetwork(setup, key, 0, rig.recorder, 2);
        cache.loadImage(key, 0, true, rig.recorder, 3);
        cache.loadImage(key, 80, 0, true, rig.recorder, 4);
        // Checked before the loop runs: the four requests are turned away on the spot, with
        // neither a read nor a download begun.
        EXPECT_EQ(rig.loader->waitingCount(), 0u);
        EXPECT_EQ(rig.loader->readingCount(), 0u);
        rig.settle();
        EXPECT_EQ(rig.recorder->tags(), (std::vector<int>{kSentinel}));
        EXPECT_EQ(rig.targets(), (std::vector<std::string>{"/end"}));
    }
}

TEST(ImageUtilCaches, AKeyWithSpacesIsEncodedInTheUrlAndKeptAsTheFileName) {
    Rig rig;
    kit::ImageUtil::loadUserHeadImage(rig.setup(), "a b", 0, rig.recorder, 1);
    rig.settle();
    // The space is escaped for the request alone. An escaped file name would not be found under
    // the key again.
    EXPECT_EQ(rig.count("/nntalk_user3/a%20b/0"), 1u);
    EXPECT_EQ(sideOfFile(rig.dir.path() / "pic" / "UserHead" / "a b"), 24);
}

TEST(UserHeadCache, StoredStampDecidesBetweenFileAndDownload) {
    Rig rig;
    kit::UserHeadCacheManager cache(rig.setup());
    writeBytes(cache.getImageLocalUrl("k"), pngOf(10));

    // No entry: a download, and meanwhile the old file only when asked for.
    cache.loadImage("k", 5, false, rig.recorder, 1);
    rig.settle();
    // The first download left a 24-pixel file. Putting the 10-pixel one back makes it visible
    // which of the two the next answer comes from.
    writeBytes(cache.getImageLocalUrl("k"), pngOf(10));
    cache.loadImage("k", 5, true, rig.recorder, 2);
    rig.settle();
    // The second request asked for the same stamp 5 and still downloaded, so loading a head does
    // not record its stamp. Only addValue does.
    EXPECT_EQ(rig.count("/nntalk_user3/k/0"), 2u);

    // Stored stamp equal to the asked one: the file, no request.
    cache.addValue("5", "k");
    cache.loadImage("k", 5, true, rig.recorder, 3);
    // A newer one asked for: downloaded again, the old file meanwhile.
    cache.loadImage("k", 6, true, rig.recorder, 4);
    rig.settle();
    EXPECT_EQ(rig.count("/nntalk_user3/k/0"), 3u);
    EXPECT_EQ(rig.recorder->heard(),
              (std::vector<std::string>{"loaded 1", "loaded 99", "cached 2", "loaded 2", "loaded 99",
                                        "cached 3", "cached 4", "loaded 4", "loaded 99"}));
    // The side expected for each call in the list above, in the same order. A 0 marks an answer of
    // settle(), whose picture is not checked. "cached 3" is 24 wide because the download for tag 2
    // had replaced the file by then.
    const int sides[] = {24, 0, 10, 24, 0, 24, 24, 24, 0};
    for (std::size_t i = 0; i < std::size(sides); ++i) {
        if (sides[i] != 0) {
            EXPECT_EQ(sideOf(rig.recorder->calls[i].image), sides[i]) << i;
        }
    }
}

// The stamp is looked up under "k" and the file under "k_80". The first request has a current
// stamp but no file and therefore downloads, and the second finds the file.
TEST(UserHeadCache, SizedFormKeepsItsOwnFileAndTheBareKeysStamp) {
    Rig rig;
    kit::UserHeadCacheManager cache(rig.setup());
    cache.addValue("5", "k");
    cache.loadImage("k", 80, 5, true, rig.recorder, 1);
    rig.settle();
    EXPECT_EQ(rig.count("/nntalk_user3/k/80"), 1u);
    EXPECT_EQ(sideOfFile(cache.cachePath() / "k_80"), 24);
    EXPECT_FALSE(fileExists(cache.cachePath() / "k"));
    cache.loadImage("k", 80, 5, true, rig.recorder, 2);
    rig.settle();
    EXPECT_EQ(rig.count("/nntalk_user3/k/80"), 1u);
    EXPECT_EQ(rig.recorder->heard(),
              (std::vector<std::string>{"loaded 1", "loaded 99", "cached 2", "loaded 99"}));
}

TEST(UserHeadCache, StampsWrittenByOtherScreensCompareAsUnsigned32Bit) {
    struct Row {
        const char* stored;
        std::uint32_t asked;
        bool fromFile;
    };
    // A stored stamp serves when it is no older than the one asked for, both taken as unsigned:
    // 2147483648 covers 7, though as a signed number it would be below it. Text such as
    // "-1294967296" stands for 3000000000. Text that is no number counts as no stamp, even when 0
    // is asked for.
    const Row rows[] = {
        {"2147483648", 2147483648U, true},  {"4294967295", 4294967295U, true},  {"-1", 4294967295U, true},
        {"-1294967296", 3000000000U, true}, {"3000000000", 3000000001U, false}, {"2147483648", 7, true},
        {"not a number", 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stored);
        Rig rig;
        kit::UserHeadCacheManager cache(rig.setup());
        writeBytes(cache.getImageLocalUrl("k"), pngOf(10));
        cache.addValue(row.stored, "k");
        cache.loadImage("k", row.asked, false, rig.recorder, 1);
        rig.settle();
        EXPECT_EQ(rig.count("/nntalk_user3/k/0"), row.fromFile ? 0u : 1u);
    }
}

TEST(UserHeadCache, TheStampListOnDisk) {
    Rig rig;
    std::string listed;
    {
        kit::UserHeadCacheManager cache(rig.setup());
        cache.addValue("7", "k");
        // The list may be saved later than it is changed, so it is flushed before the file is
        // read.
        cache.flushStamps();
        const auto before = platform::readFile(cache.plistPath(), platform::homefile::kPropertyList).value();
        // An empty key is ignored, so the file must stay the same byte for byte.
        cache.addValue("8", "");
        cache.flushStamps();
        EXPECT_EQ(platform::readFile(cache.plistPath(), platform::homefile::kPropertyList).value(), before);
        // Python's own plist reader checks the file, so a mistake shared by this program's writer
        // and reader would still show. Its print adds the line end that is expected below.
        const auto read = testsupport::runPython(
            rig.dir.path(), "import plistlib, sys\nprint(plistlib.load(open(sys.argv[1], 'rb'))['k'])\n",
            {cache.plistPath().string()});
        ASSERT_TRUE(read);
        listed = *read;
    }
    EXPECT_EQ(listed, "7\n");

    // A list made again from the file remembers; a damaged one is read as empty.
    kit::UserHeadCacheManager again(rig.setup());
    writeBytes(again.getImageLocalUrl("k"), pngOf(10));
    again.loadImage("k", 7, false, rig.recorder, 1);
    // Waits for the answer from the file before the list on disk is spoilt.
    rig.readsDone();
    writeBytes(again.plistPath(), Bytes{'<', 'p', 'l', 'i', 's', 't', 0xff, 0x00});
    kit::UserHeadCacheManager damaged(rig.setup());
    damaged.loadImage("k", 7, false, rig.recorder, 2);
    rig.settle();
    // The one request belongs to the damaged list, which knew no stamp for "k". The list before it
    // had read back the 7 and used the file.
    EXPECT_EQ(rig.count("/nntalk_user3/k/0"), 1u);
    EXPECT_EQ(rig.recorder->heard(), (std::vector<std::string>{"cached 1", "loaded 2", "loaded 99"}));
    EXPECT_EQ(sideOf(rig.recorder->calls[0].image), 10);
}

// What no stamp list can be, in its place, is moved aside, named, and the list made anew; left,
// it was refused on every run and the stamps recorded never kept.
TEST(UserHeadCache, WhatNoStampListCanBeIsMovedAsideNamedAndTheListMadeAnew) {
    // The helper takes two functions: one names the place that is to be damaged, the other uses
    // the store there and says whether its stamp was kept.
    testsupport::checkEveryPlaceDamage(
        [](const fs::path& caches) { return kit::ImageUtil::userHeadFolder(caches) / "timestamps.plist"; },
        [](const fs::path& caches) {
            {
                // No loader and empty hosts will do, since only stamps are recorded and no picture
                // is asked for.
                kit::UserHeadCacheManager cache({nullptr, caches, {}});
                cache.addValue("7", "k");
                cache.flushStamps();
            }
            const auto read =
                platform::readPlistDict(kit::ImageUtil::userHeadFolder(caches) / "timestamps.plist");
            return read.ok() && read.value().count("k") == 1;
        });
}

// A list that is missing or cannot be read gives an empty map. A value that is not text shows as
// "?", so it cannot pass for a stamp.
std::map<std::string, std::string> stampsOnDisk(const fs::path& plist) {
    std::map<std::string, std::string> out;
    const auto dict = platform::readPlistDict(plist);
    if (dict.ok()) {
        for (const auto& [key, value] : dict.value()) {
            const auto* text = value.as<std::string>();
            out[key] = text != nullptr ? *text : "?";
        }
    }
    return out;
}

TEST(UserHeadCache, TheStampListIsSavedOffTheCallersThreadAndWhollyByTheEnd) {
    Rig rig;
    // Saves are posted to this loop and run only when the test runs it, which makes the moment of
    // writing visible. It is declared before the list because a queued save is still in it when
    // the list is gone.
    platform::ManualLoop writer;
    fs::path plist;
    {
        kit::UserHeadCacheManager cache(rig.setup(), &writer);
        plist = cache.plistPath();
        cache.addValue("5", "a");
        cache.addValue("6", "b");
        cache.addValue("7", "a");
        // Nothing is written on the recording thread.
        EXPECT_TRUE(stampsOnDisk(plist).empty());
        // One save for the three, of the latest list.
        EXPECT_EQ(writer.runUntilIdle(), 1u);
        EXPECT_EQ(stampsOnDisk(plist), (std::map<std::string, std::string>{{"a", "7"}, {"b", "6"}}));
        cache.addValue("8", "c");
        EXPECT_EQ(stampsOnDisk(plist).count("c"), 0u);
    }
    // Saved as the list ends, its queued save not yet run.
    EXPECT_EQ(stampsOnDisk(plist), (std::map<std::string, std::string>{{"a", "7"}, {"b", "6"}, {"c", "8"}}));
    // That save outlives the list and finds nothing left to write.
    EXPECT_EQ(writer.runUntilIdle(), 1u);
    EXPECT_EQ(stampsOnDisk(plist).size(), 3u);
}

TEST(UserHeadCache, StampsRecordedFasterThanTheDiskAllLand) {
    Rig rig;
    fs::path plist;
    std::map<std::string, std::string> expected;
    {
        kit::UserHeadCacheManager cache(rig.setup());
        plist = cache.plistPath();
        // Each of the 25 keys is written 12 times, and the last value has to win. For "k3" the
        // values are 3, 28 and so on up to 278, the stamp asked for below.
        for (int i = 0; i < 300; ++i) {
            const std::string key = "k" + std::to_string(i % 25);
            cache.addValue(std::to_string(i), key);
            expected[key] = std::to_string(i);
        }
    }
    // No flush is called: the end of the list above must have written whatever was still pending.
    EXPECT_EQ(stampsOnDisk(plist), expected);
    kit::UserHeadCacheManager again(rig.setup());
    writeBytes(again.getImageLocalUrl("k3"), pngOf(10));
    again.loadImage("k3", 278, false, rig.recorder, 1);
    rig.settle();
    EXPECT_EQ(rig.recorder->heard(), (std::vector<std::string>{"cached 1", "loaded 99"}));
}

TEST(UserHeadCache, ParseStamp) {
    struct Row {
        const char* text;
        std::optional<std::uint32_t> value;
    };
    // Numbers wrap at 32 bits: "-1" becomes 4294967295 and "4294967296" becomes 0. The whole text
    // must be a number, so an empty text, "12a" and a leading space give no stamp, which is not
    // the same as stamp 0.
    const Row rows[] = {
        {"0", 0U},          {"2147483648", 2147483648U}, {"4294967295", 4294967295U}, {"-1", 4294967295U},
        {"4294967296", 0U}, {"", std::nullopt},          {"12a", std::nullopt},       {" 1", std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(kit::parseStamp(row.text), row.value) << row.text;
    }
}

}  // namespace
}  // namespace uitest::images
