// The packet store of one jitter node: received frames ordered by frame sequence number, the
// memory of sequence numbers already seen (for duplicates), and the trimming operations the node
// uses to shorten its queue.
//
// No lock of its own: only its jitter node touches it, under the node's mutex.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "framework/RecvFlags.h"

class CJBBuffer {
public:
    // The seen set never holds more sequence numbers than this.
    static constexpr std::size_t kSeenLimit = 1000;
    // Sequence numbers given to end-of-stream markers: this many after the last frame.
    static constexpr int kEosOffset = 10;
    // Streams below this sample rate are low-rate streams.
    static constexpr std::int32_t kHighRateMin = 24000;

    enum RateClass : int { kRateUnset = 0, kRateLow = 1, kRateHigh = 2 };

    CJBBuffer();
    CJBBuffer(const CJBBuffer&) = delete;
    CJBBuffer& operator=(const CJBBuffer&) = delete;

    // Stores buffer under seq (a seq below 1 means the last inserted + kEosOffset). -1 for a null
    // buffer, a sequence number seen before (counted as a duplicate) or an occupied key; else 0.
    int Insert(CDatBuf* buffer, int seq);
    // Removes the frame under seq into out (which must be empty); -1 when there is none. Taking an
    // end-of-stream marker out empties the whole store.
    int Get(int seq, CRefPtr<CDatBuf>& out);
    // Releases every frame and forgets the seen set, the rate class, the highest sequence number and
    // the last video time stamp; returns the number of entries released.
    int Clear();

    int Count() const { return static_cast<int>(m_store.size()); }
    // Entries that are not end-of-stream markers.
    int CountData() const { return Count() - m_eosStored; }
    bool HasEos() const { return m_eosStored != 0; }
    bool Contains(int seq) const { return m_store.count(seq) != 0; }
    // Whether a frame was stored under seq since the last Clear (within the seen set's bound).
    bool Seen(int seq) const { return m_seen.count(seq) != 0; }
    // Lowest stored seq, or -1 when empty.
    int FirstKey() const;
    // The lowest stored seq at or above seq, else the lowest stored seq; flags of that entry into
    // *flags (when given). -1 when empty.
    int FindFrom(int seq, std::uint32_t* flags) const;

    // A different uid forgets the seen set.
    void SetUid(std::uint32_t uid);

    // -1 with an end-of-stream marker stored or less than 2000 ms stored; else removes at least one
    // entry from the lowest seq up until at most n remain, and returns how many it removed.
    int TrimToCount(int n);
    // -1 with an end-of-stream marker stored. Low-rate stream: removes the lowest entry only when its
    // seq is a multiple of 25 (1), else -1. Otherwise removes from the lowest seq up while more than
    // n remain and returns the count.
    int DropFront(int n);
    // Removes up to ms worth of entries from the lowest seq up and returns the count; 0 when empty,
    // -1 for a frame duration or ms that is not positive.
    int DropMs(int ms);
    // Time field of the lowest stored entry that carries a video time stamp (remembered), or the
    // remembered value when none does.
    std::uint32_t LastVideoTs();
    // Removes entries from the lowest seq up while they carry a video time stamp below ts; returns
    // the count.
    int DropBeforeVideoTs(std::uint32_t ts);

    void SetFrameMs(int ms) { m_frameMs = ms; }
    int FrameMs() const { return m_frameMs; }
    int HighestSeq() const { return m_highest; }
    int DuplicateCount() const { return m_duplicates; }
    int GetRateClass() const { return m_rateClass; }

private:
    using Store = std::map<int, CRefPtr<CDatBuf>>;
    // Empty store nodes kept for the next insertions: each frame would otherwise cost a node
    // allocated on the receiving thread and freed on the render thread.
    static constexpr std::size_t kSpareNodes = 64;

    // Removes the lowest entry; the store must not be empty.
    void PopFront();
    // Releases the frame of a node taken out of the store and keeps the node for a later Insert.
    void Recycle(Store::node_type node);

    Store m_store;
    std::vector<Store::node_type> m_spare;  // capacity kSpareNodes, reserved at construction
    // End-of-stream markers in m_store, kept so that a play-out step, which asks for the data count
    // several times, does not walk the store each time.
    int m_eosStored = 0;
    std::map<int, std::uint32_t> m_seen;  // seq -> flags of the frame first stored under it
    std::uint32_t m_uid = 0;
    int m_duplicates = 0;
    int m_lastInserted = 0;
    int m_highest = 0;
    int m_frameMs = 20;
    int m_rateClass = kRateUnset;
    std::uint32_t m_lastVideoTs = 0;
};
