// Processing of the microphone's frames: stereo repair, gain control and a fixed gain, in place.
//
// The noise-suppression and voice-detection switches are only recorded: noise suppression acts in
// the capture device. Owner: the capture graph's thread (the render thread runs it).
#pragma once

#include <cstdint>
#include <vector>

#include "AudioProcess/libAudioDsp/AudioUtil.h"
#include "AudioProcess/libAudioDsp/IDsp.h"
#include "Node.h"

class CMicDataProcess final : public TNode {
public:
    static constexpr const char* kName = "MicDataProcess";

    CMicDataProcess();
    ~CMicDataProcess() override;

    // -1 for null, an empty frame or an unusable format (that frame stops here); else the frame goes
    // on and the result is 0. End-of-stream buffers pass unchanged.
    int Process(CDatBuf* buffer) override;

    bool IsNsOn() const { return m_ns; }
    bool IsVadOn() const { return m_vad; }
    bool IsAgcOn() const { return m_agc; }
    bool IsRepairOn() const { return m_repair; }
    float GetGain() const { return m_gain; }
    // Whether the gain-control stages exist (they are made by the first frame with gain control on
    // and dropped by a format change).
    bool HasAgcStages() const { return m_agcStage != nullptr; }
    std::uint32_t GetProcessed() const { return m_processed; }
    std::uint32_t GetRepaired() const { return m_repaired; }
    std::uint32_t GetGainControlled() const { return m_gainControlled; }
    std::uint32_t GetUnusable() const { return m_unusable; }

protected:
    int OnCmd(const CommandRecord& record) override;

private:
    void Repair(CDatBuf& buffer);
    void GainControl(CDatBuf& buffer);

    std::int32_t m_rate = 0;
    std::int32_t m_channels = 0;
    bool m_ns = false;
    bool m_vad = false;
    bool m_agc = false;
    bool m_repair = false;
    float m_gain = 1.0F;
    audiodsp::DspPtr<audiodsp::IAgc> m_agcStage;
    // Made beside the digital stage and kept in step with it; frames do not pass it.
    audiodsp::DspPtr<audiodsp::IAnlgAgc> m_anlgStage;
    audioutil::IAudioUtil* m_util;
    std::vector<std::int16_t> m_work;  // aligned samples for the stages
    std::uint32_t m_processed = 0;
    std::uint32_t m_repaired = 0;
    std::uint32_t m_gainControlled = 0;
    std::uint32_t m_unusable = 0;
};
