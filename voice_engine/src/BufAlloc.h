// The pair of pools that every node and engine thread takes its output buffers from.
#pragma once

#include <cstdint>

#include "DatBuf.h"

class BufAlloc {
public:
    static constexpr std::int32_t kDefaultBlockSize = 3840;

    // A block pool of kDefaultBlockSize bytes and a descriptor pool, each with 1 object made ahead,
    // neither blocking.
    BufAlloc();
    virtual ~BufAlloc();
    BufAlloc(const BufAlloc&) = delete;
    BufAlloc& operator=(const BufAlloc&) = delete;

    // A descriptor viewing a whole block into out (which must be empty); 0. -1 when a pool is
    // missing; another nonzero result with out empty when either pool has nothing to give.
    [[nodiscard]] int GetBuf(CRefPtr<CDatBuf>& out);

    // Replaces both pools by new ones with blocks of blockSize bytes (which must be positive).
    // Buffers handed out before keep their blocks. 0, or -1 when the new pools could not be made
    // (GetBuf then fails).
    int ResetSize(std::int32_t blockSize);

    std::int32_t BlockSize() const { return m_blkAlloc ? m_blkAlloc->BlockSize() : 0; }

private:
    CRefPtr<CDatBufAlloc> m_bufAlloc;
    CRefPtr<CDatBlkAlloc> m_blkAlloc;
};
