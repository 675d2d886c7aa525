/*
 * Sets up and clears an engine's buffer pool and node list, reduces the channel meters to one play
 * level, and swaps the test sound. A pool is kept only once Init succeeds, so a failed Prepare
 * leaves none. SetContext ties a node to its context.
 */
#include "framework/EngineContext.h"

#include <algorithm>
#include <new>

#include "Node.h"

int EngineContext::Prepare() {
    m_bufAlloc.Reset();
    m_nodes.SetHead(nullptr);
    CRefPtr<CDatBufAlloc> pool(new (std::nothrow) CDatBufAlloc());
    if (!pool || pool->Init(kPoolDescriptors, false) != 0) {
        return -1;
    }
    m_bufAlloc = std::move(pool);
    return 0;
}

void EngineContext::Release() {
    m_bufAlloc.Reset();
    m_nodes.SetHead(nullptr);
}

int EngineContext::GetPlayLevel(std::uint32_t* out) {
    if (out == nullptr) {
        return -1;
    }
    std::uint32_t loudest = 0;
    for (CAudioVolume& meter : m_channelMeters) {
        std::uint32_t level = 0;
        meter.GetLevel(&level);
        loudest = std::max(loudest, level);
    }
    *out = static_cast<std::uint32_t>(static_cast<float>(loudest) * m_levelFactor);
    return 0;
}

void EngineContext::StoreTestSound(const std::uint8_t* bytes, int len) {
    if (bytes == nullptr || len <= 0) {
        return;
    }
    // Copied before locking, so the mutex covers little more than a pointer swap; a reader still
    // holding the old sound keeps it alive.
    auto copy = std::make_shared<const std::vector<std::uint8_t>>(bytes, bytes + len);
    const std::lock_guard lock(m_testSoundMutex);
    m_testSound = std::move(copy);
}

std::shared_ptr<const std::vector<std::uint8_t>> EngineContext::GetTestSound() const {
    const std::lock_guard lock(m_testSoundMutex);
    return m_testSound;
}

void TNode::SetContext(EngineContext* context) {
    m_context = context;
    m_registry = context != nullptr ? &context->Nodes() : nullptr;
    // Runs last, so the hook finds both links already set.
    OnContextSet();
}
