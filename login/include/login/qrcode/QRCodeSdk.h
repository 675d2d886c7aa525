#pragma once
// QR-code login. A device without an account asks for a login picture (getQRPic) and polls
// (queryQRconfirm) until another device confirms it; the confirmed account's A1 then becomes its
// remembered password signature. A logged-in device verifies a scanned code with its TGT
// (verifyQRCode) and confirms it (confirmQRCode). Every packet is one transfer of role 114: the
// picture and the query under the ECDH body key without an account, the verification and the
// confirmation under the account's "ST". One request is in flight at a time; each request that
// returns 0 ends in exactly one delegate callback.
//
// Owner: the loop the object is made on; requests and the transfer client's callbacks all come
// on it.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "login/MemSig.h"
#include "login/qrcode/QRCodeCmd.h"
#include "login/transfer/PloginTranClient.h"

namespace platform {
class Loop;
class WallClock;
}  // namespace platform

namespace login {

class PfloginPlatformData;

inline constexpr std::uint32_t kQRCodeTransferRole = 114;
inline constexpr const char* kQRCodeDefaultLoginHost = "qrlogin.plogin.invalid";

// Request states.
inline constexpr std::int32_t kQRCodeIdle = 0;
inline constexpr std::int32_t kQRCodeVerifying = 1;
inline constexpr std::int32_t kQRCodeVerified = 2;
inline constexpr std::int32_t kQRCodePicture = 3;
inline constexpr std::int32_t kQRCodeQuerying = 4;

struct QRCodeSdkSettings {
    // Host of the login code URLs ("http://" and this host).
    std::string loginHost = kQRCodeDefaultLoginHost;
};

// The picture and query callbacks are optional, declared in qrCodeAnswers(); the others are
// always called.
class QRCodeSdkDelegate {
public:
    enum Answers : std::uint32_t {
        kAnswersShowQrPicSucc = 1u << 0,
        kAnswersShowQrPicFailed = 1u << 1,
        kAnswersAuthSucc = 1u << 2,
        kAnswersAuthFailed = 1u << 3,
    };

    virtual ~QRCodeSdkDelegate() = default;
    virtual std::uint32_t qrCodeAnswers() const { return 0; }

    virtual void showQrPic_succ(std::span<const std::uint8_t> /*picture*/, std::uint32_t /*expireTime*/,
                                std::uint16_t /*queryTime*/) {}
    virtual void showQrPic_failed(std::int32_t /*result*/, const std::optional<std::string>& /*msg*/) {}
    virtual void auth_succ(std::uint64_t /*uin*/) {}
    virtual void auth_failed(std::int32_t /*result*/, const std::optional<std::string>& /*msg*/) {}

    virtual void qrCodeVerify_succ(std::uint32_t stTime, const std::optional<std::string>& appName) = 0;
    virtual void qrCodeVerify_failed(std::int32_t code, const std::optional<std::string>& msg) = 0;
    virtual void qrCodeConfirm_succ(std::uint32_t stTime, const std::optional<std::string>& appName) = 0;
    virtual void qrCodeConfirm_failed(std::int32_t code, const std::optional<std::string>& msg) = 0;
    virtual void qrCodeFailed(std::int32_t code, const std::optional<std::string>& msg) = 0;
};

class QRCodeSdk final : public PloginTranCallbackProtocol {
public:
    QRCodeSdk(platform::Loop& loop, PfloginPlatformData& platform, const platform::WallClock& clock,
              const PloginTranClientFactory& factory, QRCodeSdkDelegate* delegate,
              QRCodeSdkSettings settings = {});
    ~QRCodeSdk() override;
    QRCodeSdk(const QRCodeSdk&) = delete;
    QRCodeSdk& operator=(const QRCodeSdk&) = delete;

    // The key of a login code, or nothing when the text is no login code of the host.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> parseQRCode(std::string_view text) const;
    [[nodiscard]] static std::optional<std::vector<std::uint8_t>> parseQRCodeOnHost(std::string_view text,
                                                                                    std::string_view host);
    [[nodiscard]] bool isValiedLoginQRCode(std::string_view text) const {
        return parseQRCode(text).has_value();
    }
    // The appid of the code's "f=" part, on any host; 0 without one.
    [[nodiscard]] static std::uint32_t getAppidByLoginQRCode(std::string_view text);

    [[nodiscard]] std::optional<std::vector<std::uint8_t>> getVerifyTlvDataBy(std::uint16_t tag) const;
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> getQueryTlvDataBy(std::int32_t tag) const;

    [[nodiscard]] std::int32_t getQRPic(std::uint32_t appid, std::uint32_t subAppid,
                                        const std::optional<QRParams>& params);
    [[nodiscard]] std::int32_t queryQRconfirm(std::uint32_t appid);
    [[nodiscard]] std::int32_t verifyQRCode(std::string_view code, std::string_view account,
                                            std::uint32_t appid);
    // True when the tag is 1 to 64 and the bytes are present; kept for the next confirmation.
    bool addConfirmUploadTlv(std::int32_t tag, const std::optional<std::vector<std::uint8_t>>& bytes);
    // Entry `tag` is added only for tags 1 to 63.
    [[nodiscard]] std::int32_t confirmQRCode(std::string_view code, std::int32_t tag,
                                             const std::optional<std::vector<std::uint8_t>>& bytes);

    void tranSuccessWithData(std::span<const std::uint8_t> data) override;
    void tranFailed(std::int32_t result, const std::optional<std::string>& msg) override;

    [[nodiscard]] std::int32_t iQRCodeState() const { return m_state; }
    [[nodiscard]] const QRCodeCmd* qrCodeCmd() const { return m_cmd.get(); }

private:
    [[nodiscard]] bool answers(std::uint32_t callback) const;
    void prepare(QRCodeCmd& cmd, std::uint64_t uin) const;
    // Hands the packet to the channel; a refusal restores the state before the call.
    [[nodiscard]] std::int32_t send(std::int32_t stateBefore, std::int32_t result);
    void onReply();

    platform::Loop& m_loop;
    PfloginPlatformData& m_platform;
    const platform::WallClock& m_clock;
    std::unique_ptr<PloginTranClient> m_tran;
    QRCodeSdkDelegate* m_delegate;
    QRCodeSdkSettings m_settings;
    std::int32_t m_state = kQRCodeIdle;
    std::unique_ptr<QRCodeCmd> m_cmd;
    std::uint64_t m_ddwAccountUin = 0;
    std::optional<MemSig> m_accountTGTSig;
    std::map<std::uint16_t, std::vector<std::uint8_t>> m_uploadTlvDataDic;
};

}  // namespace login
