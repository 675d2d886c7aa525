#pragma once
// The transfer client as its users see it: one opaque payload out per request, one result back.
// `PloginTranSdk` is the real client; the registration, QR-code and device-lock interfaces and the
// process report make theirs through a `PloginTranClientFactory`, so tests can hand them a double
// that returns chosen send results and delivers replies by hand.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace login {

class PloginTranClient;

// Send results of the transfer client.
inline constexpr std::int32_t kTranSendOk = 0;
inline constexpr std::int32_t kTranSendNoSig = 2;      // no name entry or no "ST" signature
inline constexpr std::int32_t kTranSendBusy = 6;       // a transfer is in flight
inline constexpr std::int32_t kTranSendBadData = 17;   // no data, or it does not fit
inline constexpr std::int32_t kTranSendNoServer = 18;  // no server, or the connection was refused at once

// Failure types delivered to the delegate.
inline constexpr std::int32_t kTranFailConnection = 1;
inline constexpr std::int32_t kTranFailBadReply = 16;
inline constexpr std::int32_t kTranFailEcdhRefused = 180;

// The delegate's side. The two plain callbacks are required; the two `_v2` forms are optional and
// preferred when the delegate declares them in `tranAnswers()`.
class PloginTranCallbackProtocol {
public:
    enum Answers : std::uint32_t {
        kAnswersTranSuccessV2 = 1u << 0,
        kAnswersTranFailedV2 = 1u << 1,
    };

    virtual ~PloginTranCallbackProtocol() = default;

    virtual void tranSuccessWithData(std::span<const std::uint8_t> data) = 0;
    virtual void tranFailed(std::int32_t result, const std::optional<std::string>& msg) = 0;

    virtual std::uint32_t tranAnswers() const { return 0; }
    virtual void tranSuccess_v2(PloginTranClient& /*sender*/, std::span<const std::uint8_t> /*data*/) {}
    virtual void tranFailed_v2(PloginTranClient& /*sender*/, std::int32_t /*result*/,
                               const std::optional<std::string>& /*msg*/) {}
};

// One transfer at a time. Data absent (`std::nullopt`) is refused with 17; empty data is sent.
class PloginTranClient {
public:
    virtual ~PloginTranClient() = default;

    virtual void setTranDelegate(PloginTranCallbackProtocol* delegate) = 0;

    // Account variant: under the account's "ST" signature of `appid` (transfer type 1).
    virtual std::int32_t sendToPfloginTran(std::string_view account, std::uint32_t appid, std::uint32_t role,
                                           std::optional<std::span<const std::uint8_t>> data,
                                           std::uint8_t isEcdh) = 0;
    // Appid variant: uin 0, no signatures (transfer type 0).
    virtual std::int32_t sendToPfloginTran(std::uint32_t appid, std::uint32_t role,
                                           std::optional<std::span<const std::uint8_t>> data,
                                           std::uint8_t isEcdh) = 0;
    // Drops a transfer in flight without a callback; the client is idle again.
    virtual bool resetTranProcess() = 0;

    std::int32_t sendToPfloginTran(std::string_view account, std::uint32_t appid, std::uint32_t role,
                                   std::optional<std::span<const std::uint8_t>> data) {
        return sendToPfloginTran(account, appid, role, data, 0);
    }
    std::int32_t sendToPfloginTranECDH(std::string_view account, std::uint32_t appid, std::uint32_t role,
                                       std::optional<std::span<const std::uint8_t>> data) {
        return sendToPfloginTran(account, appid, role, data, 1);
    }
    std::int32_t sendToPfloginTran(std::uint32_t appid, std::uint32_t role,
                                   std::optional<std::span<const std::uint8_t>> data) {
        return sendToPfloginTran(appid, role, data, 0);
    }
    std::int32_t sendToPfloginTranECDH(std::uint32_t appid, std::uint32_t role,
                                       std::optional<std::span<const std::uint8_t>> data) {
        return sendToPfloginTran(appid, role, data, 1);
    }
};

// Makes a transfer client reporting to `delegate` (not owned; it outlives the client).
using PloginTranClientFactory =
    std::function<std::unique_ptr<PloginTranClient>(PloginTranCallbackProtocol& delegate)>;

}  // namespace login
