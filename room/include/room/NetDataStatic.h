#pragma once
// Bytes of the proxy connection for the room's waiting panel. Used on the main loop only.

#include <cstddef>
#include <cstdint>

#include "core/ProtocolDriver.h"
#include "core/SessionObjects.h"

namespace room {

// The locator's traffic counter: the proxy driver adds every frame while the locator holds it.
class NetDataStatic final : public core::ITrafficCounter {
public:
    void addProxyData(std::int32_t bytes) override { m_proxyData = wrappingAdd(m_proxyData, bytes); }
    // Nothing feeds it yet; kept so that the total stays proxy plus voice.
    void addAudioData(std::int32_t bytes) { m_audioData = wrappingAdd(m_audioData, bytes); }
    void resetStatic() {
        m_proxyData = 0;
        m_audioData = 0;
    }
    [[nodiscard]] std::uint32_t getDataStatic() const {
        return static_cast<std::uint32_t>(m_proxyData) + static_cast<std::uint32_t>(m_audioData);
    }
    // For the proxy driver's traffic hook; the counter must outlive the driver's hook.
    [[nodiscard]] core::TrafficHook proxyTrafficHook() {
        return [this](std::size_t bytes) { addProxyData(static_cast<std::int32_t>(bytes)); };
    }

private:
    static std::int32_t wrappingAdd(std::int32_t a, std::int32_t b) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
    }

    // Wrap like the 32-bit counters they stand for, without signed overflow.
    std::int32_t m_proxyData = 0;
    std::int32_t m_audioData = 0;
};

}  // namespace room
