#pragma once
// A fake voice server on a loopback address: records every frame a client sends (head, sub-command,
// deciphered payload, extra) and answers by script: probes echoed, held, dropped or with the marker
// altered; joins accepted, refused or left unanswered; hellos answered or dropped; voice and end of
// speech relayed to the other joined clients of the sub-room, each receiver numbering its packets
// from 1; retransmit requests answered from that receiver's history. Raw frames can be sent to any
// client. Runs its own thread; every member may be called from the test thread.
//
// In world mode there is no single key: every client's join and probe carry its ST, which the
// world's hooks open into that client's session key; the join is admitted or refused by the world,
// and every frame in and every answer out is reported for the log.

#include <netinet/in.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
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

    // What a client's join asks for, as the world sees it.
    struct JoinRequest {
        std::uint32_t uin = 0;
        std::uint32_t subRoomId = 0;
        std::uint8_t sttype = 0;
        std::vector<std::uint8_t> strsig;
        std::uint8_t userType = 0;
        std::uint32_t privilege = 0;
        std::vector<std::uint8_t> bufKey;
    };
    // One frame in or one answer out, for the log. Relayed voice is reported with the frame that
    // brought it.
    struct Exchange {
        std::uint16_t clientPort = 0;
        bool out = false;
        std::uint8_t subcmd = 0;
        std::uint32_t uin = 0;
        std::size_t length = 0;
        std::string summary;
    };
    // Retransmit history kept per receiver unless the world says otherwise: the newest packets;
    // older ones are answered "not available".
    static constexpr std::size_t kHistoryLimit = 1024;
    struct World {
        std::size_t historyLimit = kHistoryLimit;
        // The session key of an ST that opens and names this uin; none otherwise.
        std::function<std::optional<VoiceKey>(std::uint32_t uin, std::span<const std::uint8_t> st)> keyOf;
        // None admits the join; a text refuses it with that reason.
        std::function<std::optional<std::string>(const JoinRequest&)> admit;
        std::function<void(const Exchange&)> report;
        // A frame that read and deciphered, with the sub-room its client joined (0 for a probe and
        // a join): a text refuses it with that reason in the report. A refused join is answered
        // with that reason; any other refused frame is dropped unanswered.
        std::function<std::optional<std::string>(const Frame&, std::uint32_t joinedSubRoom)> check;
    };

    // Port 0: one chosen by the system.
    explicit VoicePeer(const VoiceKey& key, const std::string& address = "127.0.0.1", std::uint16_t port = 0);
    // World mode.
    explicit VoicePeer(World world, const std::string& address = "127.0.0.1", std::uint16_t port = 0);
    ~VoicePeer();
    VoicePeer(const VoicePeer&) = delete;
    VoicePeer& operator=(const VoicePeer&) = delete;

    [[nodiscard]] std::uint16_t port() const { return m_port; }
    [[nodiscard]] const std::string& address() const { return m_address; }

    [[nodiscard]] bool waitForFrames(std::size_t n, std::chrono::milliseconds limit = kEventDeadline);
    // Every frame received; empty in world mode, which only counts them.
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
        // World mode: the key of the ST this client joined with.
        std::optional<VoiceKey> key;
        std::uint32_t uin = 0;
        std::uint32_t subRoomId = 0;
        bool joined = false;
        std::uint32_t relayCounter = 0;
        // Relay number -> (speaker, packet).
        std::map<std::uint32_t, std::pair<std::uint32_t, std::vector<std::uint8_t>>> history;
    };

    void bindAndStart(std::uint16_t port);
    void run();
    void onDatagram(const std::uint8_t* data, std::size_t size, const sockaddr_in& from);
    // Cuts the frame; the cipher text is deciphered under the key keyFor picks from the frame.
    Frame parse(const std::uint8_t* data, std::size_t size,
                const std::function<std::optional<VoiceKey>(const Frame&)>& keyFor) const;
    void answer(const Frame& frame, Client& client);
    void answerInWorld(const Frame& frame, Client& client);
    void joinInWorld(const Frame& frame, Client& client, const VoiceKey& key);
    // Answers how many receivers got it.
    std::size_t relay(const Client& sender, std::uint8_t subcmd, const std::vector<std::uint8_t>& packet,
                      const std::vector<std::uint8_t>& endOfSpeech);
    void sendTo(const sockaddr_in& to, const std::vector<std::uint8_t>& bytes);
    void reply(const Client& client, const VoiceKey& key, std::uint8_t subcmd,
               const std::vector<std::uint8_t>& payload, bool cipher, std::uint16_t seq, std::string summary);
    void report(const Frame& frame, std::string summary);

    VoiceKey m_key{};
    std::optional<World> m_world;
    std::string m_address;
    int m_fd = -1;
    std::uint16_t m_port = 0;
    Waker m_wake;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    // Everything below is guarded by m_mutex.
    std::vector<Frame> m_frames;  // scripted mode only
    std::size_t m_frameCount = 0;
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
