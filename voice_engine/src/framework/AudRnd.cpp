/*
 * Takes playback frames through the steps that render devices share and leaves the hardware work
 * to virtual methods. Process adopts the frame's format, applies a pending fade, writes the
 * samples and passes the same buffer to the next node; with nothing to play, it asks the
 * platform's OnNoData. OnCmd changes state that later Process calls use, such as the fade, the
 * format and the diagnostics switch. The play format starts at 0, so a platform's SetFormat has to
 * store one before fades and delay figures can work.
 */
#include "framework/AudRnd.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "AudioProcess/libAudioDsp/AudioDsp.h"
#include "AudioProcess/libAudioDsp/CFadeInout.h"
#include "framework/AudDevCmd.h"
#include "framework/EngineContext.h"

CAudRnd::CAudRnd(const char* name) : TNode(name) {
    SetCmdNameRule(CmdNameRule::kRenderDevice);
    ResetSize(kBlockSize);
}

CAudRnd::~CAudRnd() = default;

int CAudRnd::Process(CDatBuf* buffer) {
    AssertOwned();
    // Taken once and kept. Doing this before anything else lets the end of the method use
    // m_silence without a check.
    if (!m_silence) {
        if (GetBuf(m_silence) != 0) {
            return -1;
        }
        m_silence->SetFlags(DBF_SILENCE);
        m_silence->SetLen(0);
        m_silence->SetIndex(GetIndex());
    }
    // Runs before the null check so that missing frames are logged too, and before the fade and
    // the write, so the line shows the state the frame met.
    if (m_diagOn) {
        WriteDiagnostics(buffer);
    }
    if (buffer == nullptr) {
        OnNoData(DBF_NODATA);
        return -1;
    }
    m_lastUid = buffer->GetUid();
    const std::int32_t length = buffer->GetLen();
    const std::uint32_t flags = buffer->GetFlags();
    // With output off, a frame with data skips both this branch and the one for empty buffers, so
    // the next node gets the silence buffer in its place.
    if (length > 0 && m_outputOn) {
        std::int32_t rate = 0;
        std::int32_t channels = 0;
        buffer->GetFormat(&rate, &channels);
        if (rate != m_playRate || channels != m_playChannels) {
            SetFormat(rate, channels);
        }
        if ((flags & DBF_FIRST) != 0) {
            m_fadePending = true;
        }
        if (m_fadePending) {
            FadeIn(*buffer);
        }
        if (EngineSettings* settings = GetContext() != nullptr ? GetContext()->GetSettings() : nullptr) {
            settings->renderIndex.store(GetIndex(), std::memory_order_relaxed);
        }
        int buffered = 0;
        WriteData(buffer->View().data(), length, &buffered, false);
        buffer->SetIndex(GetIndex());
        if (TNode* next = GetLink(0)) {
            next->Process(buffer);
        }
        return 0;
    }
    if (length == 0) {
        if ((flags & DBF_NOTNEED) != 0) {
            return 0;
        }
        // OnNoData runs first, so the platform can react even while prefetching; a nonzero result
        // or DBF_PREFETCH then ends the call without passing silence on.
        if (OnNoData(flags) != 0 || (flags & DBF_PREFETCH) != 0) {
            return 0;
        }
    }
    if (TNode* next = GetLink(0)) {
        m_silence->SetLen(m_silenceLen);
        next->Process(m_silence.Get());
    }
    return 0;
}

void CAudRnd::FadeIn(CDatBuf& frame) {
    if (m_playChannels <= 0 || m_playRate <= 0) {
        return;
    }
    // Created on the first fade. If that fails, the frame plays unfaded and the fade stays
    // pending, so the next frame tries again.
    if (!m_fade) {
        m_fade = audiodsp::CreateDsp<audiodsp::IFadeInout>(audiodsp::kDspFadeInout);
        if (!m_fade) {
            return;
        }
        m_fade->SetFadeTime(kFadeTimeMs);
        m_fade->SetFadeType(audiodsp::CFadeInout::kFadeIn);
    }
    const std::span<std::uint8_t> view = frame.View();
    // A frame here is one sample for every channel: 3840 bytes of stereo are 3840 / 4 = 960.
    const int frames = static_cast<int>(view.size() / (2 * static_cast<std::size_t>(m_playChannels)));
    // The buffer's block is allocated with new[], so its bytes are aligned for 16-bit samples.
    m_fade->Process(reinterpret_cast<std::int16_t*>(view.data()), m_playRate, m_playChannels, frames);
    if (++m_fadedFrames >= kFadeFrames) {
        m_fadePending = false;
    }
}

int CAudRnd::GetPlayDelay() {
    // Loaded once so that the check and the division use the same values. Example: 38400 bytes at
    // 48000 Hz stereo are 38400 * 1000 / 192000 = 200 ms.
    const long long rate = m_playRate.load(std::memory_order_relaxed);
    const long long channels = m_playChannels.load(std::memory_order_relaxed);
    ENGINE_ASSERT(rate != 0 && channels != 0);
    return static_cast<int>(static_cast<long long>(GetBufferedBytes()) * 1000 / (rate * channels * 2));
}

int CAudRnd::OnCmd(const CommandRecord& record) {
    switch (record.CmdId()) {
        case ENG_EVT_ENABLE_SPEAKER:
            EnableOutput(record.ParamByte() != 0);
            return 0;
        case ENG_EVT_SET_FORMAT: {
            std::int32_t rate = 0;
            std::int32_t channels = 0;
            if (ReadFormatParam(record, &rate, &channels)) {
                SetFormat(rate, channels);
            }
            return 0;
        }
        case ENG_EVT_SET_VOLUME:
            SetVolume(record.ParamInt());
            return 0;
        // Start is not called here; the platform class has to resume output itself, as CAudRndIOS
        // does from WriteData once enough is buffered.
        case ENG_EVT_RESTART_RENDER:
            Stop();
            UnInit();
            Init();
            return 0;
        case ENG_EVT_RENDER_LOG:
            SetDiagnostics(record.ParamByte() != 0);
            return 0;
        case ENG_EVT_SET_ANDROID_DEVICE:
            if (record.TargetIndex() == GetIndex()) {
                m_deviceRef = record.ParamRef();
            }
            return 0;
        case ENG_EVT_SPEAK_MODE:
            m_fadePending = true;
            // Counting from zero again lets the new fade cover another kFadeFrames buffers.
            m_fadedFrames = 0;
            if (m_fade) {
                m_fade->Flush();
            }
            return 0;
        default:
            return -1;
    }
}

void CAudRnd::SetDiagnostics(bool on) {
    m_diagOn = on;
    if (!on) {
        // Closes the file; after diagnostics are turned on again, the next Process call opens a
        // new one under another name.
        m_diagFile.reset();
    }
}

void CAudRnd::WriteDiagnostics(const CDatBuf* buffer) {
    if (!m_diagFile) {
        std::error_code error;
        const std::filesystem::path directory = m_diagDir.empty()
                                                    ? std::filesystem::temp_directory_path(error)
                                                    : std::filesystem::path(m_diagDir);
        // A name of its own, created exclusively: the directory may be shared with other users.
        std::string path = (directory / "AudRnd-XXXXXX.log").string();
        // The 4 is the length of the .log suffix, which mkstemps needs to find the X characters it
        // replaces in path.
        const int fd = ::mkstemps(path.data(), 4);
        if (fd < 0) {
            return;
        }
        // On success the stream owns fd and closes it with the file; on failure fd is still open
        // and has to be closed by hand.
        m_diagFile.reset(::fdopen(fd, "w"));
        if (!m_diagFile) {
            ::close(fd);
            return;
        }
    }
    if (buffer == nullptr) {
        std::fprintf(m_diagFile.get(), "index=%d none buffered=%d\n", GetIndex(), GetBufferedBytes());
        return;
    }
    std::int32_t rate = 0;
    std::int32_t channels = 0;
    buffer->GetFormat(&rate, &channels);
    std::fprintf(m_diagFile.get(),
                 "index=%d uid=%u flags=0x%x len=%d rate=%d channels=%d out=%d fade=%d buffered=%d\n",
                 GetIndex(), buffer->GetUid(), buffer->GetFlags(), buffer->GetLen(), rate, channels,
                 m_outputOn ? 1 : 0, m_fadePending ? 1 : 0, GetBufferedBytes());
}
