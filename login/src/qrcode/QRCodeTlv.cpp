/*
 * Converts numbered fields of a QR-code login exchange between typed members and the bytes of
 * their values. A factory picks the class for a tag, and two of the classes fill themselves from
 * the platform data as they are built. Encoding appends to a caller's vector and decoding reads
 * from a cursor, both with 0 for success. getV wraps the encoding for callers that want the
 * finished bytes, and gives an empty vector on failure.
 */
#include "login/qrcode/QRCodeTlv.h"

#include "login/PfloginPlatformData.h"
#include "tlv/TlvFields.h"

namespace login {

using tlv::bytes16;
using tlv::readFields;
using tlv::text16;
using tlv::TextKind;
using tlv::writeFields;

namespace {

// The whole value as bytes.
int takeAll(ReadCursor& value, std::vector<std::uint8_t>& out) {
    // The cursor has to end up past the copied bytes, so the length for the skip comes from the
    // same view that was copied.
    const auto rest = value.rest();
    out.assign(rest.begin(), rest.end());
    return value.skip(rest.size()) ? 0 : -1;
}

// Folds failure into an empty result, so a caller cannot tell it from an empty value. 65535 bytes
// still pass, while 65536 no longer fit a 16-bit length and give an empty vector.
std::vector<std::uint8_t> valueOf(int rc, std::vector<std::uint8_t> value) {
    if (rc != 0 || value.size() > 0xFFFF) {
        return {};
    }
    return value;
}

}  // namespace

int QRCodeTlv_2::decodeValue(ReadCursor& value) {
    return readFields(value, m_wStatus, text16(m_sBuf, TextKind::Ascii));
}

int QRCodeTlv_4::decodeValue(ReadCursor& value) {
    return readFields(value, m_wAccountType, text16(m_sAccount, TextKind::Ascii));
}

// The default constructor runs first, so a member not assigned here, such as m_dwAppID, keeps its
// default until it is set elsewhere.
QRCodeTlv_22::QRCodeTlv_22(const PfloginPlatformData& platform) : QRCodeTlv_22() {
    const std::string bundle = platform.appMainBundleIndentify().value_or(std::string());
    m_dwSSOVer = platform.pfloginBigVer();
    m_dwSubAppID = 1;
    m_guid = platform.guid();
    m_sAppName = bundle;
    m_sAppSig = bundle;
    m_sAppVer = platform.appBundleShortVersionString().value_or(std::string());
}

int QRCodeTlv_22::encodeValue(std::vector<std::uint8_t>& value) const {
    if (writeFields(value, m_dwSSOVer, m_dwAppID, m_dwSubAppID) != 0) {
        return -1;
    }
    put_bytes(value, m_guid);
    return writeFields(value, text16(m_sAppName), text16(m_sAppVer), text16(m_sAppSig));
}

std::vector<std::uint8_t> QRCodeTlv_22::getV() const {
    std::vector<std::uint8_t> value;
    value.reserve(1024);
    // The result code gets a statement of its own because the order in which arguments are
    // evaluated is not fixed, and the move could otherwise come before the encoding.
    const int rc = encodeValue(value);
    return valueOf(rc, std::move(value));
}

int QRCodeTlv_23::decodeValue(ReadCursor& value) {
    return takeAll(value, m_acQrPicBuf);
}

int QRCodeTlv_24::encodeValue(std::vector<std::uint8_t>& value) const {
    put_bytes(value, m_acWta1);
    return 0;
}

int QRCodeTlv_24::decodeValue(ReadCursor& value) {
    return takeAll(value, m_acWta1);
}

int QRCodeTlv_25::encodeValue(std::vector<std::uint8_t>& value) const {
    put_bytes(value, m_acNoPicSig);
    return 0;
}

int QRCodeTlv_25::decodeValue(ReadCursor& value) {
    return takeAll(value, m_acNoPicSig);
}

int QRCodeTlv_27::encodeValue(std::vector<std::uint8_t>& value) const {
    const QRParams& p = m_qrParams;
    return writeFields(value, p.dwQRMicro, p.dwQRVersion, p.dwQRSize, p.dwQRMargin, p.dwQRdpi, p.dwQREcLevel,
                       p.dwQRHint, bytes16(m_resvBuf));
}

int QRCodeTlv_28::decodeValue(ReadCursor& value) {
    return readFields(value, m_dwExpireTime, m_wQueryTime);
}

// Storing an ID does not raise m_cAppidNum, and encodeValue writes just that many entries: with a
// count of 2, an ID put at index 2 is not sent.
bool QRCodeTlv_29::setAdwAppidList(std::uint32_t value, std::size_t index) {
    if (index >= kMaxAppids) {
        return false;
    }
    m_adwAppidList[index] = value;
    return true;
}

std::uint32_t QRCodeTlv_29::adwAppidWithIndex(std::size_t index) const {
    return index < kMaxAppids ? m_adwAppidList[index] : 0;
}

int QRCodeTlv_29::encodeValue(std::vector<std::uint8_t>& value) const {
    // Checked before the first write, so a count that is too large leaves the vector untouched and
    // the loop stays inside the array.
    if (m_cAppidNum > kMaxAppids) {
        return -1;
    }
    (void)writeFields(value, m_cVer, m_dwMiscBitmap, m_dwGetAppSig, m_cAppidNum);
    for (std::size_t i = 0; i < m_cAppidNum; ++i) {
        put_u32(value, m_adwAppidList[i]);
    }
    return 0;
}

std::vector<std::uint8_t> QRCodeTlv_29::getV() const {
    std::vector<std::uint8_t> value;
    value.reserve(1024);
    const int rc = encodeValue(value);
    return valueOf(rc, std::move(value));
}

int QRCodeTlv_30::decodeValue(ReadCursor& value) {
    return takeAll(value, m_acWta1_key);
}

QRCodeTlv_31::QRCodeTlv_31(const PfloginPlatformData& platform) : QRCodeTlv_31() {
    m_sOs = platform.osName();
    m_sOsVer = platform.iosVer();
    m_wNetInfo = static_cast<std::uint16_t>(platform.netState());
    m_sNetDetail = platform.crtCarrierName().value_or(std::string());
}

int QRCodeTlv_31::encodeValue(std::vector<std::uint8_t>& value) const {
    return writeFields(value, m_cIsRoot, text16(m_sOs), text16(m_sOsVer), m_wNetInfo, text16(m_sNetDetail),
                       text16(m_sAddr), tlv::Reserved16{});
}

// A tag without a class of its own, such as 26, gets the plain PloginTlv carrying that tag, so the
// result is not null.
std::unique_ptr<PloginTlv> QRCodeTlvFactory::initTlvWithTag(std::uint16_t tag,
                                                            const PfloginPlatformData& platform) {
    switch (tag) {
        case 2:
            return std::make_unique<QRCodeTlv_2>();
        case 4:
            return std::make_unique<QRCodeTlv_4>();
        case 22:
            return std::make_unique<QRCodeTlv_22>(platform);
        case 23:
            return std::make_unique<QRCodeTlv_23>();
        case 24:
            return std::make_unique<QRCodeTlv_24>();
        case 25:
            return std::make_unique<QRCodeTlv_25>();
        case 27:
            return std::make_unique<QRCodeTlv_27>();
        case 28:
            return std::make_unique<QRCodeTlv_28>();
        case 29:
            return std::make_unique<QRCodeTlv_29>();
        case 30:
            return std::make_unique<QRCodeTlv_30>();
        case 31:
            return std::make_unique<QRCodeTlv_31>(platform);
        default:
            return std::make_unique<PloginTlv>(tag);
    }
}

}  // namespace login
