/*
 * Builds the device-lock request packets and takes the replies apart. An encoder sets the message
 * type, moves the sequence, writes a record count with its records, and lets finishPacket add the
 * head and the end marks. Decoding runs on one cursor, head first and then the record list; it
 * overwrites the same head fields that the encoders send and files the records by tag text. The
 * getters and the SMS requests read from that list, so a request that needs record 0x8 can be
 * built only once that record has been received or added.
 */
#include "login/devlock/DevLockCmd.h"

#include <atomic>

#include "client/ClientLog.h"
#include "client/Utf8.h"
#include "login/PfloginPlatformData.h"
#include "login/devlock/DevLockTlv.h"

namespace login {

namespace {

// Moves twice per packet: once before the records are built and once when the head is written.
std::atomic<std::uint32_t> g_iDevLockSeq{0};

// Counted in code points, not bytes.
constexpr std::size_t kMaxAppNameLength = 32;

}  // namespace

// The counter is shared by all DevLockCmd objects of the process, so this is not the number of a
// particular packet. Starting from 0, one query packet carries 1 and leaves the counter at 2.
std::uint32_t DevLockCmd::devLockSeq() {
    return g_iDevLockSeq.load();
}

DevLockCmd::DevLockCmd(PfloginPlatformData& platform, std::uint32_t appid, std::uint32_t subAppid,
                       std::uint32_t smsAppid)
    : dwAppId(appid),
      dwSubAppId(subAppid),
      wLocalID(static_cast<std::uint16_t>(platform.lang())),
      m_platform(platform),
      m_dwSmsAppId(smsAppid) {
    // The SMS request takes this record from the list, so it is put there at once and
    // resetProtocol spares it.
    auto sms = std::make_unique<Tlv_0x5_SmsConfig>();
    sms->setDwSmsAppId(smsAppid);
    addBasicTlv(std::move(sms));
}

// Drops the state of an exchange, including received records, but keeps the 0x5 record that the
// constructor made. The message type needs no reset because each encoder sets its own.
void DevLockCmd::resetProtocol() {
    dwUin = 0;
    wSysType = 0;
    cEncrypt = 0;
    cReTry = 0;
    std::erase_if(m_devLockTlvList, [](const auto& entry) { return entry.first != "0x5"; });
}

bool DevLockCmd::addBasicTlv(std::unique_ptr<PloginTlv> tlv) {
    // The key has to be taken before the record is moved into the list. A record with the same tag
    // replaces the earlier one, so the list holds the latest of each.
    const std::string key = tlv->getTlvTagString();
    m_devLockTlvList.insert_or_assign(key, std::move(tlv));
    return true;
}

// The list keeps ownership; the pointer becomes invalid when the record is replaced or
// resetProtocol removes it.
const PloginTlv* DevLockCmd::tlv(std::string_view key) const {
    const auto it = m_devLockTlvList.find(key);
    return it != m_devLockTlvList.end() ? it->second.get() : nullptr;
}

// An unknown platform name is returned unchanged instead of failing. The signature lookup then
// normally finds nothing and the request goes out without a login key.
std::string DevLockCmd::getUinAccount(std::string_view account) const {
    if (!PfloginPlatformData::isPlatNameAccount(account)) {
        return std::string(account);
    }
    const auto& names = m_platform.nameDictionary();
    const auto it = names.find(account);
    const auto* uin = it != names.end() ? it->second.as<std::string>() : nullptr;
    return uin != nullptr ? *uin : std::string(account);
}

// Appends one application record to body, which the caller must already have included in its
// record count. The TGT signature is optional: without it the login key is simply not set.
int DevLockCmd::addClientAppInfoTlv(std::string_view account, Bytes& body) const {
    Tlv_0x2_AppInfo info;
    info.setDwAppId(dwAppId);
    info.setDwSubAppId(dwSubAppId);
    const auto& store = m_platform.sigDictionary();
    const auto user = store.find(getUinAccount(account));
    if (user != store.end()) {
        if (const MemSig* tgt = user->second.sigByAppid(dwAppId, "TGT"); tgt != nullptr && tgt->sig) {
            info.setSLoginKey(*tgt->sig);
        }
    }
    info.setSGUID(m_platform.guid());
    const std::string bundle = m_platform.appMainBundleIndentify().value_or(std::string());
    // A long bundle identifier keeps its end, so one of 40 code points loses the first 8. Cutting
    // by code point avoids splitting a character.
    info.setSAppName(client::codePointCount(bundle) > kMaxAppNameLength
                         ? client::lastCodePoints(bundle, kMaxAppNameLength)
                         : bundle);
    info.setSSdkVersion(m_platform.pfloginIosSdkVer());
    info.setSPlatform(m_platform.devType());
    info.setSOsVersion(m_platform.iosVer());
    return info.encode(body) == 0 ? 0 : -1;
}

// Writes the head in the order that decodeDevLockHead reads, so a change here needs the same
// change there. The fields take 110 bytes in all: 46 up to the retry byte and 64 of zeros.
int DevLockCmd::encodeDevLockHead(Bytes& pkg, std::uint16_t packetLength) {
    put_u16(pkg, packetLength);
    put_u32(pkg, dwUin);
    put_u16(pkg, wSysType);
    put_u16(pkg, wMsgType);
    put_u32(pkg, dwAppId);
    put_u32(pkg, 0);
    put_u16(pkg, 0);
    put_u32(pkg, 0);
    put_u16(pkg, 0);
    // fetch_add returns the value before the increase, and that is the number the packet carries.
    put_u32(pkg, g_iDevLockSeq.fetch_add(1));
    put_u32(pkg, 0);
    put_u32(pkg, 0);
    put_u16(pkg, wLocalID);
    put_u16(pkg, 0);
    put_u16(pkg, wDevLockVer);
    put_u8(pkg, static_cast<std::uint8_t>(cEncrypt));
    put_u8(pkg, static_cast<std::uint8_t>(cReTry));
    pkg.insert(pkg.end(), 64, 0);
    return 0;
}

// Wraps the body between the marks 0x02 and 0x03. A body that is too long returns -1 before
// anything is written; otherwise the packet is appended, so pkg should be empty if it is to hold
// this packet alone.
int DevLockCmd::finishPacket(const Bytes& body, Bytes& pkg) {
    // The length field has 16 bits, and this test makes the cast below exact.
    if (body.size() + kDevLockPacketOverhead > 0xFFFF) {
        LOGIN_CLIENT_LOG(1, "devlock pkg too long, body=" + std::to_string(body.size()));
        return -1;
    }
    put_u8(pkg, 0x02);
    encodeDevLockHead(pkg, static_cast<std::uint16_t>(body.size() + kDevLockPacketOverhead));
    put_bytes(pkg, body);
    put_u8(pkg, 0x03);
    return 0;
}

int DevLockCmd::encodeQueryDevLockStatus(std::string_view account, Bytes& pkg) {
    wMsgType = wMsgType_QueryStatus;
    g_iDevLockSeq.fetch_add(1);
    Bytes body;
    put_u16(body, 1);
    if (addClientAppInfoTlv(account, body) != 0) {
        return -1;
    }
    return finishPacket(body, pkg);
}

// Sends the same single application record as the status query; only the message type tells the
// two apart.
int DevLockCmd::closeDevLockSec(std::string_view account, Bytes& pkg) {
    wMsgType = 12;
    g_iDevLockSeq.fetch_add(1);
    Bytes body;
    put_u16(body, 1);
    if (addClientAppInfoTlv(account, body) != 0) {
        return -1;
    }
    return finishPacket(body, pkg);
}

// Asks for an SMS with records 0x8 and 0x5, both taken from the list. It returns -2 when either is
// missing and -1 when encoding or packing fails; the sequence has moved in each case.
int DevLockCmd::encodeAskDevLockSms(std::string_view /*account*/, Bytes& pkg) {
    wMsgType = wMsgType_GetSms;
    g_iDevLockSeq.fetch_add(1);
    const PloginTlv* sig = tlv("0x8");
    const PloginTlv* sms = tlv("0x5");
    if (sig == nullptr || sms == nullptr) {
        return -2;
    }
    Bytes body;
    put_u16(body, 2);
    if (sig->encode(body) != 0 || sms->encode(body) != 0) {
        return -1;
    }
    return finishPacket(body, pkg);
}

// Sends the 0x8 record and the application record, plus the SMS code and the key when they are
// given. Without an 0x8 record it returns -2.
int DevLockCmd::encodeCheckDevLockSms(std::string_view account, Bytes& pkg,
                                      const std::optional<std::string>& code,
                                      const std::optional<Bytes>& sppKey) {
    wMsgType = wMsgType_CheckSms;
    g_iDevLockSeq.fetch_add(1);
    const PloginTlv* sig = tlv("0x8");
    if (sig == nullptr) {
        return -2;
    }
    // An empty code or key counts as absent, so no empty record is sent.
    const bool withCode = code && !code->empty();
    const bool withKey = sppKey && !sppKey->empty();
    Bytes body;
    // The count is written before the records and must agree with the two conditions below: a code
    // without a key gives 3, both give 4.
    put_u16(body, static_cast<std::uint16_t>(2 + (withCode ? 1 : 0) + (withKey ? 1 : 0)));
    if (sig->encode(body) != 0 || addClientAppInfoTlv(account, body) != 0) {
        return -1;
    }
    if (withCode) {
        Tlv_0x7_VerifySmsCode verify;
        verify.setSSmsCode(*code);
        if (verify.encode(body) != 0) {
            return -1;
        }
    }
    if (withKey) {
        DevLockTlv_Buf key(0xb);
        key.setAcSigBuff(*sppKey);
        if (key.encode(body) != 0) {
            return -1;
        }
    }
    return finishPacket(body, pkg);
}

// Reads the start mark and the head, leaving the cursor at the record count. It returns -1 when a
// field cannot be read, -2 for a wrong start mark and -3 when the length does not fit or the
// trailing 64 bytes are missing.
int DevLockCmd::decodeDevLockHead(ReadCursor& cur) {
    std::uint8_t stx = 0;
    std::uint16_t length = 0;
    if (buf_read_u8(cur, stx) != 0 || buf_read_u16(cur, length) != 0) {
        return -1;
    }
    if (stx != 0x02) {
        return -2;
    }
    // The mark and the length field, 3 bytes, have already been read, and the length counts the
    // whole packet. A packet of 120 bytes has 117 left here, so the cursor must cover exactly one
    // packet.
    if (length != cur.remaining() + 3) {
        return -3;
    }
    std::uint8_t encrypt = 0;
    std::uint8_t retry = 0;
    // The values go straight into the object, so a failure midway leaves some fields new and some
    // old. The skips step over the fields that encodeDevLockHead writes as zeros.
    if (buf_read_u32(cur, dwUin) != 0 || buf_read_u16(cur, wSysType) != 0 ||
        buf_read_u16(cur, wMsgType) != 0 || buf_read_u32(cur, dwAppId) != 0 || !cur.skip(4 + 2 + 4 + 2) ||
        buf_read_u32(cur, dwPkgSeq) != 0 || !cur.skip(4 + 4) || buf_read_u16(cur, wLocalID) != 0 ||
        !cur.skip(2) || buf_read_u16(cur, wDevLockVer) != 0 || buf_read_u8(cur, encrypt) != 0 ||
        buf_read_u8(cur, retry) != 0) {
        return -1;
    }
    cEncrypt = static_cast<std::int8_t>(encrypt);
    cReTry = static_cast<std::int8_t>(retry);
    if (!cur.skip(64)) {
        return -3;
    }
    return 0;
}

// Must follow decodeDevLockHead on the same cursor. Records read before a failure stay in the
// list, so false does not mean that the list is unchanged.
bool DevLockCmd::decodeDevLockTlvList(ReadCursor& cur) {
    std::uint16_t count = 0;
    if (buf_read_u16(cur, count) != 0) {
        return false;
    }
    for (std::uint16_t i = 0; i < count; ++i) {
        std::uint16_t tag = 0;
        if (buf_read_u16(cur, tag) != 0) {
            return false;
        }
        auto record = DevLockTlv_Factory::initTlvWithTag(tag);
        if (record->decode(cur) != 0) {
            LOGIN_CLIENT_LOG(1, record->decodeFailureText(cur.remaining()));
            return false;
        }
        // A record of a new reply replaces the stored one with its tag, but tags missing from the
        // reply keep their old record until resetProtocol.
        addBasicTlv(std::move(record));
    }
    return true;
}

// dynamic_cast gives null for a missing record and for one of another class, so both end as no
// signature, as does an empty buffer. The bytes are returned as a copy.
std::optional<DevLockCmd::Bytes> DevLockCmd::getQuerySig() const {
    const auto* sig = dynamic_cast<const DevLockTlv_Buf*>(tlv("0x8"));
    if (sig == nullptr || sig->acSigBuff().empty()) {
        return std::nullopt;
    }
    return sig->acSigBuff();
}

// The outputs are written only when both pointers and the record are present; on false they keep
// their values.
bool DevLockCmd::getSmsInfo(std::uint16_t* availMsgCnt, std::uint16_t* timeLimit) const {
    const auto* info = dynamic_cast<const Tlv_0x6_SmsInfo*>(tlv("0x6"));
    if (availMsgCnt == nullptr || timeLimit == nullptr || info == nullptr) {
        return false;
    }
    *availMsgCnt = info->wAvailMsgCnt();
    *timeLimit = info->wTimeLimit();
    return true;
}

// Needs the setup record as well as the key record: a key that arrives without 0x3 is not
// returned.
std::optional<DevLockCmd::Bytes> DevLockCmd::getSppKey() const {
    const auto* setup = dynamic_cast<const Tlv_0x3_DevSetupInfo*>(tlv("0x3"));
    const auto* key = dynamic_cast<const DevLockTlv_Buf*>(tlv("0xb"));
    if (setup == nullptr || key == nullptr) {
        return std::nullopt;
    }
    if (setup->cAllowSet() != 1) {
        LOGIN_CLIENT_LOG(3, "devlock cAllowSet=" + std::to_string(setup->cAllowSet()));
    }
    if (key->acSigBuff().empty()) {
        return std::nullopt;
    }
    return key->acSigBuff();
}

// Gives the outcome of the last decoded reply, or false without touching the outputs when a
// pointer is null or no 0x1 record is stored. True means only that a result was found, so the
// caller still has to look at the code.
bool DevLockCmd::getServerResult(std::uint32_t* result, PloginErrInfo* error) const {
    const auto* rsp = dynamic_cast<const Tlv_0x1_CommRsp*>(tlv("0x1"));
    if (result == nullptr || error == nullptr || rsp == nullptr) {
        return false;
    }
    *result = rsp->dwRetCode();
    // The error structure holds only the low 16 bits, so 0x10005 becomes 5 there while result
    // keeps the full number.
    error->wErrorCode = static_cast<std::uint16_t>(rsp->dwRetCode() & 0xFFFF);
    error->sErrorTitle = rsp->sErrorTitle();
    error->sErrorMsg = rsp->sErrorMsg();
    error->wErrorAddType = rsp->wErrorInfoType();
    error->sErrorAdd = rsp->sErrorInfo();
    return true;
}

}  // namespace login
