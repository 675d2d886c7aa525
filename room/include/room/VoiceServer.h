#pragma once
// The client end of a voice server: command 388 over one UDP frame driver. Enciphers control
// payloads under the "ST" session key, deciphers control replies, and hands each received Message
// to the first registered consumer that wants it. Owned and used on the voice session's loop (the
// socket's loop); messages are delivered on the audio queue, or on the main loop when none is set;
// an audio queue that is the socket's loop has each one handed over as it arrives.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/ProtocolDelegate.h"
#include "core/ServerDelegate.h"
#include "core/UdpProtocolDriver.h"
#include "login/MemSig.h"
#include "login/RandomSource.h"
#include "platform/Loop.h"
#include "platform/NetworkService.h"
#include "room/VoicePayloads.h"

namespace room {

using SessionKey = std::array<std::uint8_t, 16>;

// The 16-byte key of a signature record; none when the record holds no key of that size.
[[nodiscard]] std::optional<SessionKey> sessionKeyOf(const login::MemSig& sig);

// The body codec that the voice channel and the probes share: sub-command byte, then the payload,
// plain or as u16 length and cipher text as the sub-command's direction requires.
class VoiceBodyCodec {
public:
    VoiceBodyCodec(std::optional<SessionKey> key, login::RandomSource* cipherRandom)
        : m_key(key), m_random(cipherRandom) {}

    void setKey(std::optional<SessionKey> key) { m_key = key; }
    [[nodiscard]] const std::optional<SessionKey>& key() const { return m_key; }

    // Whether the plain payload can go out under this sub-command (a key, and room for the cipher).
    [[nodiscard]] bool canSend(std::uint8_t subcmd, std::size_t plainLength) const;
    // Replaces a ciphered sub-command's payload by its length and cipher text; the body length.
    std::uint32_t length(core::Request& request);
    static void pack(const core::Request& request, core::OutputStream& out);
    // Sub-command and payload; false when the cipher length runs past the frame or over the read
    // limit, or the text does not decipher.
    bool unpack(core::InputStream& in, core::Message& message) const;
    // A plain body read where it lies: the sub-command, and the rest as the payload. False for a
    // ciphered or empty body, which unpack() reads or refuses.
    static bool unpackInPlace(ByteView body, core::MessageView& message);

private:
    std::optional<SessionKey> m_key;
    login::RandomSource* m_random;
};

class VoiceServer final : public core::ProtocolDelegate {
public:
    // loop: the socket's loop; mainLoop: where messages go when no audio queue is set.
    VoiceServer(platform::Loop& loop, platform::Loop& mainLoop, platform::NetworkService& network,
                const login::MemSig& st, std::uint32_t uin, platform::Loop* audioQueue,
                login::RandomSource* cipherRandom = nullptr);
    ~VoiceServer() override;
    VoiceServer(const VoiceServer&) = delete;
    VoiceServer& operator=(const VoiceServer&) = delete;

    // Makes a driver when there is none; the connection delegate hears didConnectToHost before this
    // returns.
    bool connectTo(const std::string& host, std::uint16_t port);
    // False when not connected, without a key, or when a ciphered payload would not fit; the
    // refusal is logged here, once.
    bool sendData(ByteView payload, std::optional<ByteView> extra, std::uint16_t command,
                  std::uint8_t subcmd);
    // A voice frame (command 388, sub-command 49): the payload, then the packet behind its u16
    // length, the bytes sendData sends with buildVoiceExtra(packet), the packet copied once.
    // False as for sendData, and past 65535 bytes of packet; a run of refused packets is logged once.
    bool sendVoice(ByteView payload, ByteView packet);
    // sendVoice from a thread other than the socket's loop, for the engine's thread. The caller keeps
    // it from overlapping any other send, connectTo and close of this server (one lock around
    // them all) and uses it only while connected.
    bool sendVoiceFromAnyThread(ByteView payload, ByteView packet);
    void registDelegate(core::ServerDelegate* consumer);
    void unregistDelegate(core::ServerDelegate* consumer);
    // The next connectTo makes a new driver, whose sequence numbers start again at 1.
    void close();
    bool moveToRunloop(platform::Loop& loop);

    [[nodiscard]] std::uint32_t uin() const { return m_uin; }
    // Not owned: the voice session outlives its channel.
    [[nodiscard]] core::ConnectionDelegate* connection_delegate() const { return m_connection; }
    void setConnection_delegate(core::ConnectionDelegate* delegate) { m_connection = delegate; }
    [[nodiscard]] platform::Loop* audio_queue() const { return m_audioQueue; }
    void setAudio_queue(platform::Loop* queue);
    [[nodiscard]] const std::optional<SessionKey>& sigKey() const { return m_codec.key(); }
    void setSigKey(std::optional<SessionKey> key) { m_codec.setKey(key); }

    // As the driver's body codec.
    std::optional<std::uint8_t> getProtocolHeader() override { return kVoiceStartByte; }
    std::uint32_t length(core::Request& request) override { return m_codec.length(request); }
    void pack(const core::Request& request, core::OutputStream& out) override {
        VoiceBodyCodec::pack(request, out);
    }
    bool unpack(core::InputStream& in, core::Message& message) override {
        return m_codec.unpack(in, message);
    }
    void onReceive(core::Message& message) override;
    bool unpackInPlace(std::span<const std::uint8_t> body, core::MessageView& message) override {
        return VoiceBodyCodec::unpackInPlace(body, message);
    }
    void onReceiveInPlace(const core::MessageView& message) override;
    platform::Loop* get_dispatch_queue() override {
        return m_audioQueue != nullptr ? m_audioQueue : m_mainLoop;
    }

    void didConnectToHost(const std::string& host, std::uint16_t port) override;
    void willDisconnectWithError(platform::NetError error) override;
    void onSocketDidDisconnect() override;
    void onSocketError(std::int32_t code) override;

private:
    // The first consumer that wants the command, or none.
    core::ServerDelegate* consumerOf(std::uint32_t command) const;
    bool sendFrame(ByteView payload, std::optional<ByteView> extra, std::uint16_t command,
                   std::uint8_t subcmd);
    bool sendVoiceLogged(ByteView payload, ByteView packet, bool fromAnyThread);
    bool sendVoiceFrame(ByteView payload, ByteView packet, bool fromAnyThread);

    platform::Loop* m_loop;
    platform::Loop* m_mainLoop;
    platform::NetworkService& m_network;
    std::uint32_t m_uin;
    platform::Loop* m_audioQueue;
    VoiceBodyCodec m_codec;
    // Consumers are registered on the socket's loop and looked up on the delivery loop.
    mutable std::mutex m_delegatesMutex;
    std::vector<core::ServerDelegate*> m_delegates;
    core::ConnectionDelegate* m_connection = nullptr;
    std::unique_ptr<core::UdpProtocolDriver> m_driver;
    // The record every ciphered send fills: its blocks keep their storage. Plain sends (voice)
    // write their parts straight into the datagram.
    core::Request m_outgoing;
    // The last voice packet was refused (and the refusal logged). Kept with the voice sends.
    bool m_voiceRefused = false;
};

}  // namespace room
