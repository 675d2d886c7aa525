#pragma once
// The payloads of the voice server's command 388, as pure builders and readers: bytes in, a record
// or nothing out. A builder answers nothing where a field would not fit its length prefix; a
// reader answers nothing where a length or count runs past the bytes it was given.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace room {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline constexpr std::uint16_t kVoiceCommand = 388;
inline constexpr std::uint8_t kVoiceStartByte = 0x02;

namespace voice_subcmd {
inline constexpr std::uint8_t kHello = 2;
inline constexpr std::uint8_t kFec = 12;
inline constexpr std::uint8_t kOldVoice = 17;
inline constexpr std::uint8_t kRetransmitRequest = 19;
inline constexpr std::uint8_t kEndOfSpeech = 20;
inline constexpr std::uint8_t kProbe = 27;
inline constexpr std::uint8_t kVoice = 49;
inline constexpr std::uint8_t kRetransmitReply = 51;
inline constexpr std::uint8_t kJoin = 226;
inline constexpr std::uint8_t kExit = 227;
}  // namespace voice_subcmd

// Which payloads travel plain; every other one is a u16 length and TEA cipher text.
[[nodiscard]] constexpr bool isPlainOutgoing(std::uint8_t subcmd) {
    return subcmd == voice_subcmd::kVoice || subcmd == voice_subcmd::kEndOfSpeech ||
           subcmd == voice_subcmd::kRetransmitRequest;
}
[[nodiscard]] constexpr bool isPlainIncoming(std::uint8_t subcmd) {
    return subcmd == voice_subcmd::kVoice || subcmd == voice_subcmd::kEndOfSpeech ||
           subcmd == voice_subcmd::kOldVoice || subcmd == voice_subcmd::kRetransmitReply;
}

// Room for the cipher text of a control payload, and what is read of a received one.
inline constexpr std::size_t kMaxCipherOut = 1024;
inline constexpr std::size_t kMaxPlainIn = 1024;
inline constexpr std::size_t kMaxCipherIn = 1032;

// --- Outgoing

[[nodiscard]] Bytes buildHello(std::uint32_t uin, std::uint32_t subRoomId);

struct JoinFields {
    std::uint32_t subRoomId = 0;
    std::uint8_t sttype = 0;
    Bytes strsig;
    std::uint8_t userType = 0;
    std::uint32_t privilege = 0;
    Bytes bufKey;
};
// None when strsig or bufKey exceeds 255 bytes.
[[nodiscard]] std::optional<Bytes> buildJoin(const JoinFields& fields);
// The join's extra: u16 (signature length + 1), then the signature behind a u8 length. None when the
// signature exceeds 255 bytes.
[[nodiscard]] std::optional<Bytes> buildJoinExtra(ByteView stSig);

[[nodiscard]] Bytes buildExit(std::uint32_t subRoomId, std::uint8_t userType, std::uint32_t privilege);
[[nodiscard]] Bytes buildVoice(std::uint32_t subRoomId);
// The voice packet behind a u16 length; none past 65535 bytes.
[[nodiscard]] std::optional<Bytes> buildVoiceExtra(ByteView packet);
// The same into a block the sender keeps from packet to packet (replacing what it held, keeping
// its storage); false, leaving it empty, past 65535 bytes.
bool writeVoiceExtra(Bytes& extra, ByteView packet);
[[nodiscard]] Bytes buildEndOfSpeech(std::uint32_t uin, std::uint32_t subRoomId);
[[nodiscard]] Bytes buildRetransmitRequest(std::uint32_t uin, std::uint32_t subRoomId, std::uint32_t seq);

// --- Incoming

struct HelloReply {
    std::uint8_t result = 0;
};
[[nodiscard]] std::optional<HelloReply> readHelloReply(ByteView payload);

struct JoinReply {
    std::uint8_t result = 0;
    // Joined: the fields that follow, unused by the session.
    Bytes block;
    std::uint32_t value1 = 0;
    std::uint32_t value2 = 0;
    std::uint16_t value3 = 0;
    std::uint16_t value4 = 0;
    // Refused: the server's reason.
    std::string reason;
};
[[nodiscard]] std::optional<JoinReply> readJoinReply(ByteView payload);

struct VoiceIn {
    std::uint32_t subRoomId = 0;
    std::uint32_t speaker = 0;
    std::uint32_t seq = 0;
    // Where the packet lies in the payload it was read from: valid while that payload is.
    ByteView packet;
};
[[nodiscard]] std::optional<VoiceIn> readVoice(ByteView payload);

struct EndOfSpeechIn {
    std::uint32_t speaker = 0;
    std::uint32_t subRoomId = 0;
};
[[nodiscard]] std::optional<EndOfSpeechIn> readEndOfSpeech(ByteView payload);

struct RetransmitReply {
    enum Kind : std::uint8_t { kPacket = 0, kAskAgain = 1, kNotAvailable = 2 };
    std::uint8_t kind = 0;
    std::uint32_t subRoomId = 0;
    // The speaker for kind 0, the own uin otherwise.
    std::uint32_t uin = 0;
    std::uint32_t seq = 0;
    Bytes packet;
};
// None also for a kind other than 0, 1 and 2.
[[nodiscard]] std::optional<RetransmitReply> readRetransmitReply(ByteView payload);

struct OldVoice {
    std::uint8_t packetCount = 0;
    std::uint32_t subRoomId = 0;
    std::optional<std::uint32_t> speaker;
    std::vector<Bytes> packets;
};
[[nodiscard]] std::optional<OldVoice> readOldVoice(ByteView payload);

// The probe's reply fields; the marker is compared by the caller.
struct ProbeReply {
    std::uint32_t index = 0;
    std::uint32_t address = 0;
    std::uint32_t sendTime = 0;
    std::string marker;
};
[[nodiscard]] std::optional<ProbeReply> readProbeReply(ByteView payload);

// The probe's plain payload and extra; none when the signature exceeds 255 bytes.
[[nodiscard]] Bytes buildProbe(std::uint32_t index, std::uint32_t address, std::uint32_t sendTime,
                               std::string_view marker);
[[nodiscard]] std::optional<Bytes> buildProbeExtra(ByteView stSig, std::int32_t type);

// A received voice packet on its way to the voice thread.
struct VoiceData {
    // None for a retransmit reply without audio; a view of the received message otherwise.
    std::optional<ByteView> data;
    std::uint32_t uin = 0;
    std::int32_t seq = 0;
    bool resend = false;
};

}  // namespace room
