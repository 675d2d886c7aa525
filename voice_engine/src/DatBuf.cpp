/*
 * Moves data without copying bytes: a descriptor views part of a shared block, and CopyTo gives a
 * second descriptor the same view. The two New functions make objects for the pools, which reach
 * them through CreateBlk, while Create makes orphans. SetBlk sets the view, Room and SetLen let a
 * producer fill it, and GetBuf or View read it. OnRelease drops the block and the stream type, so
 * that a pooled descriptor holds on to neither.
 */
#include "DatBuf.h"

#include <algorithm>
#include <cstring>
#include <new>

// A size of 0 gives a valid block whose data pointer is null. If the object itself cannot be made,
// the bytes are freed with the local pointer.
CDatBlk* CDatBlk::New(std::int32_t size) {
    ENGINE_ASSERT(size >= 0);
    std::unique_ptr<std::uint8_t[]> data;
    if (size > 0) {
        data.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)]());
        if (!data) {
            return nullptr;
        }
    }
    return new (std::nothrow) CDatBlk(size, std::move(data));
}

int CDatBlk::Create(CRefPtr<CDatBlk>& out, std::int32_t size) {
    ENGINE_ASSERT(!out);
    CDatBlk* block = New(size);
    if (block == nullptr) {
        return -1;
    }
    // New leaves the count at 0; the holder made on the next line takes the first reference.
    block->MakeOrphan();
    out = CRefPtr<CDatBlk>(block);
    return 0;
}

int CDatBlk::GetData(std::uint8_t** data, std::int32_t* size) const {
    if (data == nullptr || size == nullptr) {
        return -1;
    }
    *data = m_data.get();
    *size = m_size;
    return 0;
}

CDatBuf* CDatBuf::New() {
    return new (std::nothrow) CDatBuf();
}

int CDatBuf::Create(CRefPtr<CDatBuf>& out) {
    ENGINE_ASSERT(!out);
    CDatBuf* buf = New();
    if (buf == nullptr) {
        return -1;
    }
    buf->MakeOrphan();
    out = CRefPtr<CDatBuf>(buf);
    return 0;
}

int CDatBuf::SetBlk(CDatBlk* block, std::int32_t offset, std::int32_t length) {
    ENGINE_ASSERT(offset >= 0 && length >= 0);
    // A null block has room 0, so only offset 0 with length 0 passes the check. The sum is taken
    // in 64 bits because two large 32-bit values could overflow. With a block of 3840 bytes and
    // offset 3000, length 840 passes and 841 does not.
    const std::int64_t room = block != nullptr ? block->GetLen() : 0;
    ENGINE_ASSERT(static_cast<std::int64_t>(offset) + length <= room);
    // The new holder takes its reference before the old one is dropped, so setting the block
    // already held is fine.
    m_block = CRefPtr<CDatBlk>(block);
    m_offset = offset;
    m_length = length;
    return 0;
}

int CDatBuf::GetBlk(CRefPtr<CDatBlk>* block, std::int32_t* offset, std::int32_t* length) const {
    if (block == nullptr || offset == nullptr || length == nullptr) {
        return -1;
    }
    ENGINE_ASSERT(!*block);
    *block = m_block;
    *offset = m_offset;
    *length = m_length;
    return 0;
}

// Unlike View, this gives a real start pointer for a view of length 0, so callers can tell an
// empty view from a missing block.
int CDatBuf::GetBuf(std::uint8_t** data, std::int32_t* length) const {
    ENGINE_ASSERT(data != nullptr && length != nullptr);
    if (!m_block) {
        *data = nullptr;
        *length = 0;
        return -1;
    }
    *data = m_block->Data() + m_offset;
    *length = m_length;
    return 0;
}

std::span<std::uint8_t> CDatBuf::View() const {
    if (!m_block || m_length == 0) {
        return {};
    }
    return {m_block->Data() + m_offset, static_cast<std::size_t>(m_length)};
}

std::span<std::uint8_t> CDatBuf::Room() const {
    if (!m_block) {
        return {};
    }
    return {m_block->Data() + m_offset, static_cast<std::size_t>(GetMaxLen())};
}

// Moves only the end of the view and touches no bytes. A shortened view can grow again, because
// the limit depends on the offset and not on the current length.
int CDatBuf::SetLen(std::int32_t length) {
    if (!m_block) {
        return -1;
    }
    ENGINE_ASSERT(length >= 0 && length <= GetMaxLen());
    m_length = length;
    return 0;
}

std::int32_t CDatBuf::GetMaxLen() const {
    // SetBlk keeps the offset within the block, so this is not negative. A block of 3840 bytes
    // viewed from 40 gives 3800, whatever the view's length.
    return m_block ? m_block->GetLen() - m_offset : 0;
}

void CDatBuf::CopyTo(CDatBuf* other) const {
    ENGINE_ASSERT(other != nullptr);
    CopyPropertiesTo(other);
    other->SetBlk(m_block.Get(), m_offset, m_length);
}

void CDatBuf::CopyPropertiesTo(CDatBuf* other) const {
    ENGINE_ASSERT(other != nullptr);
    if (other == this) {
        return;
    }
    other->m_sequence = m_sequence;
    other->m_time = m_time;
    other->m_uid = m_uid;
    other->m_type = m_type;
    other->m_flags = m_flags;
    // The stream type is shared by reference, not cloned, so both descriptors see later changes to
    // it.
    other->m_strmType = m_strmType;
    other->m_source1 = m_source1;
    other->m_source2 = m_source2;
    other->m_sampleRate = m_sampleRate;
    other->m_channels = m_channels;
    other->m_extraCount = m_extraCount;
    other->m_index = m_index;
}

void CDatBuf::GetFormat(std::int32_t* sampleRate, std::int32_t* channels) const {
    if (sampleRate != nullptr) {
        *sampleRate = m_sampleRate;
    }
    if (channels != nullptr) {
        *channels = m_channels;
    }
}

void CDatBuf::SetFormat(std::int32_t sampleRate, std::int32_t channels) {
    m_sampleRate = sampleRate;
    m_channels = channels;
}

void CDatBuf::GetSource(std::uint32_t* first, std::uint32_t* second, std::uint16_t* third) const {
    if (first != nullptr) {
        *first = m_source1;
    }
    if (second != nullptr) {
        *second = m_source2;
    }
    if (third != nullptr) {
        *third = m_source3;
    }
}

// Leaves the third word as it was; only the longer form and OnRelease write it.
void CDatBuf::SetSource(std::uint32_t first, std::uint32_t second) {
    m_source1 = first;
    m_source2 = second;
}

void CDatBuf::SetSource(std::uint32_t first, std::uint32_t second, std::uint16_t third) {
    SetSource(first, second);
    m_source3 = third;
}

void CDatBuf::GetStrmType(CRefPtr<CParStrmType>& out) const {
    ENGINE_ASSERT(!out);
    out = m_strmType;
}

void CDatBuf::SetStrmType(CParStrmType* type) {
    m_strmType = CRefPtr<CParStrmType>(type);
}

void CDatBuf::SetExtra(const std::uint8_t* bytes, std::int32_t count) {
    // A count of 7 is stored, while 8 clears the count instead of storing a shortened copy.
    if (bytes == nullptr || count < 1 || count > kExtraMax) {
        m_extraCount = 0;
        return;
    }
    std::memcpy(m_extra, bytes, static_cast<std::size_t>(count));
    m_extraCount = count;
}

// The span points into the descriptor itself, so it must not outlive the caller's reference.
std::span<const std::uint8_t> CDatBuf::GetExtra() const {
    const auto count = static_cast<std::size_t>(std::clamp(m_extraCount, 0, kExtraMax));
    return {m_extra, count};
}

void CDatBuf::OnRelease() {
    m_offset = 0;
    m_length = 0;
    m_sequence = 0;
    m_time = 0;
    m_uid = 0;
    m_flags = 0;
    m_extraCount = 0;
    m_source1 = 0;
    m_source2 = 0;
    m_source3 = 0;
    m_index = 0;
    m_type = kDefaultType;
    // Without this, an idle descriptor in the pool would keep its block from going back for reuse.
    m_block.Reset();
    m_strmType.Reset();
}

int CDatBlkAlloc::Init(std::int32_t blockSize, int count, bool blocking) {
    ENGINE_ASSERT(blockSize > 0);
    // Must be set before InitPool, which can already make blocks through CreateBlk, and that reads
    // the size.
    m_blockSize = blockSize;
    return InitPool(count, blocking);
}

int CDatBlkAlloc::GetBlk(CRefPtr<CDatBlk>& out) {
    return GetTypedBlk(out);
}

CRefBlk* CDatBlkAlloc::CreateBlk() {
    return CDatBlk::New(m_blockSize);
}

int CDatBufAlloc::Init(int count, bool blocking) {
    return InitPool(count, blocking);
}

int CDatBufAlloc::GetBlk(CRefPtr<CDatBuf>& out) {
    return GetTypedBlk(out);
}

CRefBlk* CDatBufAlloc::CreateBlk() {
    return CDatBuf::New();
}
