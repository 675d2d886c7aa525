// Stand-ins for what surrounds the receive path in the engine: the render side a jitter node asks
// (renderer, play mixer), the decoder it feeds, the engine's event sink, and a wired receive chain
// with four jitter nodes. Shared by the tests, the fuzz target and the evaluation benchmark; no test
// framework here.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "NodeCmd.h"
#include "framework/CJitterEx.h"
#include "framework/EngineContext.h"
#include "framework/RecvProc.h"
#include "libCSys/SysTime.h"

namespace recv_test {

// A manual clock that a test gives to the contexts (and estimators) it drives.
class ScopedClock {
public:
    explicit ScopedClock(std::uint32_t startMs = 1000000) : m_clock(startMs) {}
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

    // Makes this the context's monotonic clock.
    void Bind(EngineContext& context) { context.SetClocks(&m_clock, nullptr); }
    IClockSource& Source() { return m_clock; }
    std::uint32_t Now() { return m_clock.NowMs(); }
    void Advance(std::uint32_t ms) { m_clock.Advance(ms); }
    void Set(std::uint32_t ms) { m_clock.Set(ms); }

private:
    CManualClock m_clock;
};

// A renderer whose queued play time the test sets. The jitter nodes ask it from the render thread
// and from the statistics caller's thread.
class FakeRenderer final : public IJitterRenderer {
public:
    bool IsBufferLow() override { return bufferedMs.load() <= 60; }
    int GetPlayDelay() override { return bufferedMs.load(); }
    void ClearRender() override { ++clears; }

    std::atomic<int> bufferedMs{0};
    std::atomic<int> clears{0};
};

class FakeMixer final : public IJitterMixer {
public:
    bool IsNeedFillData() override { return needsData; }
    bool needsData = true;
};

// What a jitter node handed to its decoder.
struct Output {
    std::uint32_t timeMs = 0;  // clock at the pull
    std::uint32_t flags = 0;
    std::uint32_t cursor = 0;  // the buffer's uid-low field
    std::int32_t length = 0;
    std::int32_t codecId = 0;
    std::uint32_t uid = 0;
};

// A node at the end of a chain under test: notes the id of every command record that reaches it and
// passes nothing on.
class CommandLog : public TNode {
public:
    explicit CommandLog(const char* name) : TNode(name) {}

    int DoCmd(CDatBuf* command) override {
        const CommandRecord* record = GetCmd(command);
        if (record != nullptr) {
            commands.push_back(record->CmdId());
        }
        return 0;
    }

    std::vector<std::int32_t> commands;
};

// Stands where the decoder node sits: notes every buffer and every command that reaches it.
class RecordingSink final : public CommandLog {
public:
    RecordingSink() : CommandLog("AutoDec") {}

    int Process(CDatBuf* buffer) override {
        if (buffer == nullptr) {
            return -1;
        }
        std::uint32_t cursor = 0;
        buffer->GetSource(&cursor, nullptr);
        const CParStrmType* type = buffer->StrmType();
        outputs.push_back({EngineNowMs(GetContext()), buffer->GetFlags(), cursor, buffer->GetLen(),
                           type != nullptr ? type->GetCodecId() : 0, buffer->GetUid()});
        return 0;
    }

    std::vector<Output> outputs;
};

// Stands where the unpacker's jitter node sits, for tests of the chain above it.
class FrameCollector final : public CommandLog {
public:
    struct Frame {
        std::vector<std::uint8_t> bytes;
        std::uint32_t seq = 0;
        std::uint32_t time = 0;
        std::uint32_t uid = 0;
        std::uint32_t flags = 0;
        std::uint8_t type = 0;
        std::int32_t codecId = 0;
        std::int32_t sampleRate = 0;
        std::int32_t channels = 0;
        std::int32_t bitRate = 0;
        bool sharesPacketBlock = false;
    };

    FrameCollector() : CommandLog("JitterEx") {}

    int Process(CDatBuf* buffer) override {
        if (buffer == nullptr) {
            return -1;
        }
        Frame f;
        const auto view = buffer->View();
        f.bytes.assign(view.begin(), view.end());
        f.seq = buffer->GetSeq();
        f.time = buffer->GetTime();
        f.uid = buffer->GetUid();
        f.flags = buffer->GetFlags();
        f.type = buffer->GetType();
        if (const CParStrmType* type = buffer->StrmType()) {
            f.codecId = type->GetCodecId();
            f.sampleRate = type->Details().sampleRate;
            f.channels = type->Details().channels;
            f.bitRate = type->GetBitRate();
        }
        CRefPtr<CDatBlk> block;
        std::int32_t offset = 0;
        std::int32_t length = 0;
        buffer->GetBlk(&block, &offset, &length);
        f.sharesPacketBlock = block && offset > 0;
        frames.push_back(std::move(f));
        held.push_back(CRefPtr<CDatBuf>(buffer));
        return 0;
    }

    std::vector<Frame> frames;
    std::vector<CRefPtr<CDatBuf>> held;  // keeps the frames alive, as a jitter store would
};

struct Event {
    int event = 0;
    int param1 = 0;
    int param2 = 0;
    bool operator==(const Event&) const = default;
};

class EventRecorder final : public IEngineEventSink {
public:
    int HandleEngineEvent(int event, int param1, int param2) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        events.push_back({event, param1, param2});
        return 0;
    }
    std::vector<Event> Take() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(events, {});
    }

private:
    std::mutex m_mutex;
    std::vector<Event> events;
};

// A command record in a buffer of its own.
inline CRefPtr<CDatBuf> MakeCommand(std::int32_t id, const char* target, std::uint8_t param) {
    CRefPtr<CDatBuf> buffer;
    CRefPtr<CDatBlk> block;
    CDatBuf::Create(buffer);
    CDatBlk::Create(block, kCommandRecordSize);
    buffer->SetBlk(block.Get(), 0, kCommandRecordSize);
    static_cast<void>(MakeCmd(buffer.Get(), id, "engine", 0, target, 0, param));
    return buffer;
}

inline CRefPtr<CDatBuf> MakeCommand(std::int32_t id, const char* target, const void* data,
                                    std::int32_t length) {
    CRefPtr<CDatBuf> buffer;
    CRefPtr<CDatBlk> block;
    CDatBuf::Create(buffer);
    CDatBlk::Create(block, kCommandRecordSize);
    buffer->SetBlk(block.Get(), 0, kCommandRecordSize);
    static_cast<void>(MakeCmd(buffer.Get(), id, "engine", 0, target, 0, data, length));
    return buffer;
}

// The 24-byte synchronisation record of the video commands.
inline CRefPtr<CDatBuf> MakeSyncCommand(std::int32_t id, std::uint64_t uid, std::uint32_t word2,
                                        std::uint32_t word3 = 0) {
    std::uint8_t record[24] = {};
    std::memcpy(record, &uid, sizeof uid);
    std::memcpy(record + 8, &word2, sizeof word2);
    std::memcpy(record + 12, &word3, sizeof word3);
    return MakeCommand(id, "JitterEx", record, sizeof record);
}

// The receive chain as the engine wires it: settings, context and event sink, a receive processor
// and four jitter nodes, each told the one renderer and its own mixer input, and feeding a
// recording sink in place of its decoder.
class RecvChain {
public:
    RecvChain() {
        settings.speakerOn = 1;
        settings.takeOverMs = 1000;
        settings.idleTimeoutMs = 5000;
        settings.activityFrames = 8;
        context.SetSettings(&settings);
        context.SetEventLink(&events);
        std::array<TNode*, RecvProc::kStreams> outputs{};
        for (int i = 0; i < RecvProc::kStreams; ++i) {
            CJitterEx& node = jitter[static_cast<std::size_t>(i)];
            node.SetContext(&context);
            node.SetIndex(i);
            node.SetRenderer(&renderer);
            node.SetMixer(&mixer[static_cast<std::size_t>(i)]);
            sinks[static_cast<std::size_t>(i)].SetContext(
                &context);  // times its outputs on the chain's clock
            node.Link(0, &sinks[static_cast<std::size_t>(i)]);
            outputs[static_cast<std::size_t>(i)] = &node;
        }
        recv.SetContext(&context);
        recv.SetOutputs(outputs);
        recv.Wire();
        recv.Start();
    }

    EngineSettings settings;
    EventRecorder events;
    EngineContext context;
    FakeRenderer renderer;
    std::array<FakeMixer, RecvProc::kStreams> mixer;
    std::array<RecordingSink, RecvProc::kStreams> sinks;
    std::array<CJitterEx, RecvProc::kStreams> jitter;
    RecvProc recv;
};

}  // namespace recv_test
