#pragma once
// How a service listens on a server channel, and how the proxy channel asks for background time.

#include <cstdint>

#include "core/Request.h"

namespace core {

class ServerDelegate {
public:
    virtual ~ServerDelegate() = default;
    // Yes when the service handles this command.
    virtual bool interested(std::uint32_t command) = 0;
    // Yes when the service consumed the Message; later services then never see it.
    virtual bool onReceviceData(Message& message) = 0;
    // The same for a frame read where it lies in its datagram; the view holds while the call lasts.
    virtual bool onReceiveDataInPlace(const MessageView& message) {
        Message copy = message.toMessage();
        return onReceviceData(copy);
    }
    virtual void attachServer() {}
    virtual void unattachServer() {}
};

class AliveDelegate {
public:
    virtual ~AliveDelegate() = default;
    virtual bool askKeepAlive() { return false; }
};

}  // namespace core
