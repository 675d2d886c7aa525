#pragma once
// The heads of login frames: the 25-byte client head of requests and the 13-byte server head of
// replies, big-endian, with the frame layout around them. Pure codecs over bytes.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "login/PloginBytes.h"

namespace login {

inline constexpr std::uint16_t kLoginCommand = 0x0810;
inline constexpr std::uint16_t kTransferCommand = 0x0812;
inline constexpr std::size_t kClientHeadSize = 25;
inline constexpr std::size_t kServerHeadSize = 13;
// Start byte, u16 length and server head: what the first read of a reply takes.
inline constexpr std::size_t kReplyHeadSize = 16;
// The smallest reply: its head and the end byte.
inline constexpr std::size_t kMinReplyFrame = kReplyHeadSize + 1;
inline constexpr std::uint8_t kFrameStart = 0x02;
inline constexpr std::uint8_t kFrameEnd = 0x03;

inline constexpr std::uint8_t kKeyModeEcdh = 1;
inline constexpr std::uint8_t kKeyModeEcdhBack = 2;
inline constexpr std::uint8_t kKeyModePlain = 3;

struct stClientPkgHead {
    std::uint16_t wVersion = 0;
    std::uint16_t wCommand = 0;
    std::uint16_t wSeq_num = 0;
    std::uint32_t dwUin = 0;
    std::uint8_t cExtVer = 3;
    std::uint8_t cCmdVer = 0;
    std::uint8_t cRetryTimes = 0;
    std::uint32_t dwClientType = 0;
    std::uint32_t dwPubNo = 0;
    std::uint32_t dwInstanceID = 0;
};

struct stServerPkgHead {
    std::uint16_t wVersion = 0;
    std::uint16_t wCommand = 0;
    std::uint16_t wSeq_num = 0;
    std::uint32_t dwUin = 0;
    std::uint16_t wFlag = 0;
    std::uint8_t cRetryTimes = 0;
};

class PloginPkgHead {
public:
    [[nodiscard]] static PloginPkgHead initWithVer(std::uint16_t version, std::uint32_t pubNo,
                                                   std::uint32_t clientType);
    // The login engine's head: command version 7.
    [[nodiscard]] static PloginPkgHead initWithVerWithEcdh(std::uint16_t version, std::uint32_t pubNo,
                                                           std::uint32_t clientType);

    bool resetHead();
    // Appends the 25 bytes of the client head; 0.
    int encode(std::vector<std::uint8_t>& out) const;
    // Reads the 13-byte server head; 0, or -1 as soon as a field does not fit.
    [[nodiscard]] int decode(ReadCursor& cursor);

    void setPkgUin(std::uint32_t uin) { m_client.dwUin = uin; }
    std::uint32_t pkgUin() const { return m_client.dwUin; }
    void setPkgCmd(std::uint16_t command) { m_client.wCommand = command; }
    std::uint16_t pkgCmd() const { return m_client.wCommand; }
    void setCmdVer(std::uint8_t version) { m_client.cCmdVer = version; }
    std::uint8_t cmdVer() const { return m_client.cCmdVer; }

    const stClientPkgHead& client() const { return m_client; }
    const stServerPkgHead& server() const { return m_server; }

private:
    stClientPkgHead m_client;
    stServerPkgHead m_server;
};

// A complete request frame: start byte, length, client head, 0x01, key mode, the frame key,
// 0x01 0x02, the public key with its u16 length, the enciphered body, end byte. Empty when the
// frame would not fit its u16 length.
[[nodiscard]] std::vector<std::uint8_t> buildRequestFrame(const PloginPkgHead& head, std::uint8_t keyMode,
                                                          std::span<const std::uint8_t, 16> frameKey,
                                                          std::span<const std::uint8_t> publicKey,
                                                          std::span<const std::uint8_t> cipherBody);

// The first 16 bytes of a reply: the start byte, the frame length L (at least 17: a shorter frame
// cannot hold its head and end byte) and the server head decoded into the head.
[[nodiscard]] std::optional<std::uint16_t> readReplyHead(std::span<const std::uint8_t> bytes,
                                                         PloginPkgHead& head);

// The rest of a reply (L - 16 bytes, end byte included): deciphered under the share key first,
// then under the frame key, into at most the cipher area. Empty when the end byte is missing, the
// body is too short or neither key opens it. keyUsed tells which key did (1 share key, 2 frame key).
[[nodiscard]] std::optional<std::vector<std::uint8_t>> decipherReplyBody(
    std::span<const std::uint8_t> rest, std::span<const std::uint8_t> shareKey,
    std::span<const std::uint8_t> frameKey, int* keyUsed = nullptr);

}  // namespace login
