// The receive processor: the entry of the receive path. Wraps each received packet in a buffer of
// its own pool, stamps it, and pushes it through NetSrc -> Dmx -> Unpack i -> the jitter node of
// stream i, all inside the caller's call.
//
// The receive entries may be called from any thread; one mutex serialises them with each other and
// with the commands queued for the chain, for the whole run down to the jitter nodes (which lock
// themselves as well). PostCommand touches only the queue's own lock. The queued commands are
// applied at each receive entry and at each render tick, so they never wait for traffic.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "BufAlloc.h"
#include "BufQueue.h"
#include "framework/Dmx.h"
#include "framework/NetSrc.h"
#include "framework/Unpack.h"

class CEngineThread;
class EngineContext;

class RecvProc : public BufAlloc {
public:
    static constexpr int kStreams = Dmx::kStreams;
    static constexpr int kLogEvery = 1000;

    RecvProc();
    ~RecvProc() override;

    // A packet from the room session with its sender. 0 while stopped; -1 for null bytes or when no
    // buffer is free (the packet is dropped and counted); else 0. A packet longer than a buffer is
    // cut to it; 1 to 7 extra bytes travel with it.
    int Receive(const std::uint8_t* data, std::int32_t length, std::uint32_t uidLow, std::uint32_t uidHigh,
                std::uint16_t seq, int resend, const std::uint8_t* extra, std::int32_t extraCount);
    // The same without sender data.
    int ReceiveRaw(const std::uint8_t* data, std::int32_t length, int resend);
    // Pushes an end-of-speech packet on behalf of that sender; 0.
    int ReceiveEos(std::uint32_t uid, std::uint16_t seq);

    // Packets are taken from now on; the demultiplexer's statistics and the command queue are
    // cleared (so commands queued before the start are dropped).
    int Start();
    int Stop();
    // Queues a command record for the chain; applied at the start of the next receive entry or
    // render tick, whichever comes first. -1 for null or a full queue.
    [[nodiscard]] int PostCommand(CDatBuf* command);
    // Applies the queued commands while started (the render tick calls it); nothing while stopped.
    void ApplyQueuedCommands();

    void SetContext(EngineContext* context);
    // The thread that plays what arrives, woken after each receive entry and queued command in case
    // it sleeps with nothing to play; null for none. Before the first receive entry.
    void SetPlayer(CEngineThread* player) { m_player = player; }
    // The four downstream nodes: stream i's unpacker feeds nodes[i]. Not owned.
    void SetOutputs(const std::array<TNode*, kStreams>& nodes);
    // Links the chain. -1 without a context or with a downstream node missing.
    int Wire();
    int Prepare() { return 0; }

    // Every queued command, taken out of the queue; for tests that check what a setter queued.
    std::vector<CRefPtr<CDatBuf>> TakeQueued() { return DrainQueue(m_commands); }
    [[nodiscard]] int QueuedCount() const { return m_commands.GetCount(); }
    // Packets dropped because the pool had no buffer left.
    int PoolRefusals() const;
    // For tests and diagnostics; the chain must not be running on another thread.
    Dmx& GetDmx() { return m_dmx; }
    Unpack& GetUnpack(int index) { return m_unpack[static_cast<std::size_t>(index)]; }

private:
    // Under the mutex: every queued command, in order, down the chain.
    void ApplyCommands();
    // Under the mutex: the start of each receive entry. 0 with out empty while stopped; -1 for null
    // bytes or no buffer; else 0 with out holding a copy of the bytes stamped with flags and the time.
    int Admit(const std::uint8_t* data, std::int32_t length, std::uint32_t flags, CRefPtr<CDatBuf>& out);
    // Under the mutex: a buffer holding a copy of the bytes, or null (counted).
    CRefPtr<CDatBuf> TakeBuffer(const std::uint8_t* data, std::int32_t length);
    void Push(CDatBuf* buffer);

    mutable std::mutex m_mutex;  // guards every field below but the queue
    // Held by the thread inside a receive entry; the chain's nodes check it.
    ThreadOwner m_owner;
    CSafeBufQueue m_commands;
    NetSrc m_netSrc;
    Dmx m_dmx;
    std::array<Unpack, kStreams> m_unpack;
    std::array<TNode*, kStreams> m_outputs{};
    EngineContext* m_context = nullptr;
    bool m_started = false;
    CEngineThread* m_player = nullptr;  // set before any receive entry, then only read
    int m_poolRefusals = 0;
    std::uint32_t m_packets = 0;
};
