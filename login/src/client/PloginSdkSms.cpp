// The SMS code a login may wait for, and the SMS-verify login (phone number, SMS code, then a
// password login with a digest made up during the code check).

#include <array>
#include <string>
#include <vector>

#include "client/ClientLog.h"
#include "client/ProcessRecords.h"
#include "client/Utf8.h"
#include "login/Md5.h"
#include "login/PloginTlvRecords.h"
#include "login/client/PloginSdk.h"
#include "platform/Log.h"

namespace login {

namespace {

constexpr std::uint32_t kSmsVerifyGetSig = 0xC0;
constexpr std::size_t kSmsVerifyRandomBytes = 16;

// A login that waits for the user: it has started and has no request out.
bool waitsForSmsAnswer(const UserLoginProcess& process) {
    // The prompts for a code clear iInProcess but keep the login state, so this holds between the
    // prompt and the next request. It rejects an idle process as well as a second call while a
    // request is still out.
    return process.iLoginState != kStateIdle && process.iInProcess == 0;
}

}  // namespace

// Common end of the SMS requests: turns the send result into an SDK code and records it as the
// process step, whether or not the sending worked. Only the low eight bits of sendResult are
// passed on, so 256 would count as 0.
int PloginSdk::sentStep(int sendResult, UserLoginProcess& process) {
    const int result = returnValue(static_cast<std::uint8_t>(sendResult), process);
    (void)process.setProcessStep(std::nullopt, static_cast<std::int16_t>(result));
    return result;
}

// The account argument is ignored; the tag alone picks the login. An unknown tag gives kSdkBusy,
// the same code as a login that isn't waiting for an SMS answer.
int PloginSdk::refreshSmsCode(std::string_view, std::uint32_t smsAppId, std::int64_t tag) {
    auto* process = processByTag(tag);
    return process == nullptr ? kSdkBusy : _refreshSmsCode(*process, smsAppId);
}

int PloginSdk::checkSmsCodeAndLogin(std::string_view, const std::string& code, std::int64_t tag) {
    auto* process = processByTag(tag);
    return process == nullptr ? kSdkBusy : _checkSmsCodeAndLogin(*process, code);
}

int PloginSdk::_refreshSmsCode(UserLoginProcess& process, std::uint32_t smsAppId) {
    if (!waitsForSmsAnswer(process)) {
        LOGIN_CLIENT_LOG(2, "Not in Login Process, return error");
        return kSdkBusy;
    }
    // The record must be filled in before the request is sent below. If none can be obtained, the
    // request goes out without the SMS appid being set here.
    if (auto* record =
            client::basicRecord<PloginTlv_0x17a>(process, 0x17a, process.ploginProtocol().factory())) {
        record->setDwSmsAppId(smsAppId);
    }
    _setLanguage(process);
    return sentStep(process.refreshSmsCode(), process);
}

int PloginSdk::_checkSmsCodeAndLogin(UserLoginProcess& process, const std::string& code) {
    if (!waitsForSmsAnswer(process)) {
        LOGIN_CLIENT_LOG(2, "Not in Login Process, return error");
        return kSdkBusy;
    }
    if (auto* record =
            client::basicRecord<PloginTlv_0x17c>(process, 0x17c, process.ploginProtocol().factory())) {
        record->setSSmsCode(code);
    }
    _setLanguage(process);
    // The outcome is only logged; the code is sent to the server either way.
    const bool negotiated = negotiateSecGUID(process);
    LOGIN_CLIENT_LOG(3, "negotiateSecGUID ret:" + std::to_string(negotiated ? 1 : 0));
    return sentStep(process.checkSmsCode(), process);
}

// For callers that don't track processes: -1 selects the default process, and the tag written back
// is discarded.
int PloginSdk::checkSmsVerifyLoginAccount(std::string_view phone, std::uint32_t appid) {
    std::int64_t tag = -1;
    return checkSmsVerifyLoginAccount(phone, appid, tag);
}

int PloginSdk::checkSmsVerifyLoginAccount(std::string_view phone, std::uint32_t appid, std::int64_t& tag) {
    const std::string trimmed = client::trimBlanks(phone);
    UserLoginProcess* process = nullptr;
    // Whatever the library's own log level.
    if (tag == -1) {
        process = &m_userLoginProcessManager->defaultUserLoginProcess();
        platform::log(platform::LogLevel::info, "login",
                      "dwProcessIndex tag: " + std::to_string(tag) + " vs " +
                          std::to_string(static_cast<int>(process->dwProcessIndex())));
        tag = 0;
    } else {
        process = &m_userLoginProcessManager->emptyUserLoginProcess();
        tag = process->dwProcessIndex();
    }
    platform::log(platform::LogLevel::info, "login", "dwProcessIndex tag: " + std::to_string(tag));
    (void)process->setProcessBegin("smsverifylogin");
    return _checkSmsVerifyLoginAccount(*process, trimmed, appid);
}

int PloginSdk::_checkSmsVerifyLoginAccount(UserLoginProcess& process, const std::string& phone,
                                           std::uint32_t appid) {
    // Must be set before sending, because protocolLoginSuccessSig goes by this state to treat the
    // reply as the account check and not as a finished login.
    process.iLoginState = kStateSmsVerifyAccount;
    const auto& factory = process.ploginProtocol().factory();
    if (auto* record = client::basicRecord<PloginTlv_0x100>(process, 0x100, factory)) {
        record->setDwGetSig(kSmsVerifyGetSig);
        record->setDwAppID(appid);
    }
    auto number = std::make_unique<PloginTlv_String>(0x112);
    number->setSString(client::trimBlanks(phone));
    process.addBasicTlv(std::move(number));
    _setLanguage(process);
    return sentStep(process.checkSmsVerifyLoginAccount(), process);
}

int PloginSdk::refreshSmsVerifyLoginCode(std::string_view account, std::int64_t tag) {
    auto* process = processByTag(tag);
    return process == nullptr ? kSdkBusy : _refreshSmsVerifyLoginCode(*process, client::trimBlanks(account));
}

int PloginSdk::_refreshSmsVerifyLoginCode(UserLoginProcess& process, const std::string& account) {
    LOGIN_CLIENT_LOG(2, "__refreshSmsVerifyLoginCode: " + account);
    // Makes a successful reply lead straight to the code prompt again, without saving the name as
    // the account check does.
    process.iLoginState = kStateSmsVerifyRefresh;
    _setLanguage(process);
    return sentStep(process.refreshSmsVerifyLoginCode(), process);
}

int PloginSdk::checkSmsVerifyLoginCode(std::string_view phone, const std::string& code, std::int64_t tag) {
    auto* process = processByTag(tag);
    return process == nullptr ? kSdkBusy
                              : _checkSmsVerifyLoginCode(*process, client::trimBlanks(phone), code);
}

// Sends the user's code along with a digest of a newly made password. Any early return leaves
// nothing sent and the platform's SMS-verify values unchanged, although the 0x127 record and the
// login state are already set.
int PloginSdk::_checkSmsVerifyLoginCode(UserLoginProcess& process, const std::string& phone,
                                        const std::string& code) {
    auto answer = std::make_unique<PloginTlv_0x127>();
    answer->setMsgCode(code);
    // The version and random data from the 0x126 record are returned with the code; without that
    // record the answer carries the code alone.
    if (const auto* seed = dynamic_cast<const PloginTlv_0x126*>(process.basicTlvByTag(0x126))) {
        answer->setWVer(seed->wVer());
        answer->setRandData(seed->randData());
    }
    process.addBasicTlv(std::move(answer));
    process.iLoginState = kStateSmsVerifyCode;

    // The password of the finishing login: P = MD5(R) for 16 fresh random bytes R. The server is
    // sent SMS2 = MD5(P, main uin as 8 bytes big-endian).
    std::array<std::uint8_t, kSmsVerifyRandomBytes> random{};
    if (!m_engine.random.fill(random)) {
        LOGIN_CLIENT_LOG(1, "no random bytes for the SMS-verify digest");
        return kSdkBadArgument;
    }
    const auto password = md5_digest(random);
    if (!password) {
        return kSdkBadArgument;
    }
    const std::uint64_t mainUin = m_platform.ddwSmsVerifyLoginMUin();
    std::vector<std::uint8_t> sms2Input(password->begin(), password->end());
    // Appends the uin from the highest byte down: 10001 is 0x2711 and adds 00 00 00 00 00 00 27
    // 11. The digest input is thus 24 bytes, 16 of password and 8 of uin; another byte order would
    // give a digest the server can't match.
    for (int shift = 56; shift >= 0; shift -= 8) {
        sms2Input.push_back(static_cast<std::uint8_t>(mainUin >> shift));
    }
    const auto sms2 = md5_digest(sms2Input);
    if (!sms2) {
        return kSdkBadArgument;
    }
    LOGIN_CLIENT_LOG(
        3, "MUIN: " + std::to_string(mainUin) + ", tag: " + std::to_string(process.dwProcessIndex()));
    // Stored before sending, so the phone and password are in place by the time the reply reports
    // success. The server gets only SMS2, and since the password comes from random bytes it can't
    // be worked out again if it isn't kept here.
    m_platform.setCSmsVerifyLoginFlag(1);
    m_platform.setSmsVerifyLoginPhone(phone);
    m_platform.setMVerifyLoginPassWordMd5(std::vector<std::uint8_t>(password->begin(), password->end()));

    auto digest = std::make_unique<PloginTlv_0x184>();
    digest->setSMS2(std::vector<std::uint8_t>(sms2->begin(), sms2->end()));
    process.addBasicTlv(std::move(digest));
    _setLanguage(process);
    return sentStep(process.checkSmsVerifyLoginCode(), process);
}

}  // namespace login
