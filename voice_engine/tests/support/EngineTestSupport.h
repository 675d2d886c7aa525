// Helpers of the engine tests: a stepped engine on a virtual device, the records a setter queued
// in a readable form, and device nodes that count what reaches them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ISpeechEngine.h"
#include "NodeCmd.h"
#include "framework/AudCap.h"
#include "framework/AudRnd.h"
#include "libinterface/Engine.h"
#include "libinterface/VirtualAudioBackend.h"

namespace enginetest {

struct EngineDeleter {
    void operator()(CEngine* engine) const { DestroySpeechEngine(engine); }
};
using EnginePtr = std::unique_ptr<CEngine, EngineDeleter>;

// A new engine with stepped threads on a virtual device, made by the factory.
inline EnginePtr MakeEngine() {
    EnginePtr engine(CreateSpeechEngine(EngineOptions{CVirtualAudioBackend::Create(), ThreadMode::kStepped}));
    EXPECT_NE(engine, nullptr);
    return engine;
}

// One queued record as "<target> <id> <param>": the parameter in the form its id uses - a byte or
// an int as a number, a reference as "ref", a block as its 32-bit words "{a,b,...}".
inline std::string Describe(const CDatBuf* buffer) {
    const CommandRecord* record = GetCmd(buffer);
    if (record == nullptr) {
        return "not a record";
    }
    std::string text = std::string(record->TargetName()) + " " + std::to_string(record->CmdId()) + " ";
    switch (record->CmdId()) {
        case ENG_EVT_SET_UID:
        case ENG_EVT_SET_PACKET_SPAN:
        case ENG_EVT_SET_VOLUME:
        case ENG_EVT_SET_CODEC:
        case ENG_EVT_SET_BITRATE:
        case ENG_EVT_SET_ENC_PARAM:
        case ENG_EVT_SPEAK_MODE:
            return text + std::to_string(record->ParamInt());
        case ENG_EVT_SET_NET_SINK:
        case ENG_EVT_SET_ANDROID_DEVICE:
        case ENG_EVT_SET_REC_OBJECT:
            return text + (record->ParamRef() != nullptr ? "ref" : "null");
        case ENG_EVT_SET_FORMAT:
        case ENG_EVT_SET_JITTER_DELAY:
        case ENG_EVT_SYNC_VIDEO_AUDIO:
        case ENG_EVT_SYNC_PLAY:
        case ENG_EVT_SYNC_END:
        case ENG_EVT_SYNC_RESUME:
        case ENG_EVT_SYNC_CLEAR:
        case ENG_EVT_SYNC_VIDEO_AUDIO_EX:
        case ENG_EVT_SYNC_TYPE: {
            const auto block = record->ParamBlock();
            text += "{";
            for (std::size_t i = 0; i + 4 <= block.size(); i += 4) {
                std::uint32_t word = 0;
                std::memcpy(&word, block.data() + i, 4);
                text += (i == 0 ? "" : ",") + std::to_string(word);
            }
            return text + "}";
        }
        default:
            return text + std::to_string(record->ParamByte());
    }
}

inline std::vector<std::string> Describe(const std::vector<CRefPtr<CDatBuf>>& records) {
    std::vector<std::string> lines;
    for (const CRefPtr<CDatBuf>& record : records) {
        lines.push_back(Describe(record.Get()));
    }
    return lines;
}

// What every queue of the engine holds, taken out of the queues.
struct Queued {
    std::vector<std::string> capture;
    std::vector<std::string> render;
    std::vector<std::string> recv;
    std::vector<std::string> util;
};

inline Queued TakeQueued(CEngine& engine) {
    return {Describe(engine.Capture().TakeQueued()), Describe(engine.Render().TakeQueued()),
            Describe(engine.Recv().TakeQueued()), Describe(engine.Util().TakeQueued())};
}

// A renderer that always wants data and counts the records that reach it.
class CountingRenderer final : public CAudRnd {
public:
    static inline int commands = 0;
    static inline int frames = 0;

    CountingRenderer() : CAudRnd("AudRndIOS") {}
    static std::unique_ptr<CAudRnd> Make() { return std::make_unique<CountingRenderer>(); }

    int DoCmd(CDatBuf* command) override {
        ++commands;
        return CAudRnd::DoCmd(command);
    }
    int Init() override { return 0; }
    int UnInit() override { return 0; }
    int Start() override { return 0; }
    int Stop() override { return 0; }
    bool IsNeedData() override { return true; }
    bool IsBufferLow() override { return true; }
    int GetBufferedBytes() override { return 0; }
    int ApplyVolume() override { return 0; }
    int EnableOutput(bool on) override {
        m_outputOn = on;
        return 0;
    }
    int SetFormat(int rate, int channels) override {
        m_playRate = rate;
        m_playChannels = channels;
        return 1;
    }
    int WriteData(const std::uint8_t*, int, int* buffered, bool) override {
        ++frames;
        *buffered = 0;
        return 0;
    }
    int OnNoData(std::uint32_t) override { return 0; }
    int SetVolume(int) override { return 0; }
};

// A capture source that counts how often it is read. It captures nothing while level is 0, else
// one 20-ms frame of 16000 Hz mono samples of that value per read.
class CountingSource final : public CAudCap {
public:
    static inline int reads = 0;
    static inline std::int16_t level = 0;
    static constexpr int kFrameBytes = 640;

    CountingSource() : CAudCap("AudCapIOS") {
        m_sampleRate = 16000;
        m_channels = 1;
    }
    static std::unique_ptr<CAudCap> Make() { return std::make_unique<CountingSource>(); }

    int Process(CDatBuf* buffer) override {
        ++reads;
        return CAudCap::Process(buffer);
    }
    int Start() override { return 1; }
    int Stop() override { return 1; }
    int Init() override { return 0; }
    int UnInit() override { return 0; }
    int EnableAEC(bool) override { return 1; }
    int EnableAGC(bool) override { return 1; }
    int EnableNS(bool) override { return 1; }
    int OnOutputOn() override { return 0; }
    int OnOutputOff() override { return 0; }
    int ReadData(std::uint8_t* data, int length, int* buffered) override {
        *buffered = 0;
        if (level == 0 || length < kFrameBytes) {
            return 0;
        }
        for (int i = 0; i < kFrameBytes; i += 2) {
            std::memcpy(data + i, &level, sizeof level);
        }
        return kFrameBytes;
    }
    int GetCaptureDelay() override { return 0; }
    int SetFormat(int, int, int) override { return 1; }
};

}  // namespace enginetest
