// Quick login through another application, asking side: the request URL that opens the provider,
// and the provider's reply, whose package carries the account's signature under our public key.

#include <charconv>

#include "ClientLog.h"
#include "login/Base64.h"
#include "login/PloginBytes.h"
#include "login/client/OpenSSLRSAWrapper.h"
#include "login/client/PloginSdk.h"
#include "platform/UrlOpener.h"
#include "register/RegisterUrl.h"

namespace login {

namespace {

constexpr const char* kQuickLoginImScheme = "didirezevi";
constexpr const char* kQuickLoginChatScheme = "pfloginkelvo";
constexpr int kQuickLoginRefused = 17;

// The leading integer of a text, as the URL's numbers are read (0 when none).
std::int64_t quickUrlInteger(const std::map<std::string, std::string>& params, const std::string& key) {
    const auto it = params.find(key);
    if (it == params.end()) {
        return 0;
    }
    std::string_view text = it->second;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    std::int64_t value = 0;
    (void)std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

}  // namespace

void PloginSdk::setQuickLoginServices(OpenSSLRSAWrapper* rsaWrapper, platform::UrlOpener* urlOpener) {
    m_rsaWrapper = rsaWrapper;
    m_urlOpener = urlOpener;
}

std::string PloginSdk::URLDecodedString(std::string_view text) {
    // A broken escape or bytes that are not UTF-8 give no text.
    return reg::percentDecode(text).value_or(std::string());
}

std::map<std::string, std::string> PloginSdk::quickLoginUrlParameters(std::string_view url) {
    std::map<std::string, std::string> params;
    const std::size_t authority = url.find("://");
    const std::size_t pathStart = url.find('/', authority == std::string_view::npos ? 0 : authority + 3);
    if (pathStart == std::string_view::npos) {
        return params;
    }
    std::string_view path = url.substr(pathStart);
    path = path.substr(0, path.find_first_of("?#"));
    const std::size_t semicolon = path.find(';');
    if (semicolon == std::string_view::npos) {
        return params;
    }
    std::string_view rest = path.substr(semicolon + 1);
    while (!rest.empty()) {
        const std::size_t amp = rest.find('&');
        const std::string_view piece = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        const std::size_t eq = piece.find('=');
        if (eq == std::string_view::npos) {
            continue;  // a piece without a value carries nothing
        }
        std::string_view value = piece.substr(eq + 1);
        value = value.substr(0, value.find('='));
        params[URLDecodedString(piece.substr(0, eq))] = URLDecodedString(value);
    }
    return params;
}

bool PloginSdk::canQuickLogin(std::string_view scheme) const {
    if (m_urlOpener == nullptr) {
        return false;
    }
    return m_urlOpener->canOpen(std::string(scheme) + "://") &&
           m_urlOpener->canOpen(std::string(kQuickLoginImScheme) + "://");
}

bool PloginSdk::quickLogin(std::uint32_t appid, std::uint32_t subAppid,
                           const std::optional<std::string>& scheme, int useApp) {
    if (appid == 0 || !scheme || scheme->empty()) {
        LOGIN_CLIENT_LOG(1, "param err");
        return false;
    }
    if (m_rsaWrapper == nullptr || !m_rsaWrapper->generateRSAKeyPairWithKeySize(1024)) {
        LOGIN_CLIENT_LOG(1, "generateRSAKeyPair failed");
        return false;
    }
    const char* provider = useApp == 1 ? kQuickLoginImScheme : useApp == 2 ? kQuickLoginChatScheme : nullptr;
    if (provider == nullptr) {
        LOGIN_CLIENT_LOG(1, "Error userApp: " + std::to_string(useApp));
        return false;
    }
    const auto key = m_rsaWrapper->publicKeyBase64();
    if (!key || m_urlOpener == nullptr) {
        LOGIN_CLIENT_LOG(1, "generateRSAKeyPair failed");
        return false;
    }
    const std::string url = std::string(provider) + "://QLogin/" + *scheme +
                            "/path;appid=" + std::to_string(appid) + "&subappid=" + std::to_string(subAppid) +
                            "&scheme=" + *scheme + "&key=" + *key +
                            "&ssover=" + std::to_string(m_platform.pfloginBigVer()) +
                            "&appver=" + m_platform.appBundleShortVersionString().value_or("");
    if (!m_urlOpener->open(url)) {
        LOGIN_CLIENT_LOG(2, "provider not opened");
    }
    m_quickLoginPending = true;
    return true;
}

int PloginSdk::quickLoginResult(std::string_view url, int* outAction, std::uint64_t* outUin) {
    if (outAction == nullptr || outUin == nullptr) {
        LOGIN_CLIENT_LOG(1, "quickLoginResult failed: missing output");
        return kQuickLoginRefused;
    }
    *outUin = 0;
    const auto params = quickLoginUrlParameters(url);
    *outAction = static_cast<int>(quickUrlInteger(params, "action"));
    if (*outAction == 2) {
        return 0;
    }
    if (m_rsaWrapper == nullptr) {
        LOGIN_CLIENT_LOG(1, "_rsawrapper=NULL");
        return kQuickLoginRefused;
    }
    if (!m_rsaWrapper->bRSAKeyFlag()) {
        LOGIN_CLIENT_LOG(3, "Process has been restart. generateRSAKeyPairWithKeySize again.");
        if (!m_rsaWrapper->generateRSAKeyPairWithKeySize(1024)) {
            LOGIN_CLIENT_LOG(1, "generateRSAKeyPair failed");
            return kQuickLoginRefused;
        }
    }
    const auto result = static_cast<int>(quickUrlInteger(params, "result"));
    if (result != 0) {
        m_quickLoginPending = false;
        return result;
    }
    int type = 1;
    if (params.contains("quicktype")) {
        type = static_cast<int>(quickUrlInteger(params, "quicktype"));
        LOGIN_CLIENT_LOG(3, "QuickLoginType:" + std::to_string(type));
    } else {
        LOGIN_CLIENT_LOG(3, "use Default QuickLoginType:1");
    }
    // Only a reply to a request of ours, enciphered under our own key, is taken: a pushed account
    // (type 2) would need a private key that every copy holds.
    if (!m_quickLoginPending) {
        LOGIN_CLIENT_LOG(1, "quick login reply without a request");
        return kQuickLoginRefused;
    }
    if (type != 1) {
        LOGIN_CLIENT_LOG(1, "Invalid dwType: " + std::to_string(type));
        return kQuickLoginRefused;
    }
    m_quickLoginPending = false;
    const auto dataParam = params.find("data");
    const auto cipher =
        Base64::dataWithBase64EncodedString(dataParam == params.end() ? "" : dataParam->second);
    std::string joined;
    if (cipher) {
        for (std::size_t at = 0; at < cipher->size(); at += kRsaBlockSize) {
            const auto block = std::span<const std::uint8_t>(*cipher).subspan(
                at, std::min(kRsaBlockSize, cipher->size() - at));
            joined += m_rsaWrapper->decryptRSAKeyWithType(1, block).value_or("");
        }
    }
    const auto package = Base64::dataWithBase64EncodedString(joined);
    return decodeQuickLoginPackage(package.value_or(std::vector<std::uint8_t>{}), outUin);
}

int PloginSdk::decodeQuickLoginPackage(std::span<const std::uint8_t> package, std::uint64_t* outUin) {
    ReadCursor cur(package);
    std::uint16_t count = 0;
    if (buf_read_u16(cur, count) != 0) {
        LOGIN_CLIENT_LOG(1, "DecodePkg(TlvCnt) Error, " + std::to_string(package.size()) + " bytes");
        return kQuickLoginRefused;
    }
    for (std::uint16_t i = 0; i < count; ++i) {
        std::uint16_t tag = 0;
        std::uint16_t length = 0;
        if (buf_read_u16(cur, tag) != 0) {
            LOGIN_CLIENT_LOG(1, "DecodePkg(T,i:" + std::to_string(i) + ") Error");
            return kQuickLoginRefused;
        }
        if (buf_read_u16(cur, length) != 0) {
            LOGIN_CLIENT_LOG(1, "DecodePkg(T:" + std::to_string(tag) + ",i:" + std::to_string(i) + ") Error");
            return kQuickLoginRefused;
        }
        if (tag == 2) {
            std::uint16_t guidLength = 0;
            std::span<const std::uint8_t> guid;
            if (buf_read_u16(cur, guidLength) == 0 && cur.take(guidLength, guid) && !guid.empty()) {
                const std::vector<std::uint8_t> received(guid.begin(), guid.end());
                if (received != m_platform.guid()) {
                    LOGIN_CLIENT_LOG(3, "guid is different, need write");
                    m_platform.setGuid(received);
                    m_platform.setConfigObject(platform::PlistValue(received), "GUID");
                }
            }
        } else if (tag == 1) {
            std::uint64_t uin = 0;
            std::uint32_t appid = 0;
            std::uint16_t dataLength = 0;
            std::uint16_t inner = 0;
            if (buf_read_u64(cur, uin) != 0) {
                LOGIN_CLIENT_LOG(1, "DecodePkg(UIN) Error");
                return kQuickLoginRefused;
            }
            *outUin = uin;
            const std::string uinText = std::to_string(uin);
            if (buf_read_u32(cur, appid) != 0 || buf_read_u16(cur, dataLength) != 0 ||
                buf_read_u16(cur, inner) != 0) {
                LOGIN_CLIENT_LOG(1, "DecodePkg(Appid/DataLen/169Cnt) Error");
                return kQuickLoginRefused;
            }
            MemUserAppidSig& store = storeFor(uinText);
            MemSig record;
            record.sigName = "TGTGT";
            record.dwAppid = appid;
            std::optional<std::vector<std::uint8_t>> noPicSig;
            for (std::uint16_t j = 0; j < inner; ++j) {
                std::uint16_t innerTag = 0;
                std::uint16_t innerLength = 0;
                std::span<const std::uint8_t> value;
                if (buf_read_u16(cur, innerTag) != 0 || buf_read_u16(cur, innerLength) != 0 ||
                    !cur.take(innerLength, value)) {
                    LOGIN_CLIENT_LOG(1, "DecodePkg(169_inner) Error");
                    return kQuickLoginRefused;
                }
                const std::vector<std::uint8_t> bytes(value.begin(), value.end());
                if (innerTag == 0x16a) {
                    noPicSig = bytes;
                } else if (innerTag == 0x10c) {
                    record.sigKey = bytes;
                } else if (innerTag == 0x106) {
                    record.sig = bytes;
                }
            }
            m_platform.setLastLoginUserAccount(uinText);
            (void)m_platform.writeSigDataTofile();
            const auto key = m_platform.tgtgtKeyFromKeyChain();
            std::vector<std::uint8_t> pwdSig;
            pwdSig.reserve(1000);
            if (key && store.encodeUserPwdSig(record, *key, pwdSig, m_platform)) {
                LOGIN_CLIENT_LOG(4, "pwdsig len " + std::to_string(pwdSig.size()));
                (void)m_platform.setSavePwdSigToConfig(std::move(pwdSig), std::move(noPicSig),
                                                       static_cast<std::uint32_t>(uin));
            }
        } else if (!cur.skip(length)) {
            LOGIN_CLIENT_LOG(1, "DecodePkg(T:" + std::to_string(tag) + ") Error");
            return kQuickLoginRefused;
        }
    }
    return 0;
}

}  // namespace login
