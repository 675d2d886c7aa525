// The capture mixer: joins the frames that the capture sources deliver in one capture cycle into
// one frame for the encoder, and reports the microphone's output to the engine's event sink.
//
// Frames of a cycle arrive through Process; EndCycle, called by the capture owner after every
// cycle, hands the mix to the encoder (link 0) and to a second link when there is one. The mix
// takes the first frame of a cycle as it is (no copy) and adds later frames of the same length
// into it. Owner: the capture graph's thread (the render thread runs it).
#pragma once

#include <cstdint>
#include <vector>

#include "AudioProcess/libAudioDsp/AudioUtil.h"
#include "Node.h"

class CapMix final : public TNode {
public:
    static constexpr const char* kName = "CapMix";
    // The frame counter's start: the first output report comes with the fourth frame.
    static constexpr int kFirstFrameCount = 16;
    // Frames between two output reports: 400 ms of capture.
    static constexpr int kReportEvery = 20;
    static constexpr int kEventMicOutput = 2;
    static constexpr std::int32_t kSilenceBytes = 3840;

    CapMix();
    ~CapMix() override;

    // One input of the current cycle; -1 for null, else 0.
    int Process(CDatBuf* buffer) override;
    // Ends the cycle: passes the mix on, or the silence frame to the second link when nothing came.
    void EndCycle();

    // Whether an input (a frame or an end of stream) arrived since the cycle began.
    bool HasInput() const { return m_inputs > 0; }
    bool IsMicOn() const { return m_micOn; }
    int GetFrameCounter() const { return m_frameCounter; }
    std::uint32_t GetUid() const { return m_uid; }

protected:
    int OnCmd(const CommandRecord& record) override;

private:
    void Mix(const CDatBuf& input);
    void PassTo(int link, CDatBuf* buffer);
    // The silence frame for the second link, made on first need; null when memory is short.
    CDatBuf* Silence();

    CRefPtr<CDatBuf> m_mix;
    int m_inputs = 0;
    bool m_eosSeen = false;
    bool m_micOn = false;
    int m_frameCounter = kFirstFrameCount;
    std::uint32_t m_uid = 0;
    audioutil::IAudioUtil* m_util;
    CRefPtr<CDatBuf> m_silence;
    std::vector<std::int16_t> m_sum;  // aligned copies for the mixing helper
    std::vector<std::int16_t> m_add;
};
