#pragma once
// Base of the TCP channels: builds Requests stamped with the channel's uin and sends payloads.

#include <cstdint>
#include <memory>
#include <span>

#include "core/ByteStreams.h"
#include "core/Request.h"

namespace core {

// The heartbeat is the only request that asks for a sequence number on the proxy.
inline constexpr std::uint16_t kHelloCommand = 12545;
inline constexpr std::uint8_t kHelloSubcommand = 4;

class NetworkInterface {
public:
    virtual ~NetworkInterface() = default;

    // A stream in which a service writes a payload (capacity 0: the default of 32).
    [[nodiscard]] static std::unique_ptr<ByteArrayOutputStream> createPayloadStream(std::size_t capacity);

    // Own uin, flag 1, no reserved block.
    [[nodiscard]] Request createRequest(std::uint16_t command, std::uint8_t subcmd = 0) const;

    [[nodiscard]] virtual std::uint32_t getUin() const { return 0; }
    // True when handed to the channel (not delivered). The base accepts nothing.
    virtual bool sendAsynTcpData(Request& request);

    // The heartbeat 12545/4 sent through this form carries a sequence number; nothing else does.
    bool sendPayload(std::span<const std::uint8_t> payload, std::uint16_t command, std::uint8_t subcmd);
    bool sendPayloadWithReserve(std::span<const std::uint8_t> payload, std::span<const std::uint8_t> reserved,
                                std::uint16_t command, std::uint8_t subcmd);
    bool sendPayload(std::span<const std::uint8_t> payload, std::span<const std::uint8_t> extra,
                     std::span<const std::uint8_t> reserved, std::uint16_t command, std::uint8_t subcmd);
    bool sendPayloadReserved(std::span<const std::uint8_t> payload, std::span<const std::uint8_t> reserved,
                             std::uint16_t command, std::uint8_t subcmd);
    bool sendPayloadExtra(std::span<const std::uint8_t> payload, std::span<const std::uint8_t> extra,
                          std::uint16_t command, std::uint8_t subcmd);

private:
    bool send(std::span<const std::uint8_t> payload, std::span<const std::uint8_t> extra,
              std::span<const std::uint8_t> reserved, std::uint16_t command, std::uint8_t subcmd,
              bool askSequence);
};

}  // namespace core
