/*
 * Hands out buffers with a data block already attached, drawing each from its own pool. Resizing
 * replaces both pools together, and requests fail while there are none.
 */
#include "BufAlloc.h"

#include <new>

BufAlloc::BufAlloc() {
    ResetSize(kDefaultBlockSize);
}

BufAlloc::~BufAlloc() = default;

int BufAlloc::GetBuf(CRefPtr<CDatBuf>& out) {
    ENGINE_ASSERT(!out);
    if (!m_bufAlloc || !m_blkAlloc) {
        return -1;
    }
    CRefPtr<CDatBlk> block;
    const int blockResult = m_blkAlloc->GetBlk(block);
    if (blockResult != 0) {
        return blockResult;
    }
    CRefPtr<CDatBuf> buffer;
    const int bufferResult = m_bufAlloc->GetBlk(buffer);
    if (bufferResult != 0) {
        return bufferResult;
    }
    buffer->SetBlk(block.Get(), 0, block->GetLen());
    // Assigned last, so out stays empty on every failure.
    out = std::move(buffer);
    return 0;
}

int BufAlloc::ResetSize(std::int32_t blockSize) {
    // The old pools go first, so a failed resize leaves none and GetBuf returns -1 until a later
    // resize succeeds.
    m_bufAlloc.Reset();
    m_blkAlloc.Reset();
    CRefPtr<CDatBlkAlloc> blocks(new (std::nothrow) CDatBlkAlloc());
    CRefPtr<CDatBufAlloc> buffers(new (std::nothrow) CDatBufAlloc());
    if (!blocks || !buffers || blocks->Init(blockSize, 1, false) != 0 || buffers->Init(1, false) != 0) {
        return -1;
    }
    m_blkAlloc = std::move(blocks);
    m_bufAlloc = std::move(buffers);
    return 0;
}
