/*
 * Builds an encrypted log package and posts it to the configured log server. The log data is
 * wrapped in an inner layer under a signature key or a configured key, and that layer is wrapped
 * again under a random key that leads the package. Building and sending are separate steps: the
 * caller passes the finished bytes to uploadLogPkg and learns the outcome through one of two
 * callbacks.
 */
#include "login/log/UploadLogFile.h"

#include <limits>

#include "login/PloginBytes.h"
#include "login/TeaCipher.h"
#include "login/log/PloginLog.h"

namespace login {

namespace {

constexpr std::array<std::uint8_t, 4> kInnerMarker = {0x67, 0x89, 0x23, 0x45};

}  // namespace

UploadLogFile::UploadLogFile(platform::HttpClient& http, platform::Loop& deliverOn,
                             LogUploadSettings settings, RandomSource& random)
    : m_http(http), m_deliverOn(deliverOn), m_settings(std::move(settings)), m_random(random) {}

// Gives nothing when there is no key, the size does not fit its field, the random source fails or
// an encryption fails.
std::optional<std::vector<std::uint8_t>> UploadLogFile::makeLogPkg(std::uint8_t type,
                                                                   std::span<const std::uint8_t> data,
                                                                   std::uint32_t uin, std::uint32_t appid,
                                                                   const MemSig* st,
                                                                   std::int64_t creationTime) const {
    // The signature is used only with a key of at least 16 bytes and a length that fits the 16-bit
    // field in the middle layer. Otherwise the package is built as if none had been given.
    const bool withSt = st != nullptr && st->sig && st->sigKey && st->sigKey->size() >= 16 &&
                        st->sig->size() <= std::numeric_limits<std::uint16_t>::max();
    std::array<std::uint8_t, 16> innerKey{};
    if (withSt) {
        // Only the first 16 bytes of a longer key are used.
        std::copy_n(st->sigKey->begin(), 16, innerKey.begin());
    } else if (m_settings.packageKey) {
        innerKey = *m_settings.packageKey;
    } else {
        PLOGIN_LOG(2, "no key for a log package without an ST signature");
        return std::nullopt;
    }
    if (data.size() + kLogPkgInnerHeadSize > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }

    std::vector<std::uint8_t> inner;
    inner.reserve(data.size() + kLogPkgInnerHeadSize);
    put_bytes(inner, kInnerMarker);
    put_u32(inner, 0);
    // The length covers the header as well as the data. The fields before the data take 33 bytes,
    // so 100 bytes of data give 133; kLogPkgInnerHeadSize has to follow any change to these
    // fields.
    put_u32(inner, static_cast<std::uint32_t>(data.size() + kLogPkgInnerHeadSize));
    put_u32(inner, uin);
    put_u32(inner, appid);
    put_u32(inner, static_cast<std::uint32_t>(creationTime));
    put_u8(inner, type);
    put_u64(inner, 0);
    put_bytes(inner, data);
    const auto innerBody = tea_encrypt(inner, TeaKeyView(innerKey), m_random);
    if (!innerBody) {
        return std::nullopt;
    }

    // uin and appid are repeated outside the inner layer, next to the signature, where they can be
    // read before the inner key is known. Without a signature its length is written as 0.
    std::vector<std::uint8_t> middle;
    put_u32(middle, uin);
    put_u32(middle, appid);
    if (withSt) {
        put_u16(middle, static_cast<std::uint16_t>(st->sig->size()));
        put_bytes(middle, *st->sig);
    } else {
        put_u16(middle, 0);
    }
    put_bytes(middle, *innerBody);

    // A new key is drawn for each package and becomes its first 16 bytes, so the receiver can open
    // the outer layer from the package alone.
    std::array<std::uint8_t, 16> outerKey{};
    if (!m_random.fill(outerKey)) {
        return std::nullopt;
    }
    const auto outerBody = tea_encrypt(middle, TeaKeyView(outerKey), m_random);
    if (!outerBody) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> package(outerKey.begin(), outerKey.end());
    put_bytes(package, *outerBody);
    return package;
}

void UploadLogFile::uploadLogPkg(std::vector<std::uint8_t> package, std::function<void()> onSuccess,
                                 std::function<void()> onFailure) {
    if (m_settings.serverUrl.empty()) {
        PLOGIN_LOG(2, "no log server set; package of %zu bytes not sent", package.size());
        if (onFailure) {
            // Posted to the loop instead of called directly, so the failure arrives the same way
            // as that of a real request.
            m_deliverOn.post(std::move(onFailure));
        }
        return;
    }
    platform::HttpRequest request;
    request.method = "POST";
    request.url = m_settings.serverUrl + kLogUploadPath;
    request.body = std::move(package);
    // Redirects are not followed, so a 302 falls outside 200 to 299 and counts as a failure, while
    // a 204 counts as done.
    request.followRedirects = false;
    request.deadline = m_settings.timeout;
    // The size is read from the request because package has been moved from.
    PLOGIN_LOG(3, "upload %zu bytes", request.body.size());
    m_http.send(std::move(request), m_deliverOn,
                [onSuccess = std::move(onSuccess), onFailure = std::move(onFailure)](
                    platform::Result<platform::HttpResponse, platform::NetError> result) {
                    const bool ok =
                        result.ok() && result.value().status >= 200 && result.value().status <= 299;
                    PLOGIN_LOG(3, "upload %s", ok ? "done" : "failed");
                    if (ok && onSuccess) {
                        onSuccess();
                    } else if (!ok && onFailure) {
                        onFailure();
                    }
                });
}

}  // namespace login
