// The utility thread: every 40 ms while the test feed is on it takes its commands and hands the
// engine's stored test sound to the receive path in 250-byte packets as if a talker sent them.
// With the feed off it sleeps until a command comes.
//
// Only the feed's start (4030) and stop (4031) records reach it. The test sound is read from the
// engine context on every tick, so a sound stored meanwhile is fed from then on.
#pragma once

#include <cstdint>

#include "framework/EngineThread.h"

class EngineContext;
class IPacketTarget;

class ThreadUtil final : public CEngineThread {
public:
    static constexpr unsigned kTickMs = 40;
    static constexpr int kPacketBytes = 250;
    // Every this many ticks one is left out, as a lost packet.
    static constexpr int kSkipEvery = 25;
    static constexpr std::uint32_t kFeedUid = 10001;

    ThreadUtil();
    ~ThreadUtil() override;

    void SetContext(EngineContext* context) { m_context = context; }
    // Where the packets go: the receive processor. Only while stopped.
    void SetRecvProc(IPacketTarget* target) { m_target = target; }

    // For tests, from inside a tick or while stopped.
    [[nodiscard]] bool IsFeeding() const { return m_feedOn; }
    [[nodiscard]] int GetTickCounter() const { return m_counter; }
    [[nodiscard]] int GetOffset() const { return m_offset; }

protected:
    void Tick() override;
    bool HasTimedWork() override { return m_feedOn; }

private:
    void DrainCommands();
    void FeedTick();

    EngineContext* m_context = nullptr;
    IPacketTarget* m_target = nullptr;
    bool m_feedOn = false;
    int m_counter = 0;
    int m_offset = 0;
};
