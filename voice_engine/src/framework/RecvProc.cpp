/*
 * Copies packets from outside into pooled buffers and runs them through the receive chain on the
 * caller's thread. The three receive entries share one order: prepare the wake-up, take the mutex,
 * claim the ownership that the chain's nodes check, apply queued commands, then fill, stamp and
 * push the buffer. Wire has to link the chain before the first packet, and Start has to open it.
 * Stop closes it again under the same mutex, so a packet already under way finishes first.
 */
#include "framework/RecvProc.h"

#include <algorithm>
#include <cstring>

#include "format/Format.h"
#include "framework/EngineContext.h"
#include "framework/EngineThread.h"
#include "framework/RecvFlags.h"
#include "libCSys/SysTime.h"
#include "libOSCpp/SysLog.h"

namespace {

constexpr std::uint8_t kEosOptions = FMT_V3_LEN | FMT_V3_UID;  // 0x41

// Declared before the entry's lock, so that the player is woken once the lock is free.
class WakePlayer {
public:
    explicit WakePlayer(CEngineThread* player) : m_player(player) {}
    // Locals are destroyed in reverse order, so this runs after the ownership and the mutex are
    // given up, and the woken thread does not run straight into the held lock. It runs on every
    // way out of an entry, even when the packet was refused.
    ~WakePlayer() {
        if (m_player != nullptr) {
            m_player->Wake();
        }
    }
    WakePlayer(const WakePlayer&) = delete;
    WakePlayer& operator=(const WakePlayer&) = delete;

private:
    CEngineThread* m_player;
};

}  // namespace

RecvProc::RecvProc() = default;

RecvProc::~RecvProc() {
    m_commands.Clear();
}

void RecvProc::ApplyCommands() {
    CRefPtr<CDatBuf> command;
    // Runs until the queue is empty, so a command posted during the loop is applied as well. Each
    // record's reference is dropped before the next is taken.
    while (m_commands.QueueOut(command) == 0) {
        m_netSrc.DoCmd(command.Get());
        command.Reset();
    }
}

CRefPtr<CDatBuf> RecvProc::TakeBuffer(const std::uint8_t* data, std::int32_t length) {
    CRefPtr<CDatBuf> buffer;
    if (GetBuf(buffer) != 0) {
        ++m_poolRefusals;
        return {};
    }
    // A negative length becomes 0 and a long one is cut to the buffer's room; an empty buffer is
    // still returned and goes down the chain.
    const std::int32_t n = std::clamp(length, 0, buffer->GetMaxLen());
    if (n > 0) {
        std::memcpy(buffer->Room().data(), data, static_cast<std::size_t>(n));
    }
    buffer->SetLen(n);
    buffer->SetTime(EngineNowMs(m_context));
    return buffer;
}

// What the chain returns is dropped: the entries report only whether the packet was let in.
void RecvProc::Push(CDatBuf* buffer) {
    m_netSrc.Process(buffer);
}

int RecvProc::Admit(const std::uint8_t* data, std::int32_t length, std::uint32_t flags,
                    CRefPtr<CDatBuf>& out) {
    if (!m_started) {
        return 0;
    }
    // Commands go first, so that this packet already meets the settings queued before it. They are
    // applied even when the packet itself is then refused for null bytes.
    ApplyCommands();
    if (data == nullptr) {
        return -1;
    }
    out = TakeBuffer(data, length);
    if (!out) {
        return -1;
    }
    out->SetFlags(flags);
    return 0;
}

int RecvProc::Receive(const std::uint8_t* data, std::int32_t length, std::uint32_t uidLow,
                      std::uint32_t uidHigh, std::uint16_t seq, int resend, const std::uint8_t* extra,
                      std::int32_t extraCount) {
    const WakePlayer wake(m_player);
    std::lock_guard<std::mutex> lock(m_mutex);
    const ThreadOwner::Scope owned(m_owner);
    CRefPtr<CDatBuf> buffer;
    // Only a resend value of exactly 1 marks the packet as resent.
    const int admitted =
        Admit(data, length, resend == 1 ? kRecvFlagsNet | DBF_RESEND : kRecvFlagsNet, buffer);
    // The buffer decides, not the code: while stopped, Admit returns 0 and leaves the buffer
    // empty.
    if (!buffer) {
        return admitted;
    }
    buffer->SetSource(uidLow, uidHigh, seq);
    if (extra != nullptr) {
        buffer->SetExtra(extra, extraCount);
    }
    // Only packets that got a buffer are counted; the 1000th, the 2000th and so on are logged.
    if (++m_packets % kLogEvery == 0) {
        EngineLog(FrameworkLog(), "framework| RecvProc(%p).Receive. uidlo %u uidhi %u seq %hu\n",
                  static_cast<void*>(this), uidLow, uidHigh, seq);
    }
    Push(buffer.Get());
    return 0;
}

int RecvProc::ReceiveRaw(const std::uint8_t* data, std::int32_t length, int resend) {
    const WakePlayer wake(m_player);
    std::lock_guard<std::mutex> lock(m_mutex);
    const ThreadOwner::Scope owned(m_owner);
    CRefPtr<CDatBuf> buffer;
    const int admitted =
        Admit(data, length, resend == 1 ? kRecvFlagsRaw | DBF_RESEND : kRecvFlagsRaw, buffer);
    if (!buffer) {
        return admitted;
    }
    Push(buffer.Get());
    return 0;
}

// Builds the end-of-speech packet itself and sends it down the same chain as received ones. The
// speaker's uid goes in through the encoder's info, while the buffer's source is stamped 0, 0 with
// the given sequence. A failed encoding or an empty pool also gives 0, so the caller cannot tell
// that nothing was sent.
int RecvProc::ReceiveEos(std::uint32_t uid, std::uint16_t seq) {
    const WakePlayer wake(m_player);
    std::lock_guard<std::mutex> lock(m_mutex);
    const ThreadOwner::Scope owned(m_owner);
    if (!m_started) {
        return 0;
    }
    ApplyCommands();
    FmtInfo info;
    info.cOptions = kEosOptions;
    info.nUid = uid;
    std::uint8_t packet[16] = {};
    std::size_t packetLength = 0;
    if (fmt_enc_eos_v3(info, packet, packetLength) != 0) {
        return 0;
    }
    CRefPtr<CDatBuf> buffer = TakeBuffer(packet, static_cast<std::int32_t>(packetLength));
    if (!buffer) {
        return 0;
    }
    buffer->SetFlags(kRecvFlagsRaw);
    buffer->SetSource(0, 0, seq);
    Push(buffer.Get());
    return 0;
}

int RecvProc::Start() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_started = true;
    m_dmx.ClearStats();
    m_commands.Clear();
    return 0;
}

int RecvProc::Stop() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_started = false;
    m_dmx.ReportHistogram();
    // Commands still waiting are dropped, not kept for the next start.
    m_commands.Clear();
    return 0;
}

void RecvProc::ApplyQueuedCommands() {
    // Nearly every tick finds the queue empty; it then leaves alone the receive lock, which every
    // packet holds while it is parsed and stored, rather than wait behind one. A command queued after
    // this look is applied by the next packet or the next tick.
    if (m_commands.GetCount() == 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    const ThreadOwner::Scope owned(m_owner);
    // Looked at under the lock, since Stop may have run after the check above.
    if (m_started) {
        ApplyCommands();
    }
}

// Does not take the receive mutex, so a caller never waits behind a packet being parsed. The
// player is woken only when the record was queued.
int RecvProc::PostCommand(CDatBuf* command) {
    if (command == nullptr) {
        return -1;
    }
    const int result = m_commands.QueueIn(command);
    if (result == 0 && m_player != nullptr) {
        m_player->Wake();
    }
    return result;
}

void RecvProc::SetContext(EngineContext* context) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_context = context;
}

void RecvProc::SetOutputs(const std::array<TNode*, kStreams>& nodes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_outputs = nodes;
}

int RecvProc::Wire() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Everything is checked before the first link is made, so a refusal leaves the chain as it
    // was. SetContext and SetOutputs must therefore come before this call.
    if (m_context == nullptr ||
        std::any_of(m_outputs.begin(), m_outputs.end(), [](TNode* n) { return n == nullptr; })) {
        return -1;
    }
    m_netSrc.SetContext(m_context);
    // The nodes up to the unpackers share one owner, the one that each receive entry claims while
    // it holds the mutex.
    m_netSrc.SetOwner(&m_owner);
    m_dmx.SetContext(m_context);
    m_dmx.SetOwner(&m_owner);
    m_netSrc.Link(0, &m_dmx);
    for (int i = 0; i < kStreams; ++i) {
        Unpack& unpack = m_unpack[static_cast<std::size_t>(i)];
        TNode* out = m_outputs[static_cast<std::size_t>(i)];
        unpack.SetContext(m_context);
        unpack.SetOwner(&m_owner);
        m_dmx.Link(i, &unpack);
        unpack.SetIndex(i);
        // A downstream node that already has a context keeps it.
        if (out->GetContext() == nullptr) {
            out->SetContext(m_context);
        }
        unpack.Link(0, out);
    }
    return 0;
}

int RecvProc::PoolRefusals() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_poolRefusals;
}
