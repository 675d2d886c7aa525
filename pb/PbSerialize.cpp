#include "pb/PbSerialize.h"

#include <climits>

namespace pb {
namespace {

// Completeness and size checks shared by the writers. ByteSizeLong also caches the sizes of
// sub-messages and packed lists, which the write that follows relies on.
SerializeResult measure(const google::protobuf::MessageLite& message) {
    if (!message.IsInitialized()) {
        return {SerializeStatus::Incomplete, 0};
    }
    const std::size_t size = message.ByteSizeLong();
    if (size > static_cast<std::size_t>(INT_MAX)) {
        return {SerializeStatus::TooLarge, 0};
    }
    return {SerializeStatus::Ok, size};
}

std::size_t writeMeasured(const google::protobuf::MessageLite& message, std::uint8_t* out) {
    return static_cast<std::size_t>(message.SerializeWithCachedSizesToArray(out) - out);
}

}  // namespace

SerializeResult serializeInto(const google::protobuf::MessageLite& message, std::span<std::uint8_t> buffer) {
    const SerializeResult measured = measure(message);
    if (!measured.ok()) {
        return measured;
    }
    if (measured.size > buffer.size()) {
        return {SerializeStatus::BufferTooSmall, 0};
    }
    return {SerializeStatus::Ok, writeMeasured(message, buffer.data())};
}

SerializeStatus serialize(const google::protobuf::MessageLite& message, std::vector<std::uint8_t>& out) {
    out.clear();
    const SerializeResult measured = measure(message);
    if (!measured.ok()) {
        return measured.status;
    }
    out.resize(measured.size);
    out.resize(writeMeasured(message, out.data()));
    return SerializeStatus::Ok;
}

bool parseFrom(google::protobuf::MessageLite& message, std::span<const std::uint8_t> bytes) {
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        message.Clear();
        return false;
    }
    // The runtime's own completeness check writes an error line for every incomplete message, and
    // what is parsed here comes from servers: a stream of them must not become a stream of lines.
    return message.ParsePartialFromArray(bytes.data(), static_cast<int>(bytes.size())) &&
           message.IsInitialized();
}

}  // namespace pb
