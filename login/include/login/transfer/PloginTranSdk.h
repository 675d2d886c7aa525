#pragma once
// The transfer client: finds the account's "ST" signature in the core client's store, stamps the
// server time, allows one transfer at a time, and hands the transport's result to its delegate.
//
// Owned by the loop named in its services (the queue its creator runs on): sends, resets and
// results all happen there. The client is idle again before its delegate hears of a result, so the
// delegate may send from inside the callback.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "login/transfer/PloginTranClient.h"
#include "login/transfer/PloginTranCore.h"
#include "login/transfer/PloginTransport.h"

namespace login {

inline constexpr std::uint16_t kTranClientVersion = 8001;
inline constexpr std::uint32_t kTranPubNo = 0;
inline constexpr std::uint32_t kTranClientType = 1;

class PloginTranSdk final : public PloginTranClient, public PloginTransportDelegate {
public:
    // core and delegate are not owned; both outlive the client.
    PloginTranSdk(PloginTransportServices services, const PloginTranCore& core,
                  PloginTranCallbackProtocol* delegate);
    ~PloginTranSdk() override;
    PloginTranSdk(const PloginTranSdk&) = delete;
    PloginTranSdk& operator=(const PloginTranSdk&) = delete;

    void setTranDelegate(PloginTranCallbackProtocol* delegate) override { m_tranDelegate = delegate; }

    using PloginTranClient::sendToPfloginTran;
    std::int32_t sendToPfloginTran(std::string_view account, std::uint32_t appid, std::uint32_t role,
                                   std::optional<std::span<const std::uint8_t>> data,
                                   std::uint8_t isEcdh) override;
    std::int32_t sendToPfloginTran(std::uint32_t appid, std::uint32_t role,
                                   std::optional<std::span<const std::uint8_t>> data,
                                   std::uint8_t isEcdh) override;
    bool resetTranProcess() override;

    [[nodiscard]] bool iInTranProcess() const { return m_iInTranProcess; }
    [[nodiscard]] PloginTransport& transport() { return *m_transport; }

    void tranSelfSuccess(PloginTransport& transport, std::vector<std::uint8_t> data) override;
    void tranSelfFailed(PloginTransport& transport, std::int32_t result,
                        const std::optional<std::string>& msg) override;

private:
    [[nodiscard]] std::int32_t mapSendResult(std::uint8_t result);

    const PloginTranCore& m_core;
    PloginTranCallbackProtocol* m_tranDelegate;
    std::unique_ptr<PloginTransport> m_transport;
    bool m_iInTranProcess = false;
};

// A factory for the transfer's users: each client it makes runs on the services' loop over the core.
[[nodiscard]] PloginTranClientFactory makePloginTranSdkFactory(PloginTransportServices services,
                                                               const PloginTranCore& core);

}  // namespace login
