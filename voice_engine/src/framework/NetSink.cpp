/*
 * Counts each buffer that reaches the end of the capture graph and sends it one of two ways, to
 * the loop-back target or to the network sink. Commands switch between the ways and set the sink.
 * Both ways share one packet count as their sequence source, so switching carries the numbering
 * on.
 */
#include "framework/NetSink.h"

#include "framework/EngineContext.h"

NetSink::NetSink() : TNode(kName) {}

NetSink::~NetSink() = default;

int NetSink::SetLoopTarget(IPacketTarget* target) {
    if (target == nullptr) {
        return -1;
    }
    m_loopTarget = target;
    return 0;
}

int NetSink::Process(CDatBuf* buffer) {
    AssertOwned();
    if (!m_loopBack && (m_sink == nullptr || buffer == nullptr)) {
        return -1;
    }
    // Only loop-back gets here with null; nothing is counted.
    if (buffer == nullptr) {
        return 0;
    }
    const std::uint32_t before = m_packetCount;
    ++m_packetCount;
    const bool endOfStream = (buffer->GetFlags() & DBF_EOS) != 0;
    const std::span<std::uint8_t> bytes = buffer->View();
    // Loop-back without a target falls through to the network path.
    if (m_loopBack && m_loopTarget != nullptr) {
        // The end of stream is not delivered but has used a number: after packet 4 the next packet
        // is 6.
        if (endOfStream) {
            return 0;
        }
        const EngineSettings* settings = GetContext() != nullptr ? GetContext()->GetSettings() : nullptr;
        const std::uint32_t uid =
            settings != nullptr ? settings->localUid.load(std::memory_order_relaxed) : 0;
        // The sequence keeps the low 16 bits of the count, so 65536 goes out as 0.
        m_loopTarget->Receive(bytes.data(), static_cast<std::int32_t>(bytes.size()), uid, 0,
                              static_cast<std::uint16_t>(m_packetCount), false, nullptr, 0);
        return 0;
    }
    // Towards the network the count moves in steps of 2.
    m_packetCount = before + 2;
    if (m_sink == nullptr) {
        return 0;
    }
    const auto seq = static_cast<int>(m_packetCount);
    if (endOfStream) {
        m_sink->SendEOS(seq);
    } else {
        m_sink->SendNetPacket(bytes.data(), static_cast<int>(bytes.size()), seq);
    }
    return 0;
}

int NetSink::OnCmd(const CommandRecord& record) {
    switch (record.CmdId()) {
        case ENG_EVT_LOOP_RENDER:
            m_loopBack = record.ParamByte() != 0;
            return 0;
        case ENG_EVT_SET_NET_SINK:
            m_sink = static_cast<INetworkSink*>(record.ParamRef());
            return 0;
        default:
            return -1;
    }
}
