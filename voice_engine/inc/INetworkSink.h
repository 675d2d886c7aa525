// Where the engine hands its outgoing voice packets: implemented by the engine's user.
//
// Both calls come from the engine's render thread, which runs the capture graph; the engine uses
// neither result.
#pragma once

#include <cstdint>

class INetworkSink {
public:
    INetworkSink() = default;
    INetworkSink(const INetworkSink&) = delete;
    INetworkSink& operator=(const INetworkSink&) = delete;

    // One outgoing voice packet of len bytes; seq counts packets and ends of talk spurts in steps
    // of 2.
    virtual int SendNetPacket(const std::uint8_t* data, int len, int seq) = 0;
    // The end of a talk spurt.
    virtual int SendEOS(int seq) = 0;

protected:
    virtual ~INetworkSink() = default;
};
