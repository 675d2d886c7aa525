/*
 * Exercises the reference-counted buffer objects from creation to return. A holder takes an object
 * from a pool, dropping the last reference sends the object back to its pool, and queues keep
 * references of their own while a buffer waits in them. The tests follow that path through
 * reference counts, object identity and the pools' own counters, first on one thread and then
 * across several. Later tests cover which properties survive a release or a copy, how a view is
 * bounded by its block, and how a stream type owns its codec data. The living-instance counter is
 * shared by the whole process, so a test that reads exact values from it must reset it first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "BufAlloc.h"
#include "BufQueue.h"
#include "DatBuf.h"
#include "ParStrmType.h"
#include "RefBlk.h"

namespace {

// A pooled object that counts the living instances, to see what pools delete.
std::atomic<int> g_alive{0};

class CountedBlk final : public CRefBlk {
public:
    CountedBlk() { ++g_alive; }
    ~CountedBlk() override { --g_alive; }
};

// Makes its objects by overriding CreateBlk, whereas CountedCreator below is handed to a pool as a
// callback. Init is there to reach InitPool of the base from a test.
class CountingBlockAlloc final : public CRefBlkAlloc {
public:
    int Init(int count, bool blocking) { return InitPool(count, blocking); }
    CRefBlk* CreateBlk() override { return new CountedBlk(); }
};

class CountedCreator final : public CRefBlkAllocCB {
public:
    CRefBlk* CreateBlk() override { return new CountedBlk(); }
};

// Reports its own destruction through the caller's flag, which therefore has to outlive the
// object.
class Plain final : public CRefObj {
public:
    explicit Plain(bool* gone) : m_gone(gone) {}
    ~Plain() override { *m_gone = true; }

private:
    bool* m_gone;
};

TEST(RefPtr, HoldersCountReferences) {
    bool gone = false;
    CRefPtr<Plain> a(new Plain(&gone));
    EXPECT_EQ(a->RefCount(), 1);
    {
        CRefPtr<Plain> b = a;
        EXPECT_EQ(a->RefCount(), 2);
        const CRefPtr<Plain>& alias = b;
        b = alias;  // self-assignment keeps the object
        EXPECT_EQ(a->RefCount(), 2);
        Plain* raw = nullptr;
        // AssignTo hands out a counted reference, taking the count from 2 to 3. A raw pointer does
        // not release itself, so without the Release below the count would stay above zero and the
        // object would never be destroyed.
        b.AssignTo(&raw);
        EXPECT_EQ(raw, a.Get());
        EXPECT_EQ(a->RefCount(), 3);
        raw->Release();
    }
    EXPECT_EQ(a->RefCount(), 1);
    // A move passes the one reference on without counting: the source ends up empty and the object
    // lives until the new holder lets go.
    CRefPtr<Plain> moved = std::move(a);
    EXPECT_FALSE(a);
    EXPECT_FALSE(gone);
    moved.Reset();
    EXPECT_TRUE(gone);
}

// Output holders must be empty when they are passed in: AssignTo stops the process on a null
// address or on a pointer that already has a value, and GetBlk does so on a filled holder.
// EXPECT_DEATH runs its statement in a child process, so the objects here stay usable from one
// check to the next.
TEST(RefPtrDeathTest, MisuseStopsTheProcess) {
    bool gone = false;
    CRefPtr<Plain> held(new Plain(&gone));
    Plain* filled = held.Get();
    EXPECT_DEATH(held.AssignTo(&filled), "");
    EXPECT_DEATH(held.AssignTo(nullptr), "");
    CRefPtr<CDatBuf> notEmpty;
    ASSERT_EQ(CDatBuf::Create(notEmpty), 0);
    CDatBufAlloc pool;
    ASSERT_EQ(pool.Init(1, false), 0);
    EXPECT_DEATH(static_cast<void>(pool.GetBlk(notEmpty)), "");
}

TEST(Pool, HoldsAtMost1999Objects) {
    CRefPtr<CDatBufAlloc> pool(new CDatBufAlloc());
    // Starting with 0 objects means that the loop makes the pool create each one on demand, up to
    // the limit.
    ASSERT_EQ(pool->Init(0, false), 0);
    std::vector<CRefPtr<CDatBuf>> held(kPoolLimit);
    for (auto& buf : held) {
        ASSERT_EQ(pool->GetBlk(buf), 0);
    }
    CRefPtr<CDatBuf> extra;
    // A non-blocking pool at its limit answers 1 at once and leaves the holder empty, so the same
    // holder can be used again for the next try.
    EXPECT_EQ(pool->GetBlk(extra), 1);
    EXPECT_FALSE(extra);
    EXPECT_EQ(pool->ObjectCount(), kPoolLimit);

    // The raw pointer is kept for comparison only. The released object stays in the pool, so the
    // next request gets this very object and the count remains at the limit.
    CDatBuf* returned = held[100].Get();
    held[100].Reset();
    EXPECT_EQ(pool->GetBlk(extra), 0);
    EXPECT_EQ(extra.Get(), returned);
    EXPECT_EQ(pool->ObjectCount(), kPoolLimit);
}

TEST(Pool, ReusesObjectsFirstInFirstOut) {
    CRefPtr<CDatBufAlloc> pool(new CDatBufAlloc());
    ASSERT_EQ(pool->Init(2, false), 0);
    CRefPtr<CDatBuf> a, b, c;
    ASSERT_EQ(pool->GetBlk(a), 0);
    ASSERT_EQ(pool->GetBlk(b), 0);
    ASSERT_EQ(pool->GetBlk(c), 0);  // made on demand
    EXPECT_EQ(pool->ObjectCount(), 3);
    // The free list is filled in release order b, c, a. Each round takes the front object and puts
    // it at the back, so three rounds meet all three once; a last-in first-out list would hand out
    // the same object each time.
    CDatBuf* order[] = {b.Get(), c.Get(), a.Get()};
    b.Reset();
    c.Reset();
    a.Reset();
    EXPECT_EQ(pool->FreeCount(), 3);
    for (CDatBuf* expected : order) {
        CRefPtr<CDatBuf> next;
        ASSERT_EQ(pool->GetBlk(next), 0);
        EXPECT_EQ(next.Get(), expected);
        next.Reset();  // goes to the back, behind the others
        EXPECT_EQ(pool->FreeCount(), 3);
    }
}

TEST(Pool, DestroyedOwnerLeavesObjectsInUseAlive) {
    // Three objects are made up front and two are taken, so one is free when the owner goes. The
    // counter then steps 3, 2, 1, 0, which shows that an object in use outlives its pool and is
    // deleted on release instead of being returned.
    g_alive = 0;
    CRefPtr<CountingBlockAlloc> owner(new CountingBlockAlloc());
    ASSERT_EQ(owner->Init(3, false), 0);
    CRefPtr<CRefBlk> first, second;
    ASSERT_EQ(owner->GetBlk(first), 0);
    ASSERT_EQ(owner->GetBlk(second), 0);
    EXPECT_EQ(g_alive, 3);
    owner.Reset();  // the free object goes now, the two in use when they come back
    EXPECT_EQ(g_alive, 2);
    first.Reset();
    EXPECT_EQ(g_alive, 1);
    second.Reset();
    EXPECT_EQ(g_alive, 0);
}

TEST(Pool, BlockingPoolWaitsForAReturnAndCloseWakesWaiters) {
    // Declared before the pool, so it is destroyed after it: the pool is given a plain pointer to
    // the creator.
    CountedCreator creator;
    CRefPtr<CRefBlkAllocRef> pool(new CRefBlkAllocRef(&creator));
    ASSERT_EQ(pool->Init(1, true), 0);
    CRefPtr<CRefBlk> only;
    ASSERT_EQ(pool->GetBlk(only), 0);
    CRefBlk* expected = only.Get();

    CRefBlk* got = nullptr;
    // The thread may ask before or after the release below. Either it waits and is woken, or it
    // finds the object free, and both orders give the same result. Its own holder returns the
    // object when the lambda ends, which is why the pool can serve the request after the join.
    std::thread waiter([&] {
        CRefPtr<CRefBlk> mine;
        ASSERT_EQ(pool->GetBlk(mine), 0);
        got = mine.Get();
    });
    only.Reset();
    waiter.join();
    // No lock or atomic is needed for this read, because join orders the thread's write before it.
    EXPECT_EQ(got, expected);
    EXPECT_EQ(pool->ObjectCount(), 1);  // a blocking pool does not grow

    // Takes the single object again, so the second thread cannot be served. It gets 1 whether
    // Close finds it waiting or it arrives after the close.
    ASSERT_EQ(pool->GetBlk(only), 0);
    int closedResult = 0;
    std::thread closedWaiter([&] {
        CRefPtr<CRefBlk> mine;
        closedResult = pool->GetBlk(mine);
    });
    pool->Close();
    closedWaiter.join();
    EXPECT_EQ(closedResult, 1);
    only.Reset();  // returned to a closed pool: deleted
    EXPECT_EQ(pool->ObjectCount(), 0);
}

TEST(Pool, ManyThreadsTakeAndReleaseConcurrently) {
    CRefPtr<CDatBufAlloc> pool(new CDatBufAlloc());
    ASSERT_EQ(pool->Init(4, false), 0);
    CSafeBufQueue handOver;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                CRefPtr<CDatBuf> buf;
                // A refusal is allowed here, since the producers may run ahead of the releaser
                // until the pool reaches its limit.
                if (pool->GetBlk(buf) == 0) {
                    buf->SetSeq(static_cast<std::uint32_t>(i));
                    // The queue's reference keeps the buffer out of the pool after the local
                    // holder ends. No more than kPoolLimit buffers can be queued at once, so
                    // expecting success relies on the queue's limit not being lower than that.
                    EXPECT_EQ(handOver.QueueIn(buf.Get()), 0);
                }
            }
        });
    }
    // Buffers are released on a thread other than the one that took them.
    std::atomic<bool> producing{true};
    std::thread releaser([&] {
        CRefPtr<CDatBuf> buf;
        // Both conditions are needed: the flag keeps the thread polling while the queue is briefly
        // empty, and the count makes it drain what is left once the producers have finished.
        while (producing.load() || handOver.GetCount() > 0) {
            if (handOver.QueueOut(buf) == 0) {
                buf.Reset();
            }
        }
    });
    for (auto& t : threads) {
        t.join();
    }
    // Cleared after the joins, so that no buffer can be queued once the releaser sees false.
    // Clearing it earlier could end the releaser with buffers still queued, and the free count
    // below would then fall short.
    producing = false;
    releaser.join();
    EXPECT_LE(pool->ObjectCount(), kPoolLimit);
    EXPECT_EQ(pool->FreeCount(), pool->ObjectCount());
}

// A buffer with every property set, for the release and copy tests.
struct FilledBuffer {
    CRefPtr<CDatBlk> block;
    CRefPtr<CParStrmType> type;
    const std::uint8_t extra[5] = {1, 2, 3, 4, 5};

    // Uses EXPECT because the fatal ASSERT macros return from the function and cannot be used in a
    // constructor.
    FilledBuffer() {
        EXPECT_EQ(CDatBlk::Create(block, 64), 0);
        EXPECT_EQ(CParStrmType::MakeAudioType(type, 4102, 48000, 2, 16, kFrameDuration20Ms, 18000), 0);
    }

    // Gives the buffer its own references to the block and the type, so their counts go from 1 to
    // 2. Type 4 differs from 2, the value of a released buffer, so a missed reset or copy is
    // noticed.
    void Fill(CDatBuf* buf) const {
        buf->SetBlk(block.Get(), 8, 16);
        buf->SetSeq(11);
        buf->SetTime(22);
        buf->SetUid(33);
        buf->SetType(4);
        buf->SetFlags(DBF_TSO | DBF_FIRST);
        buf->SetStrmType(type.Get());
        buf->SetSource(44, 55, 66);
        buf->SetFormat(48000, 2);
        buf->SetExtra(extra, 5);
        buf->SetIndex(3);
    }
};

TEST(DatBuf, ReleaseClearsAllButRateChannelsAndExtraBytes) {
    CRefPtr<CDatBufAlloc> pool(new CDatBufAlloc());
    ASSERT_EQ(pool->Init(1, false), 0);
    const FilledBuffer filled;
    CRefPtr<CDatBuf> buf;
    ASSERT_EQ(pool->GetBlk(buf), 0);
    filled.Fill(buf.Get());
    EXPECT_EQ(filled.block->RefCount(), 2);
    buf.Reset();
    // The buffer object itself still exists in the pool, but it must let go of the block and the
    // type at release; otherwise an idle buffer would pin their memory.
    EXPECT_EQ(filled.block->RefCount(), 1);
    EXPECT_EQ(filled.type->RefCount(), 1);

    ASSERT_EQ(pool->GetBlk(buf), 0);
    EXPECT_EQ(buf->GetLen(), 0);
    EXPECT_EQ(buf->GetMaxLen(), 0);
    EXPECT_EQ(buf->GetSeq(), 0u);
    EXPECT_EQ(buf->GetTime(), 0u);
    EXPECT_EQ(buf->GetUid(), 0u);
    EXPECT_EQ(buf->GetType(), 2);
    EXPECT_EQ(buf->GetFlags(), 0u);
    EXPECT_EQ(buf->StrmType(), nullptr);
    EXPECT_EQ(buf->GetIndex(), 0);
    // The non-zero start values show that GetSource writes zeros rather than leaving its outputs
    // alone.
    std::uint32_t s1 = 9, s2 = 9;
    std::uint16_t s3 = 9;
    buf->GetSource(&s1, &s2, &s3);
    EXPECT_EQ(s1 + s2 + s3, 0u);
    EXPECT_TRUE(buf->GetExtra().empty());
    std::int32_t rate = 0, channels = 0;
    buf->GetFormat(&rate, &channels);
    // The rate and channels set before the release are still there, which also shows that the pool
    // handed out the same object.
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(channels, 2);
    // The extra bytes stay behind the cleared count.
    const std::uint8_t one = 0xEE;
    buf->SetExtra(&one, 1);
    ASSERT_EQ(buf->GetExtra().size(), 1u);
    // A null source counts as no extra bytes whatever length is passed with it.
    buf->SetExtra(nullptr, 5);
    EXPECT_TRUE(buf->GetExtra().empty());
}

TEST(DatBuf, CopyPropertiesSkipsTheThirdSourceWordAndTheExtraBytes) {
    const FilledBuffer filled;
    CRefPtr<CDatBuf> from, to;
    ASSERT_EQ(CDatBuf::Create(from), 0);
    ASSERT_EQ(CDatBuf::Create(to), 0);
    filled.Fill(from.Get());
    // Marks the target with values of its own, so that what the copy leaves alone can be told
    // apart: the source words become 44 and 55 while 77 stays, and the extra count goes from 7 to
    // 5 over bytes that are still 9.
    const std::uint8_t own[7] = {9, 9, 9, 9, 9, 9, 9};
    to->SetExtra(own, 7);
    to->SetSource(0, 0, 77);

    from->CopyPropertiesTo(to.Get());
    EXPECT_EQ(to->GetSeq(), 11u);
    EXPECT_EQ(to->GetTime(), 22u);
    EXPECT_EQ(to->GetUid(), 33u);
    EXPECT_EQ(to->GetType(), 4);
    EXPECT_EQ(to->GetFlags(), DBF_TSO | DBF_FIRST);
    EXPECT_EQ(to->StrmType(), filled.type.Get());
    EXPECT_EQ(to->GetIndex(), 3);
    std::int32_t rate = 0, channels = 0;
    to->GetFormat(&rate, &channels);
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(channels, 2);
    std::uint32_t s1 = 0, s2 = 0;
    std::uint16_t s3 = 0;
    to->GetSource(&s1, &s2, &s3);
    EXPECT_EQ(s1, 44u);
    EXPECT_EQ(s2, 55u);
    EXPECT_EQ(s3, 77u);
    const auto extra = to->GetExtra();
    ASSERT_EQ(extra.size(), 5u);  // the count comes along, the bytes do not
    EXPECT_EQ(extra[0], 9);
    EXPECT_EQ(to->GetLen(), 0);  // properties only: no view
}

TEST(DatBuf, CopyToSharesTheBlock) {
    CRefPtr<CDatBuf> a, b;
    ASSERT_EQ(CDatBuf::Create(a), 0);
    ASSERT_EQ(CDatBuf::Create(b), 0);
    {
        CRefPtr<CDatBlk> block;
        ASSERT_EQ(CDatBlk::Create(block, 16), 0);
        std::memcpy(block->Data(), "0123456789ABCDEF", 16);
        a->SetBlk(block.Get(), 4, 6);
    }
    // The local block holder has ended and the first buffer is dropped next, so the copy's
    // reference alone keeps the bytes alive. The view starts at 4 with length 6, giving "456789",
    // and may grow to 16 - 4 = 12 bytes.
    a->CopyTo(b.Get());
    a.Reset();
    std::uint8_t* data = nullptr;
    std::int32_t length = 0;
    ASSERT_EQ(b->GetBuf(&data, &length), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), static_cast<std::size_t>(length)), "456789");
    EXPECT_EQ(b->GetMaxLen(), 12);
}

TEST(DatBuf, ViewLimits) {
    CRefPtr<CDatBuf> buf;
    ASSERT_EQ(CDatBuf::Create(buf), 0);
    // An address that is never read; it lets the check below see that a failed GetBuf sets the
    // pointer to null.
    std::uint8_t* data = reinterpret_cast<std::uint8_t*>(1);
    std::int32_t length = 1;
    EXPECT_EQ(buf->GetBuf(&data, &length), -1);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(buf->SetLen(0), -1);
    CRefPtr<CDatBlk> noOut;
    std::int32_t offset = 0;
    EXPECT_EQ(buf->GetBlk(&noOut, nullptr, &length), -1);

    CRefPtr<CDatBlk> block;
    ASSERT_EQ(CDatBlk::Create(block, 100), 0);
    EXPECT_EQ(block->GetData(nullptr, &length), -1);
    buf->SetBlk(block.Get(), 30, 10);
    // The offset takes its share of the block: 100 - 30 = 70. A length of 70 just fits, while 71,
    // or 11 bytes at offset 90, would end at 101 and stops the process. Having no block at all is
    // the milder case, answered with -1.
    EXPECT_EQ(buf->GetMaxLen(), 70);
    EXPECT_EQ(buf->SetLen(70), 0);
    EXPECT_EQ(buf->GetLen(), 70);
    ASSERT_EQ(buf->GetBlk(&noOut, &offset, &length), 0);
    EXPECT_EQ(noOut.Get(), block.Get());
    EXPECT_EQ(offset, 30);
    EXPECT_DEATH(buf->SetLen(71), "");
    EXPECT_DEATH(buf->SetBlk(block.Get(), 90, 11), "");
}

TEST(BufAlloc, BlockSizeFollowsResetSize) {
    BufAlloc alloc;
    CRefPtr<CDatBuf> before;
    ASSERT_EQ(alloc.GetBuf(before), 0);
    EXPECT_EQ(before->GetLen(), 3840);
    EXPECT_EQ(before->GetMaxLen(), 3840);

    // The new size applies to buffers handed out from now on. A buffer already taken keeps its
    // block of 3840 bytes.
    ASSERT_EQ(alloc.ResetSize(10240), 0);
    CRefPtr<CDatBuf> after;
    ASSERT_EQ(alloc.GetBuf(after), 0);
    EXPECT_EQ(after->GetLen(), 10240);
    EXPECT_EQ(before->GetMaxLen(), 3840);
    before.Reset();  // its pools are gone: it is deleted, not reused
    CRefPtr<CDatBuf> next;
    ASSERT_EQ(alloc.GetBuf(next), 0);
    EXPECT_EQ(next->GetLen(), 10240);
}

TEST(BufQueue, FifoWithOwnReferences) {
    CBufQueue queue;
    CRefPtr<CDatBuf> out;
    EXPECT_EQ(queue.QueueOut(out), 1);
    EXPECT_FALSE(out);
    EXPECT_EQ(queue.QueueIn(nullptr), -1);

    std::vector<CRefPtr<CDatBuf>> bufs(20);
    for (std::size_t i = 0; i < bufs.size(); ++i) {
        ASSERT_EQ(CDatBuf::Create(bufs[i]), 0);
        bufs[i]->SetSeq(static_cast<std::uint32_t>(i));
    }
    // Twelve go in, five come out and eight more follow, so 12 - 5 + 8 = 15 remain, numbered 5 to
    // 19.
    for (std::size_t i = 0; i < 12; ++i) {
        ASSERT_EQ(queue.QueueIn(bufs[i].Get()), 0);
    }
    EXPECT_EQ(bufs[0]->RefCount(), 2);
    for (std::uint32_t i = 0; i < 5; ++i) {
        ASSERT_EQ(queue.QueueOut(out), 0);
        EXPECT_EQ(out->GetSeq(), i);
        out.Reset();
    }
    for (std::size_t i = 12; i < 20; ++i) {  // wraps the ring and grows it
        ASSERT_EQ(queue.QueueIn(bufs[i].Get()), 0);
    }
    EXPECT_EQ(queue.GetCount(), 15);
    for (std::uint32_t i = 5; i < 20; ++i) {
        ASSERT_EQ(queue.QueueOut(out), 0);
        EXPECT_EQ(out->GetSeq(), i);
        out.Reset();
    }
    EXPECT_EQ(bufs[0]->RefCount(), 1);

    // The same buffer may be queued twice. Each entry owns a reference, so Clear has to drop two
    // to bring the count from 3 back to 1.
    ASSERT_EQ(queue.QueueIn(bufs[0].Get()), 0);
    ASSERT_EQ(queue.QueueIn(bufs[0].Get()), 0);
    queue.Clear();
    EXPECT_EQ(queue.GetCount(), 0);
    EXPECT_EQ(bufs[0]->RefCount(), 1);
}

TEST(BufQueue, RefusesThe2000thEntry) {
    CSafeBufQueue queue;
    CRefPtr<CDatBuf> buf;
    ASSERT_EQ(CDatBuf::Create(buf), 0);
    // One buffer fills the whole queue, since entries need not differ. The refused entry must not
    // leave a reference behind, hence exactly 1 + kLimit.
    for (int i = 0; i < CBufQueue::kLimit; ++i) {
        ASSERT_EQ(queue.QueueIn(buf.Get()), 0);
    }
    EXPECT_EQ(queue.QueueIn(buf.Get()), -1);
    EXPECT_EQ(buf->RefCount(), 1 + CBufQueue::kLimit);
    queue.Clear();
    EXPECT_EQ(buf->RefCount(), 1);
}

TEST(BufQueue, SafeQueueKeepsEachProducersOrder) {
    CSafeBufQueue queue;
    constexpr int kProducers = 3;
    constexpr int kEach = 400;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        // The producer number is captured by value because the loop variable changes while the
        // threads run.
        producers.emplace_back([&queue, p] {
            for (int i = 0; i < kEach; ++i) {
                CRefPtr<CDatBuf> buf;
                ASSERT_EQ(CDatBuf::Create(buf), 0);
                buf->SetUid(static_cast<std::uint32_t>(p));
                buf->SetSeq(static_cast<std::uint32_t>(i));
                while (queue.QueueIn(buf.Get()) != 0) {
                }
            }
        });
    }
    std::vector<std::uint32_t> next(kProducers, 0);
    for (int received = 0; received < kProducers * kEach;) {
        CRefPtr<CDatBuf> out;
        if (queue.QueueOut(out) == 0) {
            // The uid names the producer and the sequence number its position. Producers may
            // interleave freely, so each has its own next expected number.
            EXPECT_EQ(out->GetSeq(), next[out->GetUid()]++);
            ++received;
        }
    }
    for (auto& t : producers) {
        t.join();
    }
}

TEST(ParStrmType, AudioTypeCloneAndCodecData) {
    CRefPtr<CParStrmType> type;
    ASSERT_EQ(CParStrmType::MakeAudioType(type, 4106, 48000, 2, 16, kFrameDuration20Ms, 32000), 0);
    EXPECT_EQ(type->GetMajorType(), kMajorTypeAudio);
    EXPECT_EQ(type->GetCodecId(), 4106);
    EXPECT_EQ(type->GetBitRate(), 32000);
    // 200000 units for 20 ms makes one unit 100 ns.
    EXPECT_EQ(type->GetFrameDuration(), 200000);
    StrmDetails details;
    type->GetDetails(&details);
    EXPECT_EQ(details.sampleRate, 48000);
    EXPECT_EQ(details.bitsPerSample, 16);
    EXPECT_EQ(details.channels, 2);

    std::uint8_t* data = nullptr;
    ASSERT_EQ(type->ReallocCodecData(3, &data), 0);
    std::memcpy(data, "\x11\x22\x33", 3);
    CRefPtr<CParStrmType> clone;
    ASSERT_EQ(type->Clone(clone), 0);
    data[0] = 0x99;  // the clone has its own copy
    std::int32_t length = 0;
    const std::uint8_t* cloneData = nullptr;
    clone->GetCodecData(&length, &cloneData);
    ASSERT_EQ(length, 3);
    EXPECT_EQ(cloneData[0], 0x11);
    EXPECT_EQ(clone->Details().channels, 2);

    // The arrow matters: this clears the fields of the type object, whereas a dot would empty the
    // holder.
    clone->Reset();
    clone->GetCodecData(&length, &cloneData);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(cloneData, nullptr);
    EXPECT_EQ(clone->GetCodecId(), 0);
    EXPECT_EQ(clone->Details().sampleRate, 0);
    ASSERT_EQ(type->ReallocCodecData(0, &data), 0);
    EXPECT_EQ(data, nullptr);
    // The limit is exclusive: a request for exactly kCodecDataLimit bytes already stops the
    // process. A size of 0, as above, succeeds and yields a null pointer.
    EXPECT_DEATH(type->ReallocCodecData(CParStrmType::kCodecDataLimit, &data), "");
    EXPECT_DEATH((void)type->CopyFrom(nullptr), "");
}

}  // namespace
