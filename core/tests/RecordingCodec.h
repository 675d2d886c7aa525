#pragma once
// A frame-body codec for driver tests: its body is the request's payload on the way out; on the
// way in it reads the 4-byte uin and leaves the rest to the driver as extra. It records every call,
// refuses the bodies of chosen commands, and lets a test act inside any callback (destroy the
// driver, for one).

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/ProtocolDelegate.h"
#include "core/StreamUtil.h"

namespace coretest {

class RecordingCodec : public core::ProtocolDelegate {
public:
    explicit RecordingCodec(std::optional<std::uint8_t> header = 0x02) : m_header(header) {}

    std::uint32_t length(core::Request& request) override {
        return static_cast<std::uint32_t>(request.payload.size());
    }
    void pack(const core::Request& request, core::OutputStream& out) override {
        out.writeData(request.payload);
    }
    bool unpack(core::InputStream& in, core::Message& message) override {
        const bool whole = in.available() >= 4;
        const std::int64_t uin = core::StreamUtil::readInt32(in, core::kBigEndian);
        const bool accept = refused.count(message.command) == 0 && whole;
        if (accept) {
            message.dwUin = static_cast<std::uint32_t>(uin);
        }
        ++unpacked;
        note("unpack");
        return accept;
    }
    void onReceive(core::Message& message) override {
        received.push_back(message);
        note("onReceive");
    }
    platform::Loop* get_dispatch_queue() override { return delivery; }
    std::optional<std::uint8_t> getProtocolHeader() override { return m_header; }

    void didConnectToHost(const std::string& host, std::uint16_t port) override {
        connectedTo = host + ":" + std::to_string(port);
        note("didConnectToHost");
    }
    void willDisconnectWithError(platform::NetError error) override {
        disconnectErrors.push_back(error);
        note("willDisconnectWithError");
    }
    void onSocketDidDisconnect() override {
        ++disconnects;
        note("onSocketDidDisconnect");
    }
    void onSocketError(std::int32_t code) override {
        socketErrors.push_back(code);
        note("onSocketError");
    }

    std::vector<core::Message> received;
    std::vector<std::string> events;
    std::set<std::uint16_t> refused;
    std::vector<platform::NetError> disconnectErrors;
    std::vector<std::int32_t> socketErrors;
    std::string connectedTo;
    int disconnects = 0;
    int unpacked = 0;
    platform::Loop* delivery = nullptr;
    // Called with the name of each callback, after it is recorded.
    std::function<void(const std::string& event)> inside;

private:
    void note(const std::string& event) {
        events.push_back(event);
        if (inside) {
            inside(event);
        }
    }

    std::optional<std::uint8_t> m_header;
};

}  // namespace coretest
