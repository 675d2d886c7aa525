/*
 * Builds and parses the QR login packets. An encode lays out its body in a local buffer and frame
 * wraps it in a start byte, two heads and an end byte; a decode checks the heads through
 * decodeReplyHead before it reads the body. The head fields live in the command object and hold
 * the request's values until a reply overwrites them, so one object serves one request and its
 * reply. Decoding has side effects: 0x12 and 0x14 store the account's A1 through the platform and
 * 0x13 sets needWta1 and a seed there, in each case after the end byte was read.
 */
#include "login/qrcode/QRCodeCmd.h"

#include <algorithm>

#include "client/ClientLog.h"
#include "login/PfloginPlatformData.h"
#include "login/TeaCipher.h"
#include "tlv/TlvFields.h"

namespace login {

namespace {

// A starting reservation for body buffers and the password signature, not a limit: the vectors
// still grow past it. The hard limit on a packet is the 16-bit length test in frame.
constexpr std::size_t kBodyCapacity = 1000;
constexpr std::size_t kBlockCapacity = 1024;

bool putCounted(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    return tlv::writeCounted16(out, bytes);
}

// An absent text is written as an empty counted field, so the fields after it keep their place in
// the body.
bool putText(std::vector<std::uint8_t>& out, const std::optional<std::string>& text) {
    return putCounted(out, asBytes(text ? std::string_view(*text) : std::string_view()));
}

bool putBytes(std::vector<std::uint8_t>& out, const std::optional<std::vector<std::uint8_t>>& bytes) {
    return putCounted(out, bytes ? std::span<const std::uint8_t>(*bytes) : std::span<const std::uint8_t>());
}

// A table written as a count and its entries as records.
bool putTable(std::vector<std::uint8_t>& out,
              const std::map<std::uint16_t, std::vector<std::uint8_t>>& table) {
    // The keys are 16-bit, so a full table could hold 65536 entries, one more than the 16-bit
    // count can express.
    if (table.size() > 0xFFFF) {
        return false;
    }
    put_u16(out, static_cast<std::uint16_t>(table.size()));
    // The map yields the tags in ascending order. A table with 3 bytes under 9 and 2 bytes under
    // 12 becomes: count 2, then 9, 3, the bytes, then 12, 2, the bytes.
    for (const auto& [tag, value] : table) {
        put_u16(out, tag);
        if (!putCounted(out, value)) {
            return false;
        }
    }
    return true;
}

// Reads a 16-bit length and that many bytes. The result is a view into the cursor's buffer, so a
// caller that keeps the bytes must copy them.
bool readCounted(ReadCursor& cur, std::span<const std::uint8_t>& out) {
    std::uint16_t length = 0;
    // Works on a copy of the cursor and commits it on success. With a length of 5 and only 3 bytes
    // left this returns false and cur still stands before the length.
    ReadCursor probe = cur;
    if (buf_read_u16(probe, length) != 0 || !probe.take(length, out)) {
        return false;
    }
    cur = probe;
    return true;
}

bool readBytes(ReadCursor& cur, std::vector<std::uint8_t>& out) {
    std::span<const std::uint8_t> bytes;
    if (!readCounted(cur, bytes)) {
        return false;
    }
    out.assign(bytes.begin(), bytes.end());
    return true;
}

// A text that is not UTF-8 reads as absent.
bool readText(ReadCursor& cur, std::optional<std::string>& out) {
    std::span<const std::uint8_t> bytes;
    if (!readCounted(cur, bytes)) {
        return false;
    }
    // The field is already consumed here, so a badly encoded text costs the message but not the
    // reply: the function still returns true and the next field is read from the right place.
    if (tlv::isValidUtf8(bytes)) {
        out = std::string(bytes.begin(), bytes.end());
    } else {
        out.reset();
    }
    return true;
}

std::vector<std::uint8_t> bytesOf(const std::vector<std::uint8_t>& v) {
    return v;
}

// Reads a reply's A1 records (24, 25, 30) through the factory, passing other tags to `other`.
// False when any record is short.
template <typename Other>
bool readA1Records(ReadCursor& cur, std::uint16_t count, const PfloginPlatformData& platform,
                   QRCodeA1Records& a1, Other&& other) {
    for (std::uint16_t i = 0; i < count; ++i) {
        std::uint16_t tag = 0;
        if (buf_read_u16(cur, tag) != 0) {
            return false;
        }
        // The tag is already consumed when `other` is called, so `other` has to read past the rest
        // of the record. If it left bytes behind, the next pass would take them for a tag.
        if (tag != 24 && tag != 25 && tag != 30) {
            if (!other(tag, cur)) {
                return false;
            }
            continue;
        }
        // The record object lives for one pass of the loop, which is why its bytes are copied into
        // a1. When a tag is repeated, the later record replaces the earlier one.
        auto record = QRCodeTlvFactory::initTlvWithTag(tag, platform);
        if (record->decode(cur) != 0) {
            LOGIN_CLIENT_LOG(2, record->decodeFailureText(cur.remaining()));
            return false;
        }
        if (const auto* r = dynamic_cast<const QRCodeTlv_24*>(record.get())) {
            a1.wta1 = bytesOf(r->acWta1());
        } else if (const auto* r25 = dynamic_cast<const QRCodeTlv_25*>(record.get())) {
            a1.noPicSig = bytesOf(r25->acNoPicSig());
        } else if (const auto* r30 = dynamic_cast<const QRCodeTlv_30*>(record.get())) {
            a1.wta1Key = bytesOf(r30->acWta1_key());
        }
    }
    return true;
}

// Keeps the confirmed account's A1 as its remembered password signature and names it the last
// account. Without both the A1 and its key nothing is written: an empty signature would replace a
// good one.
void storeA1(PfloginPlatformData& platform, std::uint64_t uin, std::uint32_t appid,
             const QRCodeA1Records& a1) {
    if (!a1.wta1 || !a1.wta1Key) {
        LOGIN_CLIENT_LOG(2, "reply without A1 or its key, nothing stored");
        return;
    }
    // The dictionary is keyed by the decimal text of the full account number, while the user
    // record keeps it in 32 bits.
    const std::string uinText = std::to_string(uin);
    auto& store = platform.sigDictionary();
    // Finds the user or creates one. The iterator is used again for encodeUserPwdSig further down,
    // so nothing called in between may erase this entry.
    auto it = store.find(uinText);
    if (it == store.end()) {
        MemUserAppidSig user;
        user.setUserUin(static_cast<std::uint32_t>(uin));
        it = store.emplace(uinText, std::move(user)).first;
    }
    MemSig record;
    record.sigName = "TGTGT";
    record.dwAppid = appid;
    record.sig = *a1.wta1;
    record.sigKey = *a1.wta1Key;
    // The account is named as the last one and the dictionary is written out before the local key
    // is fetched. Without that key the user is therefore still remembered, and just the password
    // signature is left out.
    platform.setLastLoginUserAccount(uinText);
    (void)platform.writeSigDataTofile();
    const auto key = platform.tgtgtKeyFromKeyChain();
    if (!key) {
        LOGIN_CLIENT_LOG(1, "no local key, password signature not kept");
        return;
    }
    std::vector<std::uint8_t> pwdSig;
    pwdSig.reserve(kBodyCapacity);
    // The configuration is written only when the encoding succeeds, so a failed encoding leaves
    // the earlier saved signature in place.
    if (it->second.encodeUserPwdSig(record, *key, pwdSig, platform)) {
        LOGIN_CLIENT_LOG(3, "pwdsig len " + std::to_string(pwdSig.size()));
        (void)platform.setSavePwdSigToConfig(pwdSig, a1.noPicSig, static_cast<std::uint32_t>(uin));
    }
}

}  // namespace

QRCodeCmd::QRCodeCmd(PfloginPlatformData& platform, std::uint16_t cmd) : m_platform(platform), m_wCmd(cmd) {}

// The base command has no body of its own: it appends nothing and reports success. The numbered
// commands supply the real layouts.
int QRCodeCmd::encode(std::vector<std::uint8_t>&) {
    return 0;
}

int QRCodeCmd::decode(ReadCursor&) {
    return 0;
}

// Writes 28 bytes. The order is the wire order and has to stay the same as in
// decodeQRCodeDBPkgHead; moving one field here without the other shifts the fields behind it.
void QRCodeCmd::encodeQRCodeDBPkgHead(std::vector<std::uint8_t>& out) const {
    put_u16(out, m_db.wPkgLen);
    put_u16(out, m_db.wCommand);
    put_u16(out, m_db.wServerId);
    put_u32(out, m_db.dwClientIP);
    put_u16(out, m_db.wClientPort);
    put_u32(out, m_db.dwConnIP);
    put_u16(out, m_db.wConnPort);
    put_u32(out, m_db.dwInterfaceIP);
    put_u16(out, m_db.wInterfacePort);
    put_u8(out, m_db.cProcessSeq);
    put_u8(out, m_db.cDbID);
    put_u16(out, m_db.wPad);
}

// Writes 14 bytes: 2 for the version, 4 for the sequence and 8 for the account.
// decodeQRCodeCldPkgHead reads them back in the same order.
void QRCodeCmd::encodeQRCodeCldPkgHead(std::vector<std::uint8_t>& out) const {
    put_u16(out, m_cld.wVersion);
    put_u32(out, m_cld.dwSeq);
    put_u64(out, m_cld.ddwUin);
}

int QRCodeCmd::decodeQRCodeDBPkgHead(ReadCursor& cur) {
    return tlv::readFields(cur, m_db.wPkgLen, m_db.wCommand, m_db.wServerId, m_db.dwClientIP,
                           m_db.wClientPort, m_db.dwConnIP, m_db.wConnPort, m_db.dwInterfaceIP,
                           m_db.wInterfacePort, m_db.cProcessSeq, m_db.cDbID, m_db.wPad);
}

int QRCodeCmd::decodeQRCodeCldPkgHead(ReadCursor& cur) {
    if (tlv::readFields(cur, m_cld.wVersion, m_cld.dwSeq) != 0) {
        return -1;
    }
    return buf_read_u64(cur, m_cld.ddwUin) == 0 ? 0 : -1;
}

// Appends the finished packet to `out`. A 100-byte body gets 1 + 28 + 14 + 1 bytes around it, 144
// in all, and kQRCodeFrameLength has to agree with that sum. A packet over 65535 bytes is refused
// before `out` is touched.
int QRCodeCmd::frame(std::span<const std::uint8_t> body, std::vector<std::uint8_t>& out) {
    const std::size_t length = body.size() + kQRCodeFrameLength;
    if (length > 0xFFFF) {
        LOGIN_CLIENT_LOG(1, "qrcode packet too long: " + std::to_string(length));
        return -1;
    }
    // The length must be set before the heads are written, because encodeQRCodeDBPkgHead copies it
    // from m_db.
    SetPkgLen(static_cast<std::uint16_t>(length));
    out.reserve(out.size() + length);
    put_u8(out, m_cStx);
    encodeQRCodeDBPkgHead(out);
    encodeQRCodeCldPkgHead(out);
    put_bytes(out, body);
    put_u8(out, m_cEtx);
    return 0;
}

int QRCodeCmd::decodeReplyHead(ReadCursor& cur) {
    // Taken before the start byte is read, because wPkgLen counts the whole packet from start byte
    // to end byte. Measured later, the comparison below would fail for good replies.
    const std::size_t total = cur.remaining();
    std::uint8_t stx = 0;
    if (buf_read_u8(cur, stx) != 0 || decodeQRCodeDBPkgHead(cur) != 0) {
        return -1;
    }
    // The cursor must hold exactly one packet: a truncated reply and one with extra bytes behind
    // it are both refused here.
    if (total != m_db.wPkgLen) {
        LOGIN_CLIENT_LOG(
            2, "wPkgLen(" + std::to_string(total) + ") != PkgLen(" + std::to_string(m_db.wPkgLen) + ")");
        return -1;
    }
    // m_db.wCommand now holds the reply's command, while m_wCmd still holds the one this object
    // was made for. A reply to another command is refused before its body is read in the wrong
    // layout.
    if (m_wCmd != m_db.wCommand) {
        LOGIN_CLIENT_LOG(
            2, "wCmd(" + std::to_string(m_wCmd) + ") != PkgCmd(" + std::to_string(m_db.wCommand) + ")");
        return -1;
    }
    if (decodeQRCodeCldPkgHead(cur) != 0) {
        return -1;
    }
    // The reply has a counted reserved field ahead of the body. Its bytes are skipped, but it must
    // be read so that the cursor stands at the first body field.
    std::span<const std::uint8_t> reserved;
    return readCounted(cur, reserved) ? 0 : -1;
}

// The shared start of the 0x13 and 0x14 replies: heads, account, result byte. The account must
// equal the one the request was sent for, so an answer about a different account is not applied to
// this one.
int QRCodeCmd::decodeUinResult(ReadCursor& cur, std::uint64_t askedUin, std::uint8_t& result) {
    std::uint64_t uin = 0;
    if (decodeReplyHead(cur) != 0 || buf_read_u64(cur, uin) != 0) {
        return -1;
    }
    if (uin != askedUin) {
        LOGIN_CLIENT_LOG(2,
                         "rspUin(" + std::to_string(uin) + ") != reqUin(" + std::to_string(askedUin) + ")");
        return -1;
    }
    if (buf_read_u8(cur, result) != 0) {
        return -1;
    }
    setCResult(result);
    return 0;
}

// Consumes the end byte. The non-zero value on failure is passed on by the decoders, so a reply
// that stops before its end byte counts as undecodable.
int QRCodeCmd::decodeEnd(ReadCursor& cur) {
    std::uint8_t etx = 0;
    return buf_read_u8(cur, etx);
}

// 0x31

void QRCodeCmd_0x31::addReqTlv(std::uint16_t tag, std::unique_ptr<PloginTlv> tlv) {
    if (!tlv) {
        return;
    }
    // The key is the decimal text of the tag, so adding a tag again replaces the earlier TLV.
    m_reqTlvList[std::to_string(tag)] = std::move(tlv);
    ++wTlvNum;
}

int QRCodeCmd_0x31::encode(std::vector<std::uint8_t>& out) {
    // The body is built apart from `out`, so a field or TLV that fails to encode leaves the
    // caller's buffer as it was.
    std::vector<std::uint8_t> body;
    body.reserve(kBodyCapacity);
    if (!putText(body, reserved)) {
        return -1;
    }
    put_u32(body, dwAppid);
    put_u64(body, ddwUin);
    put_u8(body, cLoginSigType);
    if (!putBytes(body, loginSig)) {
        return -1;
    }
    // The count comes from the list itself and not from wTlvNum, which also rises when a tag is
    // replaced. It has to equal the number of TLVs appended by the loop below.
    put_u16(body, static_cast<std::uint16_t>(m_reqTlvList.size()));
    for (const auto& [key, tlv] : m_reqTlvList) {
        if (tlv->encode(body) != 0) {
            return -1;
        }
    }
    return frame(body, out);
}

int QRCodeCmd_0x31::decode(ReadCursor& cur) {
    std::uint8_t result = 0;
    if (decodeReplyHead(cur) != 0 || buf_read_u32(cur, dwAppid) != 0 || buf_read_u8(cur, result) != 0) {
        return -1;
    }
    setCResult(result);
    // A refused request carries a message in place of the signature and TLVs, so the two layouts
    // part right after the result byte.
    if (result != 0) {
        if (!readText(cur, errMsg)) {
            return -1;
        }
        LOGIN_CLIENT_LOG(3, "wLen = " + std::to_string(errMsg ? errMsg->size() : 0) + ", errMsg " +
                                errMsg.value_or(std::string()));
        return decodeEnd(cur);
    }
    std::uint16_t count = 0;
    // Members are filled as the reply is read. A later failure can leave a new qrSig beside old
    // picture data, so they are meant to be used only after decode has returned 0.
    if (!readBytes(cur, qrSig) || buf_read_u16(cur, count) != 0) {
        return -1;
    }
    for (std::uint16_t i = 0; i < count; ++i) {
        std::uint16_t tag = 0;
        if (buf_read_u16(cur, tag) != 0) {
            return -1;
        }
        // Unknown tags are decoded too. That moves the cursor past them, and a tag this command
        // has no use for then costs a log line and not the whole reply.
        auto record = QRCodeTlvFactory::initTlvWithTag(tag, m_platform);
        if (record->decode(cur) != 0) {
            LOGIN_CLIENT_LOG(2, record->decodeFailureText(cur.remaining()));
            return -1;
        }
        if (const auto* times = dynamic_cast<const QRCodeTlv_28*>(record.get())) {
            dwExpireTime = times->dwExpireTime();
            wQueryTime = times->wQueryTime();
        } else if (const auto* picture = dynamic_cast<const QRCodeTlv_23*>(record.get())) {
            qrPicData = picture->acQrPicBuf();
        } else {
            LOGIN_CLIENT_LOG(3, "TLV not exist," + std::to_string(tag));
        }
    }
    return decodeEnd(cur);
}

// 0x12

bool QRCodeCmd_0x12::addReqTlv(std::uint16_t tag) {
    // A full list refuses the tag and stays unchanged.
    if (wTlvFieldNum >= kQRCodeMaxReqTags) {
        return false;
    }
    m_awTlvFieled[wTlvFieldNum++] = tag;
    return true;
}

void QRCodeCmd_0x12::addRspTlv(std::uint16_t tag, std::span<const std::uint8_t> bytes) {
    // Copies the bytes, because the view points into the reply buffer. The decimal text as key is
    // what QRCodeSdk::getQueryTlvDataBy looks up.
    m_rspTlvList[std::to_string(tag)] = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

int QRCodeCmd_0x12::encode(std::vector<std::uint8_t>& out) {
    std::vector<std::uint8_t> body;
    body.reserve(kBodyCapacity);
    if (!putText(body, reserved)) {
        return -1;
    }
    put_u32(body, dwAppid);
    if (!putCounted(body, qrSig)) {
        return -1;
    }
    put_u64(body, ddwUin);
    put_u8(body, cLoginSigType);
    if (!putBytes(body, loginSig)) {
        return -1;
    }
    // The number written and the number of tags that follow come from the same clamped value, so
    // they agree and the loop stays inside the tag array.
    const std::size_t tags = std::min<std::size_t>(wTlvFieldNum, kQRCodeMaxReqTags);
    put_u16(body, static_cast<std::uint16_t>(tags));
    for (std::size_t i = 0; i < tags; ++i) {
        put_u16(body, m_awTlvFieled[i]);
    }
    return frame(body, out);
}

int QRCodeCmd_0x12::decode(ReadCursor& cur) {
    std::uint8_t result = 0;
    if (decodeReplyHead(cur) != 0 || buf_read_u32(cur, dwAppid) != 0 || buf_read_u8(cur, result) != 0) {
        return -1;
    }
    setCResult(result);
    if (result != 0) {
        // A refusal has no text in this reply: the end byte follows the result. The message is set
        // to present but empty.
        errMsg = std::string();
        return decodeEnd(cur);
    }
    // Results of an earlier decode are dropped first, so TLVs and A1 values from two replies do
    // not mix.
    m_rspTlvList.clear();
    m_a1 = {};
    std::uint16_t count = 0;
    if (buf_read_u64(cur, ddwUin) != 0 || buf_read_u32(cur, dwSigTime) != 0 ||
        buf_read_u16(cur, count) != 0) {
        return -1;
    }
    // Tags 24, 25 and 30 end up in m_a1. Other tags are kept raw as counted values in m_rspTlvList
    // for the caller to query.
    const bool read = readA1Records(cur, count, m_platform, m_a1, [this](std::uint16_t tag, ReadCursor& c) {
        std::span<const std::uint8_t> value;
        if (!readCounted(c, value)) {
            return false;
        }
        addRspTlv(tag, value);
        LOGIN_CLIENT_LOG(4, "TLV tranport," + std::to_string(tag));
        return true;
    });
    if (!read || decodeEnd(cur) != 0) {
        return -1;
    }
    // Runs after the end byte was read, so a reply that breaks off midway stores nothing. The
    // account used is the one named in this reply.
    storeA1(m_platform, ddwUin, dwAppid, m_a1);
    return 0;
}

// 0x13

bool QRCodeCmd_0x13::addReqTlv(std::uint16_t tag) {
    if (m_wTlvNum >= kQRCodeMaxReqTags) {
        return false;
    }
    m_awTlvFieled[m_wTlvNum++] = tag;
    return true;
}

void QRCodeCmd_0x13::setTlv(std::uint16_t tag, std::span<const std::uint8_t> bytes) {
    m_reqTlvDataDic[tag] = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

int QRCodeCmd_0x13::encode(std::vector<std::uint8_t>& out) {
    std::vector<std::uint8_t> body;
    body.reserve(kBodyCapacity);
    if (!putText(body, reserved)) {
        return -1;
    }
    put_u32(body, dwAppid);
    put_u64(body, ddwUin);
    if (!putCounted(body, qrCodeSig) || !putCounted(body, clientSt)) {
        return -1;
    }
    // The guid goes in without a length in front, unlike the two signatures before it, so the
    // receiver has to know its size.
    put_bytes(body, guid);
    put_u8(body, cPlatForm);
    put_u16(body, wAppVersion);
    put_u8(body, m_cLoginSigType);
    // Two lists follow each other: first the bare tags asked for in the reply, then the table of
    // tags sent along with their values.
    put_u16(body, m_wTlvNum);
    for (std::size_t i = 0; i < m_wTlvNum; ++i) {
        put_u16(body, m_awTlvFieled[i]);
    }
    if (!putTable(body, m_reqTlvDataDic)) {
        return -1;
    }
    return frame(body, out);
}

int QRCodeCmd_0x13::decode(ReadCursor& cur) {
    std::uint8_t result = 0;
    if (decodeUinResult(cur, ddwUin, result) != 0) {
        return -1;
    }
    if (result != 0) {
        return readText(cur, errMsg) ? decodeEnd(cur) : -1;
    }
    std::uint16_t count = 0;
    if (buf_read_u32(cur, dwStTime) != 0 || !readText(cur, appName) || buf_read_u16(cur, count) != 0) {
        return -1;
    }
    m_rspTlvDataDic.clear();
    // Both values are held back until the end byte has been read, so a broken reply changes
    // nothing in the platform. If a tag occurs twice, the last value counts.
    std::optional<std::uint8_t> needWta1;
    std::optional<std::vector<std::uint8_t>> seed;
    for (std::uint16_t i = 0; i < count; ++i) {
        std::uint16_t tag = 0;
        std::span<const std::uint8_t> value;
        if (buf_read_u16(cur, tag) != 0 || !readCounted(cur, value)) {
            return -1;
        }
        if (tag == 26) {
            // Only the first byte matters, and an empty value counts as 0. A value starting with 1
            // makes a later confirmQRCode attach the account's A1.
            needWta1 = value.empty() ? std::uint8_t{0} : value[0];
        } else if (tag == 13) {
            seed = std::vector<std::uint8_t>(value.begin(), value.end());
        } else {
            m_rspTlvDataDic[tag] = std::vector<std::uint8_t>(value.begin(), value.end());
        }
    }
    if (decodeEnd(cur) != 0) {
        return -1;
    }
    // Without tag 26 in the reply the platform keeps the needWta1 it had.
    if (needWta1) {
        LOGIN_CLIENT_LOG(3, "needWta1=" + std::to_string(*needWta1));
        m_platform.setNeedWta1(*needWta1);
    }
    if (seed) {
        (void)m_platform.setSaveRandSeedToConfig(*seed, static_cast<std::uint32_t>(ddwUin));
    }
    return 0;
}

// 0x14

void QRCodeCmd_0x14::setTlv(std::uint16_t tag, std::span<const std::uint8_t> bytes) {
    m_reqTlvDataDic[tag] = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// Much like the 0x13 body, but without guid, platform, version and the list of wanted tags.
int QRCodeCmd_0x14::encode(std::vector<std::uint8_t>& out) {
    std::vector<std::uint8_t> body;
    body.reserve(kBodyCapacity);
    if (!putText(body, reserved)) {
        return -1;
    }
    put_u32(body, dwAppid);
    put_u64(body, ddwUin);
    if (!putCounted(body, qrCodeSig) || !putCounted(body, clientSt)) {
        return -1;
    }
    put_u8(body, m_cLoginSigType);
    if (!putTable(body, m_reqTlvDataDic)) {
        return -1;
    }
    return frame(body, out);
}

int QRCodeCmd_0x14::decode(ReadCursor& cur) {
    std::uint8_t result = 0;
    if (decodeUinResult(cur, ddwUin, result) != 0) {
        return -1;
    }
    if (result != 0) {
        if (!readText(cur, errMsg)) {
            return -1;
        }
        LOGIN_CLIENT_LOG(2, "cResult=" + std::to_string(result) +
                                ",wLen = " + std::to_string(errMsg ? errMsg->size() : 0));
        return decodeEnd(cur);
    }
    std::span<const std::uint8_t> block;
    if (buf_read_u32(cur, dwStTime) != 0 || !readText(cur, appName) || !readCounted(cur, block)) {
        return -1;
    }
    // An empty block is a success without A1 records: nothing is decrypted and nothing is stored.
    if (block.empty()) {
        return decodeEnd(cur);
    }
    m_a1 = {};
    const auto& keyBytes = m_platform.scan_A1Key();
    std::optional<std::vector<std::uint8_t>> plain;
    // The key is the one confirmQRCode put into the platform before sending, and its first 16
    // bytes are used. With fewer, `plain` stays empty and the reply fails just as it does when
    // decryption fails.
    if (keyBytes.size() >= 16) {
        plain = tea_decrypt(block, TeaKeyView(keyBytes.data(), 16), kBlockCapacity);
    }
    if (!plain) {
        LOGIN_CLIENT_LOG(1, "0x14 Decrypt error, block len " + std::to_string(block.size()));
        return -1;
    }
    LOGIN_CLIENT_LOG(4, "0x14 Decrypt ok");
    // Two cursors from here on: `inner` walks the decrypted records while `cur` waits at the end
    // byte of the outer packet.
    ReadCursor inner(*plain);
    std::uint16_t count = 0;
    if (buf_read_u16(inner, count) != 0) {
        LOGIN_CLIENT_LOG(1, "0x14  decode fail, plain len " + std::to_string(plain->size()));
        return -1;
    }
    LOGIN_CLIENT_LOG(4, "wTlvNum_0x119=" + std::to_string(count));
    // Tags other than the A1 ones are decoded just to step over them; their values are dropped.
    const bool read = readA1Records(inner, count, m_platform, m_a1, [this](std::uint16_t tag, ReadCursor& c) {
        auto record = QRCodeTlvFactory::initTlvWithTag(tag, m_platform);
        LOGIN_CLIENT_LOG(4, "TLV not exist," + std::to_string(tag));
        return record->decode(c) == 0;
    });
    if (!read || decodeEnd(cur) != 0) {
        return -1;
    }
    storeA1(m_platform, ddwUin, dwAppid, m_a1);
    return 0;
}

}  // namespace login
