#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Liveness.h"
#include "platform/Loop.h"
#include "platform/NetworkService.h"
#include "platform/TcpSocket.h"

namespace stats {

// Counts how users open rooms, by entry path, and reports the counts to the report server over a
// short TCP connection of its own; a confirming two-byte reply takes the reported counts off.
// Owned by the main loop: every call is made there and the connection delivers there.
class JoinEventReport {
public:
    static constexpr std::size_t kCounters = 100;
    // Entry paths: recent rooms, a category's rooms, my rooms, followed anchors, join by number,
    // recommended rooms, the sub-room tree. Only these are sent.
    static constexpr std::size_t kSentCounters = 7;

    struct Settings {
        // No host: no report.
        std::string host;
        std::uint16_t port = 8000;
        platform::Millis connectTimeout{10000};
        platform::Millis replyTimeout{10000};
    };
    // The current user's uin; 0 when nobody is logged in.
    using UinSource = std::function<std::uint32_t()>;

    JoinEventReport(platform::Loop& owner, platform::NetworkService& network, UinSource uin,
                    Settings settings);
    ~JoinEventReport();
    JoinEventReport(const JoinEventReport&) = delete;
    JoinEventReport& operator=(const JoinEventReport&) = delete;

    // counter[index] += count; an index outside the counters is ignored.
    void reportEvent(int index, std::int32_t count = 1);
    // Starts one report, unless a connection is open already.
    void reportToServer();
    void close();

    [[nodiscard]] std::array<std::int32_t, kCounters> counters() const;
    [[nodiscard]] std::int32_t seq() const { return m_seq; }
    // A report connection is open.
    [[nodiscard]] bool busy() const { return m_socket != nullptr; }

    // The report packet: F1 00, the message length (32-bit big-endian), the encoded message.
    // Empty when the message does not fit the 1024 bytes the server accepts.
    [[nodiscard]] static std::vector<std::uint8_t> buildPacket(
        std::uint32_t uin, std::span<const std::int32_t, kSentCounters> counters, std::int32_t seq);

private:
    void onConnected();
    void onRead(std::vector<std::uint8_t> bytes);
    void closeLater();

    platform::Loop& m_owner;
    platform::NetworkService& m_network;
    UinSource m_uin;
    Settings m_settings;
    std::array<std::int32_t, kCounters> m_counters{};
    std::int32_t m_seq = 0;
    // What the packet on the open connection carried, taken off when it is confirmed.
    std::array<std::int32_t, kSentCounters> m_sent{};
    std::vector<std::uint8_t> m_reply;
    std::unique_ptr<platform::TcpSocket> m_socket;
    platform::Liveness m_liveness;
};

}  // namespace stats
