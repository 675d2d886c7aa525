#pragma once
// The short-lived TCP channel to the directory server: every payload enciphered under the session
// key, a sequence number on every request, replies without a uin whose first deciphered byte is
// the sub-command, one listener, and the connection events for the login chain.
//
// Used on one loop. The owner may destroy the channel inside any of its callbacks.

#include <cstdint>
#include <span>
#include <string>

#include "core/NetworkInterface.h"
#include "core/ProtocolDelegate.h"
#include "core/ProtocolDriver.h"
#include "core/ProxyServer.h"
#include "core/ServerDelegate.h"
#include "login/RandomSource.h"

namespace core {

inline constexpr std::uint8_t kDirectoryHeader = 0x02;
inline constexpr std::uint16_t kVerifyCommand = 378;
// The enciphered payload and its length are built in 1024 bytes.
inline constexpr std::size_t kMaxDirectoryPayload = 1006;

class DirServerConnectDelegate {
public:
    virtual ~DirServerConnectDelegate() = default;
    virtual void onDirServerDidConnected() = 0;
    // The socket reported an error and is about to close.
    virtual void onDirServerDisConnect() = 0;
};

class DirServer final : public NetworkInterface, public ProtocolDelegate {
public:
    DirServer(platform::Loop& loop, platform::NetworkService& network, Bytes sig, const SessionKey& sigKey,
              std::uint32_t uin, login::RandomSource* cipherRandom = nullptr);
    ~DirServer() override;
    DirServer(const DirServer&) = delete;
    DirServer& operator=(const DirServer&) = delete;

    // Always yes: a failure arrives as onDirServerDisConnect.
    bool connectToProxy(const std::string& host, std::uint32_t port, DirServerConnectDelegate* delegate);
    // Forgets the connect delegate first, so a channel closed by its owner reports nothing.
    void disconnect();
    // Yes, also when the link is down (the owner's time-out ends the wait for the answer); no only
    // for a payload over 1006 bytes, which is not sent.
    bool sendData(std::span<const std::uint8_t> payload, std::uint16_t command, std::uint8_t subcmd);
    bool sendDataExtra(std::span<const std::uint8_t> payload, std::span<const std::uint8_t> extra,
                       std::uint16_t command, std::uint8_t subcmd);
    void regiestDelegate(ServerDelegate* delegate) { m_delegate = delegate; }
    [[nodiscard]] std::uint32_t getUin() const override { return m_uin; }
    [[nodiscard]] const Bytes& sig() const { return m_sig; }

    std::uint32_t length(Request& request) override;
    void pack(const Request& request, OutputStream& out) override;
    bool unpack(InputStream& in, Message& message) override;
    void onReceive(Message& message) override;
    std::optional<std::uint8_t> getProtocolHeader() override { return kDirectoryHeader; }
    void didConnectToHost(const std::string& host, std::uint16_t port) override;
    void willDisconnectWithError(platform::NetError error) override;

    [[nodiscard]] ProtocolDriver& driver() { return *m_pd; }

private:
    Bytes m_sig;
    SessionKey m_sigKey;
    std::uint32_t m_uin;
    login::RandomSource* m_cipherRandom;
    DirServerConnectDelegate* m_connectDelegate = nullptr;
    ServerDelegate* m_delegate = nullptr;
    std::unique_ptr<ProtocolDriver> m_pd;
};

}  // namespace core
