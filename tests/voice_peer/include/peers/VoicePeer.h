#pragma once
// A fake voice server on a loopback address: records every frame a client sends (head, sub-command,
// deciphered payload, extra) and answers by script: probes echoed, held, dropped or with the marker
// altered; joins accepted, refused or left unanswered; hellos answered or dropped; voice and end of
// speech relayed to the other joined clients of the sub-room, each receiver numbering its packets
// from 1; retransmit requests answered from that receiver's history. Raw frames can be sent to any
// client. Runs its own thread; every member may be called from the test thread.

#include <netinet/in.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "peers/Wait.h"
#include "peers/Waker.h"

namespace peers {

using VoiceKey = std::array<std::uint8_t, 16>;

class VoicePeer {
public:
    struct Frame {
        std::vector<std::uint8_t> raw;
        std::uint16_t version = 0;
        std::uint16_t command = 0;
        std::uint16_t seq = 0;
        std::uint32_t uin = 0;
        std::uint8_t subcmd = 0;
        // Deciphered when it came ciphered.
        std::vector<std::uint8_t> payload;
        std::vector<std::uint8_t> extra;
        std::uint16_t cipherLength = 0;
        // Empty when the frame was well formed and deciphered.
        std::string problem;
        std::uint16_t fromPort = 0;
    };

    enum class ProbeMode { Echo, Drop, AlterMarker };
    enum class JoinMode { Accept, Refuse, Silent };
    // Silent: retransmit requests are recorded and left unanswered.
    enum class RetransmitMode { Packet, AskAgain, NotAvailable, Silent };

    // Port 0: one chosen by the system.
    explicit VoicePeer(const VoiceKey& key, const std::string& address = "127.0.0.1", std::uint16_t port = 0);
    ~VoicePeer();
    VoicePeer(const VoicePeer&) = delete;
    VoicePeer& operator=(const VoicePeer&) = delete;

    [[nodiscard]] std::uint16_t port() const { return m_port; }
    [[nodiscard]] const std::string& address() const { return m_address; }

    [[nodiscard]] bool waitForFrames(std::size_t n, std::chrono::milliseconds limit = kEventDeadline);
    [[nodiscard]] std::vector<Frame> frames() const;
    [[nodiscard]] std::vector<Frame> framesOf(std::uint8_t subcmd) const;

    void setProbeMode(ProbeMode mode);
    // Held answers wait for releaseHeldProbes().
    void holdProbeAnswers(bool hold);
    // Sends the held probe answers, oldest first; answers how many.
    std::size_t releaseHeldProbes();
    void setJoinMode(JoinMode mode, std::string reason = {});
    void dropNextHellos(int count);
    // Relay numbers that are counted but never sent (the packet still enters the history).
    void skipRelayNumbers(std::set<std::uint32_t> numbers);
    void setRetransmitMode(RetransmitMode mode);

    // To the client that sent from this local port.
    bool sendToClient(std::uint16_t clientPort, std::span<const std::uint8_t> bytes);
    // A frame as the server sends it (no uin); ciphered under key when cipher is set.
    [[nodiscard]] std::vector<std::uint8_t> serverFrame(std::uint8_t subcmd,
                                                        std::span<const std::uint8_t> payload, bool cipher,
                                                        std::span<const std::uint8_t> extra = {},
                                                        std::uint16_t seq = 0) const;
    [[nodiscard]] static std::vector<std::uint8_t> serverFrameWithKey(
        const VoiceKey& key, std::uint8_t subcmd, std::span<const std::uint8_t> payload, bool cipher,
        std::span<const std::uint8_t> extra = {}, std::uint16_t seq = 0);

private:
    struct Client {
        sockaddr_in from{};
        std::uint32_t uin = 0;
        std::uint32_t subRoomId = 0;
        bool joined = false;
        std::uint32_t relayCounter = 0;
        // Relay number -> (speaker, packet).
        std::map<std::uint32_t, std::pair<std::uint32_t, std::vector<std::uint8_t>>> history;
    };

    void run();
    void onDatagram(const std::uint8_t* data, std::size_t size, const sockaddr_in& from);
    Frame parse(const std::uint8_t* data, std::size_t size) const;
    void answer(const Frame& frame, Client& client);
    void relay(const Client& sender, std::uint8_t subcmd, const std::vector<std::uint8_t>& packet,
               const std::vector<std::uint8_t>& endOfSpeech);
    void sendTo(const sockaddr_in& to, const std::vector<std::uint8_t>& bytes);

    VoiceKey m_key;
    std::string m_address;
    int m_fd = -1;
    std::uint16_t m_port = 0;
    Waker m_wake;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    // Everything below is guarded by m_mutex.
    std::vector<Frame> m_frames;
    std::map<std::uint64_t, Client> m_clients;
    ProbeMode m_probeMode = ProbeMode::Echo;
    bool m_holdProbes = false;
    std::vector<std::pair<sockaddr_in, std::vector<std::uint8_t>>> m_heldProbes;
    JoinMode m_joinMode = JoinMode::Accept;
    std::string m_refusal;
    int m_hellosToDrop = 0;
    std::set<std::uint32_t> m_skipped;
    RetransmitMode m_retransmitMode = RetransmitMode::Packet;
    bool m_quit = false;
    std::thread m_thread;
};

}  // namespace peers
