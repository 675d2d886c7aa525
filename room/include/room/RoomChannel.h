#pragma once
// What a room session needs of the outside: the proxy channel, the voice session holder, the
// user's answer to the mobile-data question. Small seams that the session factory fills from the
// core and tests fake. Main loop only, except WwanAnswer.

#include <atomic>
#include <cstdint>
#include <span>

#include "core/ServerDelegate.h"
#include "core/SessionObjects.h"

namespace core {
class ProxyServer;
class InterfaceManager;
}  // namespace core

namespace room {

// The proxy channel as the room uses it.
class RoomChannel {
public:
    virtual ~RoomChannel() = default;
    // A delegate listed already is not added again.
    virtual void registDelegate(core::ServerDelegate* delegate) = 0;
    virtual void unregistDelegate(core::ServerDelegate* delegate) = 0;
    virtual bool sendData(std::span<const std::uint8_t> payload, std::uint16_t command,
                          std::uint8_t subcmd) = 0;
    // With an extra block sent in plain after the body.
    virtual bool sendDataWithExtra(std::span<const std::uint8_t> payload, std::span<const std::uint8_t> extra,
                                   std::uint16_t command, std::uint8_t subcmd) = 0;
    [[nodiscard]] virtual std::uint32_t getUin() const = 0;
    // For a query answered by the same command and sub-command that the room's set-up waits for:
    // asked again after each break of the link until the answer comes.
    virtual bool sendAwaitingReply(std::span<const std::uint8_t> payload, std::uint16_t command,
                                   std::uint8_t subcmd) {
        return sendData(payload, command, subcmd);
    }
};

class ProxyRoomChannel final : public RoomChannel {
public:
    explicit ProxyRoomChannel(core::ProxyServer& proxy) : m_proxy(proxy) {}
    void registDelegate(core::ServerDelegate* delegate) override;
    void unregistDelegate(core::ServerDelegate* delegate) override;
    bool sendData(std::span<const std::uint8_t> payload, std::uint16_t command, std::uint8_t subcmd) override;
    bool sendDataWithExtra(std::span<const std::uint8_t> payload, std::span<const std::uint8_t> extra,
                           std::uint16_t command, std::uint8_t subcmd) override;
    [[nodiscard]] std::uint32_t getUin() const override;
    bool sendAwaitingReply(std::span<const std::uint8_t> payload, std::uint16_t command,
                           std::uint8_t subcmd) override;

private:
    core::ProxyServer& m_proxy;
};

// Where the process keeps its voice session.
class VoiceSessionHost {
public:
    virtual ~VoiceSessionHost() = default;
    // None outside a voice session.
    [[nodiscard]] virtual core::IVoiceManager* voiceManager() = 0;
    // Makes and keeps the voice session of a sub-room; none where voice is not built.
    virtual core::IVoiceManager* makeVoiceManager(std::uint32_t subRoomId, std::uint32_t uin) = 0;
};

class InterfaceManagerVoiceHost final : public VoiceSessionHost {
public:
    explicit InterfaceManagerVoiceHost(core::InterfaceManager& manager) : m_manager(manager) {}
    [[nodiscard]] core::IVoiceManager* voiceManager() override;
    core::IVoiceManager* makeVoiceManager(std::uint32_t subRoomId, std::uint32_t uin) override;

private:
    core::InterfaceManager& m_manager;
};

// The user's answer to the question whether voice and video may use the mobile network. Written by
// the hall and room screens, read by the rejoin decisions; once answered it is never unasked.
// Any thread.
class WwanAnswer {
public:
    static constexpr int kNotAsked = 0;
    static constexpr int kRefused = 1;
    static constexpr int kAllowed = 2;

    // The process's answer.
    [[nodiscard]] static WwanAnswer& shared();

    [[nodiscard]] int get() const { return m_answer.load(std::memory_order_relaxed); }
    // Only kRefused and kAllowed are taken.
    void set(int answer) {
        if (answer == kRefused || answer == kAllowed) {
            m_answer.store(answer, std::memory_order_relaxed);
        }
    }

private:
    std::atomic<int> m_answer{kNotAsked};
};

}  // namespace room
