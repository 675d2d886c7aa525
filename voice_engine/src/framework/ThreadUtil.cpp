/*
 * Plays a stored sound into the receive path, at most one packet per tick, while m_feedOn is set.
 * Tick applies the queued records first, so a start or stop counts in the same tick.
 */
#include "framework/ThreadUtil.h"

#include "NodeCmd.h"
#include "framework/EngineContext.h"
#include "framework/PacketTarget.h"

ThreadUtil::ThreadUtil() : CEngineThread(kTickMs) {
    SetName("voice util");
}

ThreadUtil::~ThreadUtil() {
    Stop();
}

void ThreadUtil::Tick() {
    DrainCommands();
    FeedTick();
}

void ThreadUtil::DrainCommands() {
    CRefPtr<CDatBuf> command;
    while (NextCommand(command) == 0) {
        const CommandRecord* record = GetCmd(command.Get());
        if (record == nullptr) {
            return;
        }
        switch (record->CmdId()) {
            case ENG_EVT_START_TEST_FEED:
                m_feedOn = true;
                m_counter = 0;
                break;
            case ENG_EVT_STOP_TEST_FEED:
                m_feedOn = false;
                m_counter = 0;
                m_offset = 0;
                break;
            default:
                return;
        }
        command.Reset();
    }
}

void ThreadUtil::FeedTick() {
    if (!m_feedOn || m_context == nullptr) {
        return;
    }
    ++m_counter;
    // The offset stays put, so no sound is skipped, only a number: packet 24 is followed by 26.
    if (m_counter % kSkipEvery == 0) {
        return;
    }
    const auto sound = m_context->GetTestSound();
    const int length = sound ? static_cast<int>(sound->size()) : 0;
    // Rewinds at the end: a 600-byte sound gives packets at 0 and 250, then at 500 only 100 bytes
    // remain and this tick sends nothing. A shorter sound stored meanwhile rewinds the same way.
    if (m_offset < 0 || length - m_offset < kPacketBytes) {
        m_offset = 0;
        return;
    }
    if (m_target != nullptr) {
        m_target->Receive(sound->data() + m_offset, kPacketBytes, kFeedUid, 0,
                          static_cast<std::uint16_t>(m_counter), false, nullptr, 0);
    }
    m_offset += kPacketBytes;
}
