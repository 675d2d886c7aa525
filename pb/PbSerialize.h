// Serialising and parsing of generated protocol messages over caller-owned bytes.
//
// Senders build a message on the stack, set every required field and serialise it into a
// buffer of exactly its encoded size. The runtime itself only checks completeness in debug
// builds (and then aborts), so these helpers check it in every build and refuse instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <google/protobuf/message_lite.h>

namespace pb {

enum class SerializeStatus {
    Ok,
    // A required field is unset, in the message or in a sub-message it holds.
    Incomplete,
    // The buffer is smaller than the encoded size.
    BufferTooSmall,
    // The encoded size is beyond what the runtime serialises (2 GiB).
    TooLarge,
};

struct [[nodiscard]] SerializeResult {
    SerializeStatus status = SerializeStatus::Ok;
    // Bytes written at the start of the buffer; 0 unless status is Ok.
    std::size_t size = 0;

    [[nodiscard]] bool ok() const { return status == SerializeStatus::Ok; }
};

// Writes the encoded message at the start of `buffer`. On failure nothing is written.
[[nodiscard]] SerializeResult serializeInto(const google::protobuf::MessageLite& message,
                                            std::span<std::uint8_t> buffer);

// Replaces `out` with the encoded message, exactly its encoded size; empties it on failure.
[[nodiscard]] SerializeStatus serialize(const google::protobuf::MessageLite& message,
                                        std::vector<std::uint8_t>& out);

// Clears `message` and reads `bytes` into it. False for malformed input, for a required
// field missing at any depth, and for input longer than the runtime accepts (2 GiB).
[[nodiscard]] bool parseFrom(google::protobuf::MessageLite& message, std::span<const std::uint8_t> bytes);

}  // namespace pb
