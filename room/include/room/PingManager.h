#pragma once
// Probing of a room's voice servers: one ciphered probe (command 388, sub-command 27) to every
// address and port, at most one second of waiting, and the answering addresses reported sorted by
// round trip. Everything runs on the main loop, where the probe socket lives and answers arrive.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ProtocolDelegate.h"
#include "core/UdpProtocolDriver.h"
#include "login/MemSig.h"
#include "login/RandomSource.h"
#include "platform/Clock.h"
#include "platform/Loop.h"
#include "platform/NetworkService.h"
#include "room/VoiceServer.h"

namespace room {

// Sent in every probe and expected back unchanged in its answer.
inline constexpr std::string_view kProbeMarker = "vr-probe-echo!";
inline constexpr std::int32_t kNoAnswerDelay = 100000;
inline constexpr platform::Millis kPingTimeout{1000};

struct PingHost {
    // IPv4 address with the first octet in the lowest byte.
    std::uint32_t ip = 0;
    // Used instead of ip when present.
    std::optional<std::string> host;
    std::int32_t type = 0;
};

struct PingAddr {
    std::uint64_t ip = 0;  // as PingHost::ip
    std::int32_t port = 0;
    std::uint32_t index = 0;  // from 1 within a sweep
    std::int32_t type = 0;
    std::int32_t delay = kNoAnswerDelay;  // round trip in milliseconds

    [[nodiscard]] bool sameProbe(const PingAddr& other) const {
        return ip == other.ip && port == other.port && index == other.index;
    }
    friend bool operator==(const PingAddr&, const PingAddr&) = default;
};

// Dotted text of an address whose first octet is in the lowest byte, and back (none for text that
// is not four decimal octets).
[[nodiscard]] std::string dottedAddress(std::uint64_t ip);
[[nodiscard]] std::optional<std::uint32_t> parseDottedAddress(std::string_view text);

class PingManager;

class PingCallback {
public:
    virtual ~PingCallback() = default;
    // The answered addresses, smallest delay first.
    virtual void onPingSuccess(PingManager& /*manager*/, const std::vector<PingAddr>& /*addrs*/) {}
    // Nothing answered: code 1 and every probe sent, in sending order.
    virtual void onPingFail(PingManager& /*manager*/, int /*code*/, const std::vector<PingAddr>& /*addrs*/) {}
};

// One sweep of probes over its own UDP driver, bound to any free local port.
class PingTask {
public:
    PingTask(std::vector<PingHost> hosts, std::vector<std::int32_t> ports, PingManager& manager);
    ~PingTask();
    PingTask(const PingTask&) = delete;
    PingTask& operator=(const PingTask&) = delete;

    void ping();
    [[nodiscard]] bool isAllPingFinished() const;
    void close();
    PingAddr sendPing(const std::string& host, std::int32_t port, std::int32_t type);
    PingAddr sendPingTo(std::uint32_t ip, std::int32_t port, std::int32_t type);

private:
    std::vector<PingHost> m_hosts;
    std::vector<std::int32_t> m_ports;
    PingManager* m_pingManager;
    std::unique_ptr<core::UdpProtocolDriver> m_driver;
    std::int32_t m_current_ping_index = 1;
    std::int32_t m_max_ping_count = 0;
};

class PingManager final : public core::ProtocolDelegate {
public:
    PingManager(platform::Loop& mainLoop, platform::NetworkService& network,
                const platform::WallClock& wallClock, const login::MemSig& st, std::uint32_t uin,
                login::RandomSource* cipherRandom = nullptr);
    ~PingManager() override;
    PingManager(const PingManager&) = delete;
    PingManager& operator=(const PingManager&) = delete;

    // Ignored while a sweep runs or when either list is empty. The callback is held weakly: a room
    // that has gone is not called back.
    void pingWithHosts(const std::vector<PingHost>& hosts, const std::vector<std::int32_t>& ports,
                       std::weak_ptr<PingCallback> callback);
    // Ends the sweep without a callback and forgets its results.
    void clear();
    void SetRoomDeallocFlag() { m_roomDealloc = true; }
    [[nodiscard]] const std::optional<PingAddr>& bestAddr() const { return m_bestAddr; }
    [[nodiscard]] bool isPinging() const { return m_pinging; }

    [[nodiscard]] bool onlyReturnAllCompleted() const { return m_onlyReturnAllCompleted; }
    void setOnlyReturnAllCompleted(bool value) { m_onlyReturnAllCompleted = value; }
    [[nodiscard]] std::uint32_t uin() const { return m_uin; }
    void setUin(std::uint32_t uin) { m_uin = uin; }
    [[nodiscard]] const std::optional<SessionKey>& sigKey() const { return m_codec.key(); }
    void setSigKey(std::optional<SessionKey> key) { m_codec.setKey(key); }
    [[nodiscard]] const Bytes& stKey() const { return m_stKey; }
    void setStKey(Bytes key) { m_stKey = std::move(key); }

    // As the probe driver's body codec.
    std::optional<std::uint8_t> getProtocolHeader() override { return kVoiceStartByte; }
    std::uint32_t length(core::Request& request) override { return m_codec.length(request); }
    void pack(const core::Request& request, core::OutputStream& out) override {
        VoiceBodyCodec::pack(request, out);
    }
    bool unpack(core::InputStream& in, core::Message& message) override {
        return m_codec.unpack(in, message);
    }
    void onReceive(core::Message& message) override;
    platform::Loop* get_dispatch_queue() override { return m_loop; }

private:
    friend class PingTask;

    void doPing(std::uint64_t sweep);
    // A probe of the current sweep went out (or could not be built).
    void onSent(const PingAddr& addr);
    void onFinishPing(PingAddr addr);
    void onComplete();
    void onTimeout();
    void stopTimer();
    void closeTask();
    [[nodiscard]] std::shared_ptr<PingCallback> liveCallback() const;
    [[nodiscard]] std::uint32_t nowMillis32() const;

    platform::Loop* m_loop;
    platform::NetworkService& m_network;
    const platform::WallClock& m_wallClock;
    VoiceBodyCodec m_codec;
    Bytes m_stKey;
    std::uint32_t m_uin;
    bool m_onlyReturnAllCompleted = false;
    bool m_roomDealloc = false;

    std::vector<PingAddr> m_addrs;
    std::vector<PingAddr> m_complete_addrs;
    std::optional<PingAddr> m_bestAddr;
    bool m_pinging = false;
    std::weak_ptr<PingCallback> m_callback;
    std::int32_t m_send_ping_count = 0;
    std::int32_t m_recv_ping_count = 0;
    std::unique_ptr<PingTask> m_task;
    platform::TimerId m_timer;
    // Tells posted work which sweep it belongs to; work of an earlier sweep is dropped.
    std::uint64_t m_sweep = 0;
    std::shared_ptr<PingManager*> m_self;
};

}  // namespace room
