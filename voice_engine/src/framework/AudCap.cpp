/*
 * Drives the capture chain: each Process call takes a buffer, lets the device fill it through
 * ReadData, stamps it with format and delays, applies one gain and passes it to the next node
 * within the same call. Commands arriving through OnCmd switch the output, change gains and
 * format, or restart the device. The output flag gates Process, so nothing is read from the device
 * until EnableOutput has turned it on.
 */
#include "framework/AudCap.h"

#include <cmath>
#include <cstring>

#include "framework/AudDevCmd.h"
#include "framework/EngineContext.h"
#include "framework/PcmFormat.h"

CAudCap::CAudCap(const char* name) : TNode(name) {
    SetCmdNameRule(CmdNameRule::kCaptureDevice);
}

CAudCap::~CAudCap() = default;

int CAudCap::Process(CDatBuf*) {
    AssertOwned();
    if (!m_outputOn) {
        return -1;
    }
    // Has to come before GetBuf, so that the buffer taken next has room for the frame. 20 ms of 48
    // kHz 16-bit stereo is 3840 bytes, which still fits the default block.
    if (m_frameSize > kDefaultBlockSize && BlockSize() != m_frameSize) {
        ResetSize(m_frameSize);
    }
    CRefPtr<CDatBuf> frame;
    if (GetBuf(frame) != 0) {
        return -1;
    }
    // Not zeroed first: the frame carries only the bytes ReadData wrote, and most periods none.
    const std::span<std::uint8_t> view = frame->View();
    int buffered = 0;
    const int read = ReadData(view.data(), static_cast<int>(view.size()), &buffered);
    EngineContext* context = GetContext();
    EngineSettings* settings = context != nullptr ? context->GetSettings() : nullptr;
    // Published before the early return below, so the figure stays current in periods that yield
    // no data. Other capture devices leave it alone.
    if (settings != nullptr && IsPlatformDevice()) {
        settings->captureBuffered.store(buffered, std::memory_order_relaxed);
    }
    // A negative read counts as no data too, not as an error.
    if (read < 1) {
        return 0;
    }
    m_producedTime += 20;
    frame->SetLen(read);
    frame->SetFormat(m_sampleRate, m_channels);
    const std::uint32_t delay =
        m_bytesPerMs != 0 ? static_cast<std::uint32_t>(buffered / m_bytesPerMs) : kDefaultCaptureDelay;
    std::uint32_t echo = kDefaultEchoDelay;
    if (settings != nullptr && settings->aecOn.load(std::memory_order_relaxed) != 0) {
        echo = static_cast<std::uint32_t>(settings->echoDelayMs.load(std::memory_order_relaxed));
    }
    frame->SetSource(delay, echo);
    if (IsPlatformDevice()) {
        if (m_platformGain != 1.0f) {
            ApplyPcmGain(frame->View(), m_platformGain);
        }
    } else if (std::fabs(m_deviceGain - 1.0f) > 0.01f) {
        ApplyPcmGain(frame->View(), m_deviceGain);
    }
    // The next node's result is dropped; the return value only tells the caller whether to call
    // again for waiting data.
    if (TNode* next = GetLink(0)) {
        next->Process(frame.Get());
    }
    return m_moreData ? 2 : 0;
}

int CAudCap::EnableOutput(bool on) {
    if (on == m_outputOn) {
        return 0;
    }
    m_outputOn = on;
    if (on) {
        OnOutputOn();
    } else {
        // The device is told first, so the end-of-stream buffer follows its last frame. SendEos
        // does not go through Process, which already refuses to run because the flag is off.
        OnOutputOff();
        SendEos();
    }
    return 0;
}

int CAudCap::SendEos() {
    CRefPtr<CDatBuf> eos;
    if (GetBuf(eos) != 0) {
        return -1;
    }
    eos->SetLen(0);
    eos->SetFlags(DBF_EOS);
    if (TNode* next = GetLink(0)) {
        next->Process(eos.Get());
    }
    return 0;
}

// Results of Stop and UnInit are ignored, so a device that was not running can still be brought
// up. A positive Start result counts as success, and the output flag is not touched.
int CAudCap::RestartCapture() {
    Stop();
    UnInit();
    if (Init() != 0) {
        return -1;
    }
    return Start() < 0 ? -1 : 0;
}

// Returns -1 only for an unknown command; a known one gives 0 even when its action fails, as with
// a failed restart.
int CAudCap::OnCmd(const CommandRecord& record) {
    switch (record.CmdId()) {
        case ENG_EVT_ENABLE_MIC:
            EnableOutput(record.ParamByte() != 0);
            return 0;
        case ENG_EVT_SET_FORMAT: {
            std::int32_t rate = 0;
            std::int32_t channels = 0;
            if (ReadFormatParam(record, &rate, &channels)) {
                SetFormat(rate, channels, 16);
            }
            return 0;
        }
        case ENG_EVT_RESTART_CAPTURE:
            RestartCapture();
            return 0;
        case ENG_EVT_ENABLE_MIC_ONLY:
            if (CmdTargetMatches(CmdNameRule::kWholeNoCase, GetName(), record.TargetName())) {
                EnableOutput(record.ParamByte() != 0);
            }
            return 0;
        case ENG_EVT_SET_CAPTURE_GAIN: {
            const std::int32_t value = record.ParamInt();
            // Full scale is 65535, so 32768 gives about half; larger values are held at 1.0.
            m_deviceGain = value < 65536 ? static_cast<float>(value) / 65535.0f : 1.0f;
            return 0;
        }
        case ENG_EVT_ENABLE_NS:
            EnableNS(record.ParamByte() != 0);
            return 0;
        case ENG_EVT_ENABLE_AGC:
            EnableAGC(record.ParamByte() != 0);
            return 0;
        case ENG_EVT_SET_MIC_GAIN: {
            const std::span<const std::uint8_t> block = record.ParamBlock();
            // A block too short for a float leaves the old gain in place. The bytes are copied
            // because the block need not be aligned for a float.
            if (block.size() >= sizeof(float)) {
                std::memcpy(&m_platformGain, block.data(), sizeof(float));
            }
            return 0;
        }
        case ENG_EVT_ENABLE_AEC:
            EnableAEC(record.ParamByte() != 0);
            return 0;
        default:
            return -1;
    }
}
