/*
 * Holds received buffers in a map ordered by sequence number and shortens the queue from its
 * lowest key. m_store is what waits for play-out, while m_seen remembers numbers after their
 * frames have left and so turns away late copies. Map nodes move between the store and m_spare,
 * which saves an allocation whenever a spare one is at hand. m_eosStored has to follow the markers
 * going in and out, because TrimToCount and DropFront refuse to work while it is not zero.
 */
#include "framework/CJBBuffer.h"

#include <algorithm>

#include "libOSCpp/SysLog.h"

namespace {

constexpr int kTrimMinMs = 2000;
constexpr int kLowRateDropStep = 25;

}  // namespace

CJBBuffer::CJBBuffer() {
    m_spare.reserve(kSpareNodes);
}

void CJBBuffer::Recycle(Store::node_type node) {
    node.mapped().Reset();
    // Beyond the reserved capacity the node is freed on return, so the vector does not have to
    // grow.
    if (m_spare.size() < kSpareNodes) {
        m_spare.push_back(std::move(node));
    }
}

int CJBBuffer::Insert(CDatBuf* buffer, int seq) {
    if (buffer == nullptr) {
        return -1;
    }
    if (seq < 1) {
        // With 120 inserted last the marker goes to 130, which leaves 121 to 129 free for frames
        // that arrive after it.
        seq = m_lastInserted + kEosOffset;
    }
    if (!m_seen.emplace(seq, buffer->GetFlags()).second) {
        ++m_duplicates;
        return -1;
    }
    if (m_seen.size() >= kSeenLimit) {
        // Forgets the lowest number rather than the oldest entry, so it may be the one just added.
        m_seen.erase(m_seen.begin());
    }
    if (m_rateClass == kRateUnset && (buffer->GetFlags() & DBF_EOS) == 0) {
        const CParStrmType* type = buffer->StrmType();
        if (type == nullptr) {
            EngineLog(GeneralLog(), "[info] jb insert get type error\n");
            m_rateClass = kRateLow;
        } else {
            m_rateClass = type->Details().sampleRate >= kHighRateMin ? kRateHigh : kRateLow;
        }
    }
    if (m_spare.empty()) {
        if (!m_store.emplace(seq, CRefPtr<CDatBuf>(buffer)).second) {
            return -1;
        }
    } else {
        Store::node_type node = std::move(m_spare.back());
        m_spare.pop_back();
        // A map key can be changed only while its node is outside the map, which is why nodes are
        // extracted and reinserted.
        node.key() = seq;
        node.mapped() = CRefPtr<CDatBuf>(buffer);
        auto inserted = m_store.insert(std::move(node));
        if (!inserted.inserted) {
            Recycle(std::move(inserted.node));
            return -1;
        }
    }
    if ((buffer->GetFlags() & DBF_EOS) != 0) {
        ++m_eosStored;
    }
    m_lastInserted = seq;
    m_highest = std::max(m_highest, seq);
    return 0;
}

int CJBBuffer::Get(int seq, CRefPtr<CDatBuf>& out) {
    ENGINE_ASSERT(!out);
    auto it = m_store.find(seq);
    if (it == m_store.end()) {
        return -1;
    }
    // The frame is moved out first, since Recycle releases whatever the node still holds.
    out = std::move(it->second);
    Recycle(m_store.extract(it));
    if ((out->GetFlags() & DBF_EOS) != 0) {
        --m_eosStored;
        Clear();
    }
    return 0;
}

int CJBBuffer::Clear() {
    const int released = Count();
    // m_lastInserted survives, so a marker put into the emptied store still gets a key counted
    // from the old numbering.
    m_store.clear();
    m_eosStored = 0;
    m_rateClass = kRateUnset;
    m_seen.clear();
    m_highest = 0;
    m_lastVideoTs = 0;
    return released;
}

int CJBBuffer::FirstKey() const {
    return m_store.empty() ? -1 : m_store.begin()->first;
}

int CJBBuffer::FindFrom(int seq, std::uint32_t* flags) const {
    if (m_store.empty()) {
        return -1;
    }
    auto it = m_store.lower_bound(seq);
    if (it == m_store.end()) {
        it = m_store.begin();
    }
    if (flags != nullptr) {
        *flags = it->second->GetFlags();
    }
    return it->first;
}

void CJBBuffer::SetUid(std::uint32_t uid) {
    if (uid != m_uid) {
        m_seen.clear();
    }
    m_uid = uid;
}

void CJBBuffer::PopFront() {
    if ((m_store.begin()->second->GetFlags() & DBF_EOS) != 0) {
        --m_eosStored;
    }
    Recycle(m_store.extract(m_store.begin()));
}

int CJBBuffer::TrimToCount(int n) {
    // At 20 ms a frame, 99 entries (1980 ms) are refused and 100 pass. Passing also means that the
    // store is not empty, as PopFront requires.
    if (HasEos() || static_cast<std::int64_t>(m_frameMs) * Count() < kTrimMinMs) {
        return -1;
    }
    int removed = 0;
    do {
        PopFront();
        ++removed;
    } while (!m_store.empty() && Count() > n);
    return removed;
}

int CJBBuffer::DropFront(int n) {
    if (HasEos()) {
        return -1;
    }
    if (m_rateClass == kRateLow) {
        if (m_store.empty() || m_store.begin()->first % kLowRateDropStep != 0) {
            return -1;
        }
        PopFront();
        return 1;
    }
    int removed = 0;
    while (!m_store.empty() && Count() > n) {
        PopFront();
        ++removed;
    }
    return removed;
}

int CJBBuffer::DropMs(int ms) {
    if (m_frameMs <= 0 || ms <= 0) {
        return -1;
    }
    int removed = 0;
    // Rounds down to whole frames: 50 ms at 20 ms a frame removes two.
    for (int n = ms / m_frameMs; n > 0 && !m_store.empty(); --n) {
        PopFront();
        ++removed;
    }
    return removed;
}

std::uint32_t CJBBuffer::LastVideoTs() {
    for (const auto& [seq, buffer] : m_store) {
        if ((buffer->GetFlags() & DBF_VIDEO_TS) != 0 && (buffer->GetFlags() & DBF_EOS) == 0) {
            m_lastVideoTs = buffer->GetTime();
            break;
        }
    }
    return m_lastVideoTs;
}

int CJBBuffer::DropBeforeVideoTs(std::uint32_t ts) {
    int removed = 0;
    while (!m_store.empty()) {
        const CDatBuf& lowest = *m_store.begin()->second;
        // A frame without a video time stamp stops the search, even when older stamped frames
        // follow it.
        if ((lowest.GetFlags() & DBF_VIDEO_TS) == 0 || lowest.GetTime() >= ts) {
            break;
        }
        PopFront();
        ++removed;
    }
    return removed;
}
