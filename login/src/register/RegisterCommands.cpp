/*
 * Builds the request bodies of the registration commands and reads their replies. Each encode
 * collects its fields in a BodyWriter, gives up with -1 if one did not fit, and hands the body to
 * framePacket. Most replies go through decodeStandardReply with a mask of the blocks the command
 * accepts; 0x5, 0x6 and 0x7 read their own layouts. Some bodies carry a block ciphered under an
 * MD5 key, and 0x6 keeps its key in the object, so its encode must run before its decode.
 */
#include <string>
#include <utility>

#include "client/ClientLog.h"
#include "login/PfloginPlatformData.h"
#include "login/TeaCipher.h"
#include "login/register/RegisterCmd.h"
#include "register/RegisterWire.h"

namespace login {

namespace {

// A one-byte cipher length: at most 255 bytes of cipher, so at most 238 plain bytes.
constexpr std::size_t kMaxCipherBlock = 0xFF;
// The area a reply's ciphered block is deciphered into.
constexpr std::size_t kReplyPlainArea = 2048;
constexpr std::uint8_t kTagEmailUrl = 4;
constexpr std::uint8_t kTagValidSig = 7;
constexpr std::uint8_t kTagSmsVerifyAccount = 12;

using Key16 = std::array<std::uint8_t, 16>;

// The plain block ciphered under the key, as cipher length and block; false when it does not fit
// a one-byte length or the cipher cannot run.
bool appendCipherBlock(reg::BodyWriter& body, std::span<const std::uint8_t> plain, const Key16& key,
                       RandomSource& random) {
    if (tea_encrypted_length(plain.size()) > kMaxCipherBlock) {
        LOGIN_CLIENT_LOG(1, "Register cipher block too long, plain=" + std::to_string(plain.size()));
        return false;
    }
    const auto cipher = tea_encrypt(plain, key, random);
    if (!cipher) {
        return false;
    }
    body.bytes8(*cipher);
    return true;
}

// The token under MD5 of a text: the body of 0x5 and of the second form of 0x3.
int encodeTokenUnder(const RegisterCmd& cmd, std::string_view keyText, RandomSource& random,
                     std::vector<std::uint8_t>& body) {
    // The token goes out twice: in clear, then again inside the cipher block with its length byte.
    // That byte counts towards the 238 plain bytes, so the longest token that passes here is 237
    // bytes.
    reg::BodyWriter plain;
    plain.bytes8(cmd.tokenData());
    const auto key = reg::md5Of(keyText);
    reg::BodyWriter out;
    out.bytes8(cmd.tokenData());
    // The order matters: key is dereferenced only after it has been tested, and out.ok() comes
    // last because the cipher block is appended just before it. body is assigned only once all of
    // this has held.
    if (!plain.ok() || !key || !appendCipherBlock(out, plain.bytes(), *key, random) || !out.ok()) {
        return -1;
    }
    body = out.bytes();
    return 0;
}

}  // namespace

// Phone number ---------------------------------------------------------------------------------

bool RegisterCmd_0x1::appendPhoneFields(std::vector<std::uint8_t>& out) const {
    // The order of these calls is the wire order, shared by 0x1 and by 0xa, which adds its items
    // behind. A field that does not fit turns ok() false, so one test after the last field covers
    // them all. out is replaced, not extended.
    reg::BodyWriter body;
    body.text8(m_phoneNo);
    body.u8(4);
    body.text8(m_osVer);
    body.text8(m_appName);
    body.text8(m_appVer);
    body.u8(m_cCountry);
    body.u8(m_cLang);
    body.u8(m_cSigType);
    body.u32(m_dwAppid);
    body.u32(m_dwClientIp);
    body.text8(m_imei);
    body.text8(m_iccid);
    if (!body.ok()) {
        return false;
    }
    out = body.bytes();
    return true;
}

int RegisterCmd_0x1::encode(std::vector<std::uint8_t>& out) {
    std::vector<std::uint8_t> body;
    if (!appendPhoneFields(body)) {
        return -1;
    }
    return framePacket(out, body);
}

int RegisterCmd_0x1::decode(ReadCursor& cur) {
    // The times of codes 4 and 5 belong to other commands: here those codes come only without a block.
    return decodeStandardReply(cur, kBlockResult | kBlockPicture | kBlockUpSms | kBlockUrl, {&m_dwVerifyRst});
}

void RegisterCmd_0xa::setTlv(std::uint16_t tag, const std::optional<Bytes>& data) {
    // No data leaves an earlier value for the tag in place. Data that is present but empty is
    // stored, and goes out as an item of length 0.
    if (data) {
        m_reqTlvDataDic.insert_or_assign(tag, *data);
    }
}

int RegisterCmd_0xa::encode(std::vector<std::uint8_t>& out) {
    std::vector<std::uint8_t> fields;
    // The count is sent in one byte; 256 items would be announced as 0, so more than 255 are
    // refused.
    if (!appendPhoneFields(fields) || m_reqTlvDataDic.size() > 0xFF) {
        return -1;
    }
    reg::BodyWriter body;
    body.raw(fields);
    body.u8(static_cast<std::uint8_t>(m_reqTlvDataDic.size()));
    for (const auto& [tag, value] : m_reqTlvDataDic) {
        body.tlv8(tag, value);
    }
    if (!body.ok()) {
        return -1;
    }
    return framePacket(out, body.bytes());
}

// Picture code, resend, account check ----------------------------------------------------------

int RegisterCmd_0x2::encode(std::vector<std::uint8_t>& out) {
    reg::BodyWriter body;
    body.u8(m_cType);
    body.bytes8(m_tokenData);
    body.text8(m_verifyCode);
    // Sends back the member that decodePic fills from a picture block. Its length prefix has 16
    // bits here, as it has in the reply.
    body.bytes16(m_picSigData);
    return body.ok() ? framePacket(out, body.bytes()) : -1;
}

int RegisterCmd_0x2::decode(ReadCursor& cur) {
    return decodeStandardReply(cur, kBlockResult | kBlockPicture | kBlockUpSms | kBlockUrl | kBlockSkipped,
                               {&m_dwVerifyRst});
}

int RegisterCmd_0x4::encode(std::vector<std::uint8_t>& out) {
    reg::BodyWriter body;
    body.bytes8(m_tokenData);
    return body.ok() ? framePacket(out, body.bytes()) : -1;
}

int RegisterCmd_0x4::decode(ReadCursor& cur) {
    // Accepting the resend times obliges this call to pass both time targets. They are filled on
    // reply code 5 only; code 4 with a block is refused.
    return decodeStandardReply(
        cur, kBlockResult | kBlockPicture | kBlockUpSms | kBlockUrl | kBlockResendTimes | kBlockSkipped,
        {&m_dwVerifyRst, &m_wNextResendTime, &m_wTotalTimeOver});
}

int RegisterCmd_0x7::encode(std::vector<std::uint8_t>& out) {
    reg::BodyWriter body;
    body.u8(m_cQueryType);
    body.text8(m_queryStr);
    body.u32(m_dwAppid);
    return body.ok() ? framePacket(out, body.bytes()) : -1;
}

int RegisterCmd_0x7::decode(ReadCursor& cur) {
    // This reply has neither block nor token: the notice follows the reply code directly.
    return decodeReplyStart(cur) == 0 && decodeNoticeInfo(cur) == 0 ? 0 : -1;
}

// Uplink check and SMS code --------------------------------------------------------------------

int RegisterCmd_0x3::encode(std::vector<std::uint8_t>& out) {
    std::vector<std::uint8_t> body;
    // The version picks the form of the body and is also sent in the head, so it must be set
    // before encoding. Version 0 sends token and phone number in clear; any other sends the token
    // with its ciphered copy, keyed by the MD5 of m_upSmsMsg.
    if (m_wVer == 0) {
        reg::BodyWriter plain;
        plain.bytes8(m_tokenData);
        plain.text8(m_phoneNo);
        if (!plain.ok()) {
            return -1;
        }
        body = plain.bytes();
    } else if (encodeTokenUnder(*this, m_upSmsMsg, random(), body) != 0) {
        return -1;
    }
    return framePacket(out, body);
}

int RegisterCmd_0x3::decode(ReadCursor& cur) {
    // The counterpart of 0x4 for reply code 4: the check times are accepted, so both time targets
    // are passed, and code 5 with a block is refused.
    return decodeStandardReply(
        cur, kBlockResult | kBlockPicture | kBlockUpSms | kBlockUrl | kBlockCheckTimes | kBlockSkipped,
        {&m_dwVerifyRst, &m_wNextCheckTime, &m_wTotalTimeOver});
}

int RegisterCmd_0x5::encode(std::vector<std::uint8_t>& out) {
    std::vector<std::uint8_t> body;
    if (encodeTokenUnder(*this, m_msgCode, random(), body) != 0) {
        return -1;
    }
    return framePacket(out, body);
}

int RegisterCmd_0x5::decode(ReadCursor& cur) {
    // No block length precedes the token here, so decodeStandardReply would misread this reply.
    return decodeReplyStart(cur) == 0 && decodeToken(cur) == 0 && decodeNoticeInfo(cur) == 0 ? 0 : -1;
}

// Get account ----------------------------------------------------------------------------------

int RegisterCmd_0x6::encode(std::vector<std::uint8_t>& out) {
    // The key is kept in m_msgCodeMd5 because decode deciphers the reply with it. Without a token
    // the message code plays no part and m_noTokenKey is used.
    if (!m_tokenData.empty()) {
        const auto key = reg::md5Of(m_msgCode);
        if (!key) {
            return -1;
        }
        m_msgCodeMd5 = *key;
    } else {
        m_msgCodeMd5 = m_noTokenKey;
    }

    std::vector<std::pair<std::uint8_t, Bytes>> tlvs;
    const auto add = [&tlvs](std::uint8_t tag, Bytes value) { tlvs.emplace_back(tag, std::move(value)); };
    const auto textBytes = [](const std::string& text) { return Bytes(text.begin(), text.end()); };
    const auto u32Bytes = [](std::uint32_t v) {
        Bytes b;
        put_u32(b, v);
        return b;
    };
    // Items that describe the account are sent only when there is one; with no account,
    // m_cSmsVerifyLoginFlag has no effect. With neither account nor nick, just tags 3 and 8
    // remain.
    const bool named = !m_regAccount.empty();
    if (named) {
        add(1, textBytes(m_regAccount));
    }
    add(3, {m_cLang});
    if (named) {
        add(5, textBytes(m_appUrl));
        add(15, u32Bytes(m_dwOpenDevLockFlag));
        if (m_cSmsVerifyLoginFlag == 1) {
            add(9, {1});
            add(10, m_mGuid);
            add(11, m_mPassWord);
            add(13, u32Bytes(m_dwSubAppid));
            add(14, textBytes(m_appName));
        }
    }
    if (!m_userNick.empty()) {
        add(6, textBytes(m_userNick));
    }
    add(8, {1});

    reg::BodyWriter plain;
    plain.bytes8(m_tokenData);
    plain.text8(m_userPwd);
    plain.u8(m_cForceFlag);
    // At most 11 items can be collected above, so the cast loses nothing.
    plain.u8(static_cast<std::uint8_t>(tlvs.size()));
    for (const auto& [tag, value] : tlvs) {
        plain.tlv8(tag, value);
    }
    reg::BodyWriter body;
    body.bytes8(m_tokenData);
    // Token, password and items share the one cipher block and its 238 plain bytes, each item
    // costing two bytes beyond its value. Long texts can therefore fail here although each fits
    // its own length byte.
    if (!plain.ok() || !appendCipherBlock(body, plain.bytes(), m_msgCodeMd5, random()) || !body.ok()) {
        return -1;
    }
    return framePacket(out, body.bytes());
}

int RegisterCmd_0x6::decode(ReadCursor& cur) {
    std::uint8_t cipherLength = 0;
    if (decodeReplyStart(cur) != 0 || buf_read_u8(cur, cipherLength) != 0) {
        return -1;
    }
    // A length of 0 means no block: the account fields keep their values, and reading goes on with
    // the token.
    if (cipherLength != 0) {
        std::span<const std::uint8_t> block;
        if (!cur.take(cipherLength, block)) {
            return -1;
        }
        const auto plain = tea_decrypt(block, m_msgCodeMd5, kReplyPlainArea);
        if (!plain) {
            // The key and the output are secrets: their sizes only.
            LOGIN_CLIENT_LOG(1, "Decrypt error, cipher len " + std::to_string(block.size()));
            return -1;
        }
        if (decodePlainBlock(*plain) != 0) {
            return -1;
        }
    }
    // This token is read into the same member as the one inside the cipher block, so it replaces
    // that one.
    return decodeToken(cur) == 0 && decodeNoticeInfo(cur) == 0 ? 0 : -1;
}

// Reads the deciphered block through a cursor of its own: token, account number, signature, then a
// counted list of items. Members are set on the way, so a short item near the end returns -1 with
// the earlier ones already stored.
int RegisterCmd_0x6::decodePlainBlock(std::span<const std::uint8_t> plain) {
    ReadCursor cur(plain);
    std::uint8_t count = 0;
    if (decodeToken(cur) != 0 || buf_read_u64(cur, m_llUin) != 0 ||
        reg::readBytes16(cur, m_freeSigData) != 0 || buf_read_u8(cur, count) != 0) {
        return -1;
    }
    for (std::uint8_t i = 0; i < count; ++i) {
        std::uint8_t tag = 0;
        std::uint8_t length = 0;
        std::span<const std::uint8_t> value;
        if (buf_read_u8(cur, tag) != 0 || buf_read_u8(cur, length) != 0 || !cur.take(length, value)) {
            return -1;
        }
        switch (tag) {
            case kTagEmailUrl:
                m_jumpEmailUrl = reg::utf8OrEmpty(value);
                break;
            case kTagValidSig:
                m_msgValidSig.assign(value.begin(), value.end());
                break;
            case kTagSmsVerifyAccount: {
                // The item gets its own cursor, so the read cannot run on into the next item. A
                // value under eight bytes fails the block; bytes beyond the eighth are ignored.
                ReadCursor v(value);
                if (buf_read_u64(v, m_ddwMUin) != 0) {
                    return -1;
                }
                // Without platform data only m_ddwMUin is kept. The rest comes from the request,
                // such as the password sent under tag 11, and from m_llUin, read before the loop.
                // If the digest fails, an empty one is stored.
                if (m_platform != nullptr) {
                    const auto digest = md5_digest(m_mPassWord);
                    m_platform->setDdwSmsVerifyLoginMUin(m_ddwMUin);
                    m_platform->setDdwSmsVerifyLoginUin(m_llUin);
                    m_platform->setSmsVerifyLoginPhone(m_regAccount);
                    m_platform->setMVerifyLoginPassWordMd5(digest ? Bytes(digest->begin(), digest->end())
                                                                  : Bytes{});
                    m_platform->setCSmsVerifyLoginFlag(1);
                }
                break;
            }
            // Other tags are ignored; their value has already been taken from the cursor, so the
            // next item still lines up.
            default:
                break;
        }
    }
    return 0;
}

}  // namespace login
