// The network sink: the last node of the capture graph. It hands each packet and each end of a talk
// spurt to the engine user's INetworkSink, or in loop-back mode feeds the packets straight into the
// engine's own receive path as if they came from the network under the local uid.
//
// Owner: the capture graph's thread (the render thread runs it); Process and DoCmd run only there.
// The loop-back target is set while the engine builds its graph, before that thread runs.
#pragma once

#include <cstdint>

#include "INetworkSink.h"
#include "Node.h"
#include "framework/PacketTarget.h"

class NetSink final : public TNode {
public:
    static constexpr const char* kName = "NetSink";

    NetSink();
    ~NetSink() override;

    // -1 when loop-back is off and the network sink or the buffer is missing; else 0.
    int Process(CDatBuf* buffer) override;
    // The loop-back target; -1 for null.
    int SetLoopTarget(IPacketTarget* target);

    bool IsLoopBack() const { return m_loopBack; }
    INetworkSink* GetNetworkSink() const { return m_sink; }
    std::uint32_t GetPacketCount() const { return m_packetCount; }

protected:
    int OnCmd(const CommandRecord& record) override;

private:
    INetworkSink* m_sink = nullptr;  // not owned
    bool m_loopBack = false;
    IPacketTarget* m_loopTarget = nullptr;  // not owned
    std::uint32_t m_packetCount = 0;
};
