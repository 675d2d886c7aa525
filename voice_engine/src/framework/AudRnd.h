// The render device base: the last node of the playback chain.
//
// The play mixer pushes each mixed frame into Process, which follows format changes, fades in the
// first second after a (re)start and hands the frame to the platform's WriteData; missing frames
// become OnNoData. The platform class fills the device slots. Owner: the render thread; the
// platform's audio thread is met only inside WriteData, through the device's rings.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "AudioProcess/libAudioDsp/IDsp.h"
#include "Node.h"
#include "framework/DeviceFactoryList.h"

class CAudRnd : public TNode {
public:
    static constexpr std::int32_t kBlockSize = 8192;
    // Frames faded in after a (re)start, and the length of the fade curve they run along.
    static constexpr int kFadeFrames = 50;
    static constexpr int kFadeTimeMs = 2000;

    explicit CAudRnd(const char* name);
    ~CAudRnd() override;

    // A frame to play, or null when the mixer had none. -1 for null or when no silence buffer can
    // be taken; else 0.
    int Process(CDatBuf* buffer) override;

    virtual int Init() = 0;
    virtual int UnInit() = 0;
    virtual int Start() = 0;
    virtual int Stop() = 0;
    virtual bool IsNeedData() = 0;
    virtual bool IsBufferLow() = 0;
    virtual int GetBufferedBytes() = 0;
    // Buffered audio in ms at the play format, which must be set. Any thread.
    int GetPlayDelay();
    virtual int ApplyVolume() = 0;
    virtual int EnableOutput(bool on) = 0;
    virtual int SetFormat(int rate, int channels) = 0;
    // Writes data (or, when silence, the node's own silence frame); *buffered receives the bytes
    // held after the write.
    virtual int WriteData(const std::uint8_t* data, int length, int* buffered, bool silence) = 0;
    // flags: DBF_NODATA without an input buffer, else the empty buffer's flags.
    virtual int OnNoData(std::uint32_t flags) = 0;
    virtual int SetVolume(int volume) = 0;

    bool IsOutputOn() const { return m_outputOn; }
    int GetPlayRate() const { return m_playRate; }
    int GetPlayChannels() const { return m_playChannels; }
    std::uint32_t GetLastUid() const { return m_lastUid; }
    bool IsFadePending() const { return m_fadePending; }
    void* GetDeviceRef() const { return m_deviceRef; }
    // Where the diagnostics file of command ENG_EVT_RENDER_LOG goes; the system's temporary
    // directory until set.
    void SetDiagnosticsDir(std::string directory) { m_diagDir = std::move(directory); }

protected:
    int OnCmd(const CommandRecord& record) override;

    bool m_outputOn = true;
    // Written on the render thread; the statistics call reads the play delay from its own thread.
    std::atomic<std::int32_t> m_playRate{0};
    std::atomic<std::int32_t> m_playChannels{0};

private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    void FadeIn(CDatBuf& frame);
    void SetDiagnostics(bool on);
    void WriteDiagnostics(const CDatBuf* buffer);

    CRefPtr<CDatBuf> m_silence;  // the node's own silence for a following node
    std::int32_t m_silenceLen = 0;
    std::uint32_t m_lastUid = 0;
    bool m_fadePending = false;
    int m_fadedFrames = 0;
    audiodsp::DspPtr<audiodsp::IFadeInout> m_fade;
    bool m_diagOn = false;
    std::string m_diagDir;
    std::unique_ptr<std::FILE, FileCloser> m_diagFile;
    void* m_deviceRef = nullptr;  // stored by ENG_EVT_SET_ANDROID_DEVICE, not used here
};

// The factories of render device nodes; the platform's comes last.
class RenderFactoryList final : public TDeviceFactoryList<CAudRnd> {};
