/*
 * Sorts incoming packets by sender onto a fixed set of outputs, where the index of a stream is
 * also the index of its output link. Process reads the packet head, settles the sender's uid, lets
 * AssignStream find or free a stream, records the gap since the last packet, and forwards the
 * buffer. Stream state, arrival times and gap history sit in m_streams, which the assignment, the
 * time-out check and the statistics share, so the order of the steps in Process matters. Changes
 * of ownership go out as channel events, and gap statistics as text reports.
 */
#include "framework/Dmx.h"

#include <algorithm>
#include <cstdio>

#include "format/Format.h"
#include "framework/EngineContext.h"
#include "libCSys/SysTime.h"

namespace {

constexpr int kDefaultTakeOverMs = 1000;
constexpr int kDefaultIdleTimeoutMs = 5000;
// The gap recorded when no earlier packet with extra bytes gives one.
constexpr std::uint32_t kNominalGapMs = 40;
// A gap above 300 ms is reported on its own. Gaps from 281 ms up also count towards the ring
// report, which needs two of them less than 1000 ms apart.
constexpr std::uint32_t kLongGapMs = 300;
constexpr std::uint32_t kRingGapMs = 281;
constexpr std::uint32_t kRingRepeatMs = 1000;
constexpr int kRingTextMax = 200;

// Milliseconds from earlier to later on the engine's wrapping clock.
std::int32_t Since(std::uint32_t later, std::uint32_t earlier) {
    // The unsigned subtraction survives the wrap of the clock: later 5 and earlier 0xFFFFFFFB give
    // 10. A packet stamped before the other time gives a negative value, which passes no time
    // limit. It holds while the two times lie less than 2^31 ms apart.
    return static_cast<std::int32_t>(later - earlier);
}

}  // namespace

void Dmx::GapRing::Push(std::uint32_t gap) {
    gaps[static_cast<std::size_t>(write)] = gap;
    write = (write + 1) % kGapRingSize;
    // In a full ring write and read are equal, so the value just written replaced the oldest one,
    // and read moves on to the next oldest.
    if (count == kGapRingSize) {
        read = (read + 1) % kGapRingSize;
    } else {
        ++count;
    }
}

// Takes the oldest values out of the ring and leaves the rest for a later call: of 250 gaps, 200
// go now and 50 stay. Gaps 40 and 300 on stream 1 give "2&01&40&300&".
std::string Dmx::GapRing::TakeText(int streamIndex) {
    const int n = std::min(count, kRingTextMax);
    char part[32];
    std::snprintf(part, sizeof part, "%u&%.2X&", static_cast<unsigned>(n),
                  static_cast<unsigned>(streamIndex & 0xFF));
    std::string text = part;
    for (int i = 0; i < n; ++i) {
        std::snprintf(part, sizeof part, "%u&", static_cast<unsigned>(gaps[static_cast<std::size_t>(read)]));
        text += part;
        read = (read + 1) % kGapRingSize;
    }
    count -= n;
    return text;
}

Dmx::Dmx() : TNode(kNodeName) {}

// The bins widen as gaps grow: 599 ms falls in bin 59, 600 in bin 60, 2999 in bin 83, and 3000 or
// more in bin 84.
int Dmx::HistogramBin(std::uint32_t gapMs) {
    if (gapMs < 600) {
        return static_cast<int>(gapMs / 10);
    }
    if (gapMs < 3000) {
        return 60 + static_cast<int>((gapMs - 600) / 100);
    }
    return kHistogramBins - 1;
}

std::string Dmx::HistogramText(const std::array<std::uint32_t, kHistogramBins>& histogram) {
    std::string text;
    char part[16];
    for (std::size_t i = 0; i < histogram.size(); ++i) {
        std::snprintf(part, sizeof part, i == 0 ? "%u" : "&%u", static_cast<unsigned>(histogram[i]));
        text += part;
    }
    return text;
}

// Read anew at each use, so a changed setting applies from the next packet. Without a context or
// settings the default holds.
int Dmx::TakeOverMs() const {
    const EngineContext* context = GetContext();
    const EngineSettings* settings = context != nullptr ? context->GetSettings() : nullptr;
    return settings != nullptr ? settings->takeOverMs.load(std::memory_order_relaxed) : kDefaultTakeOverMs;
}

int Dmx::IdleTimeoutMs() const {
    const EngineContext* context = GetContext();
    const EngineSettings* settings = context != nullptr ? context->GetSettings() : nullptr;
    return settings != nullptr ? settings->idleTimeoutMs.load(std::memory_order_relaxed)
                               : kDefaultIdleTimeoutMs;
}

bool Dmx::VideoSyncOn() const {
    const EngineContext* context = GetContext();
    const EngineSettings* settings = context != nullptr ? context->GetSettings() : nullptr;
    return settings != nullptr && settings->videoSyncOn.load(std::memory_order_relaxed) != 0;
}

void Dmx::Fire(std::uint32_t uid, int what) {
    if (EngineContext* context = GetContext()) {
        context->FireEvent(kEngineEvtChannel, static_cast<int>(uid), what);
    }
}

void Dmx::Offer(int reportId, const std::string& text) {
    if (EngineContext* context = GetContext()) {
        context->ReportStat(reportId, text.c_str());
    }
}

int Dmx::Process(CDatBuf* buffer) {
    AssertOwned();
    if (buffer == nullptr) {
        return -1;
    }
    FmtDecState head;
    if (fmt_dec_head(buffer->View(), head) != FMT_OK) {
        ++m_counters.undecodable;
        return 0;
    }
    // The uid in the packet head wins. Only when it is 0 does the source uid attached to the
    // buffer stand in, and SetUid then passes the final value on to the outputs.
    std::uint32_t uid = head.nUid;
    const bool endOfSpeech = fmt_is_eos(head);
    if (uid == 0 && (buffer->GetFlags() & DBF_SRC_UID) != 0) {
        buffer->GetSource(&uid, nullptr);
    }
    buffer->SetUid(uid);
    const std::uint32_t arrival = buffer->GetTime();

    // Has to be found before AssignStream, which may write this uid into a stream and make a new
    // sender look known. An idle stream of the same uid counts as known.
    const bool hadStream = std::any_of(m_streams.begin(), m_streams.end(),
                                       [uid](const Stream& s) { return s.state != kFree && s.uid == uid; });
    const int index = AssignStream(uid, endOfSpeech, arrival);
    if (index < 0) {
        return 0;
    }
    // Comes before the end-of-speech branch, so that those packets enter the gap statistics too.
    RecordGap(index, hadStream, *buffer);
    TNode* out = GetLink(index);
    // An end-of-speech packet goes straight to its output: it neither renews lastArrival nor
    // triggers the time-out check.
    if (endOfSpeech) {
        buffer->SetFlags(DBF_EOS);
        if (out != nullptr) {
            out->Process(buffer);
        }
        return 0;
    }
    Stream& stream = m_streams[static_cast<std::size_t>(index)];
    // Must be set before CheckTimeOuts, or a sender returning after a long pause would be timed
    // out by its own packet.
    stream.lastArrival = arrival;
    CheckTimeOuts(arrival);
    // Muted speech is marked and still forwarded, so the output keeps receiving the sender's
    // packets.
    if (stream.muted) {
        buffer->SetFlags(buffer->GetFlags() | DBF_MUTED);
    }
    if (out != nullptr) {
        out->Process(buffer);
    }
    return 0;
}

// Looks for a stream in four steps: the one that already has this uid, a free one, an idle one,
// and last the active one that has been silent longest.
int Dmx::AssignStream(std::uint32_t uid, bool endOfSpeech, std::uint32_t arrival) {
    for (int i = 0; i < kStreams; ++i) {
        Stream& s = m_streams[static_cast<std::size_t>(i)];
        if (s.state == kFree || s.uid != uid) {
            continue;
        }
        if (endOfSpeech) {
            s.state = kIdle;
            Fire(uid, kChannelReleased);
        } else if (s.state == kIdle) {
            // An idle stream keeps its uid, so a sender who speaks again gets the same output
            // back.
            s.state = kActive;
        }
        return i;
    }
    // A sender without a stream who is just stopping gets none, so nobody else loses theirs.
    if (endOfSpeech) {
        return -1;
    }
    // Free streams are all tried before idle ones, which leaves a paused sender in place as long
    // as possible. A stream once taken does not become free again; it only moves between active
    // and idle.
    for (int wanted : {kFree, kIdle}) {
        for (int i = 0; i < kStreams; ++i) {
            if (m_streams[static_cast<std::size_t>(i)].state == wanted) {
                TakeStream(i, uid);
                return i;
            }
        }
    }
    // All streams are active here. The strict comparison keeps the lowest index when two have been
    // silent equally long.
    int oldest = 0;
    for (int i = 1; i < kStreams; ++i) {
        if (Since(arrival, m_streams[static_cast<std::size_t>(i)].lastArrival) >
            Since(arrival, m_streams[static_cast<std::size_t>(oldest)].lastArrival)) {
            oldest = i;
        }
    }
    // With the default of 1000 ms, a stream silent for 1000 ms is kept and the new packet refused;
    // at 1001 ms it is taken over.
    if (Since(arrival, m_streams[static_cast<std::size_t>(oldest)].lastArrival) <= TakeOverMs()) {
        ++m_counters.refusedBusy;
        return -1;
    }
    ++m_counters.takeOvers;
    // The release must be fired while the stream still holds the old uid, which TakeStream
    // overwrites.
    Fire(m_streams[static_cast<std::size_t>(oldest)].uid, kChannelReleased);
    TakeStream(oldest, uid);
    return oldest;
}

// Forgets the previous sender's report times, so that no gap is measured across two senders. The
// muted flag stays, because it follows the speaker and not the sender.
void Dmx::TakeStream(int index, std::uint32_t uid) {
    Stream& s = m_streams[static_cast<std::size_t>(index)];
    s.state = kActive;
    s.uid = uid;
    s.hasExtraTime = false;
    s.hasLongGapTime = false;
    Fire(uid, kChannelTaken);
}

void Dmx::CheckTimeOuts(std::uint32_t arrival) {
    const int idleMs = IdleTimeoutMs();
    for (int i = 0; i < kStreams; ++i) {
        Stream& s = m_streams[static_cast<std::size_t>(i)];
        if (s.state != kActive || Since(arrival, s.lastArrival) <= idleMs) {
            continue;
        }
        s.state = kIdle;
        ++m_counters.timeOuts;
        Fire(s.uid, kChannelReleased);
        // The output learns of the time-out from an empty buffer flagged DBF_EOS. When no buffer
        // can be had, the stream is idle and the event fired all the same; only this notice is
        // missing.
        CRefPtr<CDatBuf> notice;
        if (GetBuf(notice) != 0) {
            ++m_counters.noBuffer;
            continue;
        }
        notice->SetLen(0);
        notice->SetFlags(DBF_EOS);
        if (TNode* out = GetLink(i)) {
            out->Process(notice.Get());
        }
    }
}

void Dmx::RecordGap(int index, bool hadStream, const CDatBuf& buffer) {
    Stream& s = m_streams[static_cast<std::size_t>(index)];
    const auto extra = buffer.GetExtra();
    std::uint32_t gap = kNominalGapMs;
    if (!extra.empty()) {
        // Gaps are measured on the engine clock at the time of processing, not from the buffer's
        // arrival time.
        const std::uint32_t now = EngineNowMs(GetContext());
        m_sawExtra = true;
        // A sender's first packet has no gap of its own: the nominal 40 ms goes into the ring, and
        // the histogram is left alone.
        if (hadStream) {
            gap = s.hasExtraTime ? now - s.lastExtraTime : kNominalGapMs;
            ++m_histogram[static_cast<std::size_t>(HistogramBin(gap))];
        }
        s.hasExtraTime = true;
        s.lastExtraTime = now;
        s.ring.Push(gap);
        if (hadStream) {
            if (gap > kLongGapMs) {
                // Up to four extra bytes lead the report and absent ones count as 0: extra bytes 1
                // and 2 with a gap of 350 ms give "1#2#0#0#350".
                int bytes[4] = {};
                for (std::size_t i = 0; i < 4 && i < extra.size(); ++i) {
                    bytes[i] = extra[i];
                }
                char text[80];
                std::snprintf(text, sizeof text, "%d#%d#%d#%d#%d", bytes[0], bytes[1], bytes[2], bytes[3],
                              static_cast<int>(gap));
                Offer(kReportLongGap, text);
            }
            if (gap >= kRingGapMs) {
                // Compares with the previous gap of this size, and the time is then renewed
                // whether or not a report went out. Such gaps at 1000 and 1500 ms send the ring at
                // the second one.
                if (s.hasLongGapTime && now - s.lastLongGapTime < kRingRepeatMs) {
                    Offer(kReportGapRing, s.ring.TakeText(index));
                }
                s.hasLongGapTime = true;
                s.lastLongGapTime = now;
            }
        }
        return;
    }
    s.ring.Push(gap);
}

void Dmx::ClearStats() {
    m_counters = Counters{};
    m_histogram.fill(0);
    m_sawExtra = false;
    // The rings and the last packet times stay, so gap measurement runs on across a clearing.
    for (Stream& s : m_streams) {
        s.hasLongGapTime = false;
    }
}

void Dmx::ReportHistogram() {
    if (m_sawExtra) {
        Offer(kReportHistogram, HistogramText(m_histogram));
    }
}

int Dmx::DoCmd(CDatBuf* command) {
    AssertOwned();
    const CommandRecord* record = GetCmd(command);
    if (record == nullptr) {
        return -1;
    }
    // A command meant for this node that it fails to carry out ends here and does not reach the
    // outputs.
    if (IsCmdTarget(*record) && OnCmd(*record) != 0) {
        return -1;
    }
    ApplyInsertCmd(command);
    for (int i = 0; i < kStreams; ++i) {
        if (TNode* out = GetLink(i)) {
            out->DoCmd(command);
        }
    }
    return 0;
}

int Dmx::OnCmd(const CommandRecord& record) {
    if (record.CmdId() != ENG_EVT_ENABLE_SPEAKER) {
        return -1;
    }
    const bool enable = record.ParamByte() != 0;
    // While the video is synchronised the audio keeps flowing into the jitter buffers.
    if (!enable && VideoSyncOn()) {
        // Reports success with the speaker state unchanged.
        return 0;
    }
    m_speakerOn = enable;
    // Covers streams without a sender too, so whoever takes one later starts with the current
    // speaker state.
    for (Stream& s : m_streams) {
        s.muted = !enable;
    }
    return 0;
}
