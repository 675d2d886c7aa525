/*
 * Builds the login requests, sends them over a socket adapter and passes the outcome of each reply
 * to the delegate. A request runs beginRequest, a series of append calls into a RequestBody, then
 * sendRequest, which encrypts, frames and writes it and asks for the reply head. The reply comes
 * back through onSocketDidReadData as head and then body, is decrypted and decoded, filed by
 * commitReply and acted on by dispatchReply. Records live in m_basicInfoTlvList, from which later
 * requests draw, and signatures in m_reslutSigTlvList by appid. One request is tracked at a time:
 * m_nowFunction, m_sKey and m_stInfo belong to the latest.
 */
#include "login/protocol/PloginProtocol.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <utility>

#include "login/Md5.h"
#include "login/PfloginPlatformInfo.h"
#include "login/PloginBytes.h"
#include "login/PloginTlvRecords.h"
#include "login/PloginTlv_Buff.h"
#include "login/TeaCipher.h"
#include "login/log/PloginLog.h"
#include "login/net/RemortServerList.h"

namespace login {

namespace {

// beginRequest writes the sub-command into the first two bytes of the body. genEncryptBody_0x144
// tests 9, 10, 13 and 15 as plain numbers, so a change here needs one there too.
constexpr std::uint16_t kSubCmdPasswordLogin = 9;
constexpr std::uint16_t kSubCmdCheckPic = 2;
constexpr std::uint16_t kSubCmdRefreshPic = 3;
constexpr std::uint16_t kSubCmdCheckSms = 7;
constexpr std::uint16_t kSubCmdRefreshSms = 8;
constexpr std::uint16_t kSubCmdNameToUin = 4;
constexpr std::uint16_t kSubCmdChallenge = 6;
constexpr std::uint16_t kSubCmdExchange = 10;
constexpr std::uint16_t kSubCmdExchangeByD2 = 11;
constexpr std::uint16_t kSubCmdQuickLogin = 13;
constexpr std::uint16_t kSubCmdExchangeNoPic = 15;
constexpr std::uint16_t kSubCmdSmsVerifyAccount = 17;
constexpr std::uint16_t kSubCmdSmsVerifyCode = 18;
constexpr std::uint16_t kSubCmdSmsVerifyRefresh = 19;
constexpr std::uint16_t kSubCmdSecGuid = 20;
// Compared as a whole value, not tested as a bit: a flag of 0x21 does not take the SMS-verify
// path.
constexpr std::uint8_t kLoginFlagSmsVerify = 0x20;
// These two tags go out with a read and come back in onSocketDidReadData, where they tell a head
// from a body.
constexpr std::int64_t kTagReplyHead = 1;
constexpr std::int64_t kTagReplyBody = 2;
// The exact size of the block genTGTGTbyPasswd fills; it serves to reserve the memory and is not
// checked.
constexpr std::size_t kA1BlockSize = 96;

// Decides where fileRecord puts a record. A tag listed here goes to the signature dictionary,
// which basicTlvByTag does not search, so appendBasic cannot find it. That is why 0x106, 0x10a,
// 0x143 and 0x16a are built from the caller's arguments in each request that sends them.
bool isSignatureTag(std::uint16_t tag) {
    switch (tag) {
        case 0x101:
        case 0x102:
        case 0x103:
        case 0x106:
        case 0x10a:
        case 0x10b:
        case 0x10c:
        case 0x10d:
        case 0x10e:
        case 0x10f:
        case 0x110:
        case 0x111:
        case 0x114:
        case 0x115:
        case 0x117:
        case 0x11c:
        case 0x11d:
        case 0x120:
        case 0x121:
        case 0x125:
        case 0x132:
        case 0x133:
        case 0x134:
        case 0x135:
        case 0x136:
        case 0x143:
        case 0x164:
        case 0x16a:
        case 0x16c:
        case 0x16d:
        case 0x171:
        case 0x305:
        case 0x402:
        case 0x403:
            return true;
        default:
            return false;
    }
}

std::unique_ptr<PloginTlv_Buff> opaqueTlv(std::uint16_t tag, std::vector<std::uint8_t> bytes) {
    auto record = std::make_unique<PloginTlv_Buff>(tag);
    record->setAcSigBuff(std::move(bytes));
    return record;
}

// Counts bytes, not characters, so a multi-byte character at the limit can be split. Text shorter
// than the limit comes back whole: cut("abc", 10) gives "abc".
std::string cut(const std::string& text, std::size_t bytes) {
    return text.substr(0, std::min(bytes, text.size()));
}

// What a reply code leads to.
enum class Call { Success, Failed, Error, ShowPicture, Challenge, DevLockSms, SecGuid, SmsVerifyInput };

// One reply code and its outcome. dispatchReply looks up the row, fills the error record from it
// when the server sent no texts of its own, and picks the delegate call; result is passed on for
// Failed and Error rows only.
struct ReplyCodeRow {
    int code;
    // The name the log gives the code.
    const char* logName;
    // Makes dispatchReply set m_replyCodeActionType to 1, which stays until resetProtocol sets it
    // back to 0.
    bool setsActionType;
    std::uint16_t errorCode;
    const char* messageKey;
    Call call;
    int result;
};

// Searched from the top, so the first row with a code wins. Example: code 163 without a 0x146
// record gives wErrorCode 163, the text of kWordingSmsErrAndTry and protocolLoginError(163, info).
// Rows with a null messageKey report success or ask for another step, so they carry no error text.
constexpr ReplyCodeRow kReplyCodes[] = {
    {0, "SERVER_RETURN_SECCESS", false, 0, nullptr, Call::Success, 0},
    {1, "SERVER_RETURN_PWD_ERROR", true, 18, "kWordingAccountOrPasswordError", Call::Failed, kResultAccount},
    {2, "Need pic", false, 0, nullptr, Call::ShowPicture, 0},
    {3, "Need challenge", false, 0, nullptr, Call::Challenge, 0},
    {5, "SERVER_RETURN_ACCOUNT_ERROR", true, 18, "kWordingNeedCurrectAccount", Call::Failed, kResultAccount},
    {6, "SERVER_RETURN_INFO_ERROR", false, 18, "kWordingTryLater", Call::Failed, kResultOther},
    {9, "SERVER_RETURN_OPERATE_TIMEOUT", true, 18, "kWordingLoginFailedAndTry", Call::Failed, kResultAccount},
    {10, "FREQUENCY LIMIT", false, 18, "kWordingNetTimeOutAndTry", Call::Failed, kResultNetwork},
    {12, "SERVER_RETURN_NEED_NAME", true, 18, "kWordingAccountOrPasswordError", Call::Failed, kResultAccount},
    {15, "SERVER_RETURN_A2_TIME_OUT", true, 18, "kWordingLongTimeNoSee", Call::Failed, kResultAccount},
    {16, "SERVER_RETURN_TGTGT_TIME_OUT", true, 18, "kWordingLongTimeNoSee", Call::Failed, kResultAccount},
    {18, "SERVER_RETURN_UIN_ERROR", true, 18, "kWordingNeedCurrectAccount", Call::Failed, kResultAccount},
    {43, "SERVER_RETURN_NOT_PAMO", true, 18, "kWordingAccountOrPasswordError", Call::Failed, kResultAccount},
    {44, "SERVER_RETURN_REJECTED_PAMO", true, 18, "kWordingAccountOrPasswordError", Call::Failed,
     kResultAccount},
    {154, "TIME OUT", false, 18, "kWordingNetTimeOutAndTry", Call::Failed, kResultNetwork},
    {155, "SERVER_RETURN_OPERATE_TIMEOUT", true, 18, "kWordingLoginFailedAndTry", Call::Failed,
     kResultAccount},
    {160, "Need inputSmsCode", false, 0, nullptr, Call::DevLockSms, 0},
    {161, "SERVER_RETURN_SMS_CODE_FEQ_LMT", false, 18, "kWordingSmsLimitedAndTry", Call::Error, kResultSms},
    {162, "SERVER_RETURN_SMS_CODE_GET_FLD", false, 18, "kWordingSmsGetErrAndTry", Call::Error, kResultSms},
    {163, "inputSmsCode ERROR", false, 163, "kWordingSmsErrAndTry", Call::Error, 163},
    {176, "SERVER_RETURN_NAME_UIN_CHGE", true, 18, "kWordingAccountOrPasswordError", Call::Failed,
     kResultAccount},
    {180, "SERVER_RETURN_ECDH_DISABLE, disable ECDH", false, 256, "kWordingTryLater", Call::Failed,
     kResultEcdhRefused},
    {204, "SERVER_RETURN_DISCUSS_SEC_GUID", false, 0, nullptr, Call::SecGuid, 0},
    {208, "SmsVerifyLogin need inputSMScheck", false, 0, nullptr, Call::SmsVerifyInput, 0},
    {216, "SERVER_RETURN_PHONE_ERROR_BY_SMS_VERIFY_LOGIN ERROR", false, 81, "kWordingSmsErrAndTry",
     Call::Error, 216},
};
// The row for codes the table lacks, such as 4. Its own code of -1 cannot match, as replyCodeRow
// takes an unsigned byte.
constexpr ReplyCodeRow kOtherReplyCode = {-1,           "OTHER ERROR", false, 18, "kWordingLoginFailed",
                                          Call::Failed, kResultOther};

const ReplyCodeRow& replyCodeRow(std::uint8_t code) {
    for (const auto& row : kReplyCodes) {
        if (row.code == code) {
            return row;
        }
    }
    return kOtherReplyCode;
}

}  // namespace

// buildSetupRecords reads m_pkgHead and m_platform and files into the record list, so it runs in
// the body, after the members exist. The adapter comes last, with this object as its delegate.
PloginProtocol::PloginProtocol(PloginProtocolServices services, std::uint16_t clientVer, std::uint32_t pubNo,
                               std::uint32_t clientType, PloginSelfCallBackProcotol* delegate)
    : m_loop(&services.runQueue),
      m_network(services.network),
      m_platform(services.platform),
      m_wording(services.wording),
      m_random(services.random),
      m_wallClock(services.wallClock),
      m_logSink(services.logSink),
      m_notifications(services.notifications),
      m_factory(services.platform, services.wording),
      m_protocolDelegate(delegate),
      m_pkgHead(PloginPkgHead::initWithVerWithEcdh(clientVer, pubNo, clientType)) {
    buildSetupRecords();
    m_socketAdapter = std::make_unique<SocketNetworkAdapter>(*m_loop, m_network, m_platform, this);
}

// The delegate is taken off first, so the disconnect cannot call back into an object being
// destroyed.
PloginProtocol::~PloginProtocol() {
    if (m_socketAdapter) {
        m_socketAdapter->setDelegate(nullptr);
        m_socketAdapter->disconnect();
    }
}

// Files the records that outlive a single login. Each tag made here is also in kKept of
// resetProtocol; a new one missing there would be gone after the first reset, as resetProtocol
// does not build these records again.
void PloginProtocol::buildSetupRecords() {
    const auto& client = m_pkgHead.client();
    auto r100 = std::make_unique<PloginTlv_0x100>();
    r100->setWDBBufVer(0);
    r100->setDwAppClientVer(client.dwPubNo);
    r100->setDwSSOVer(m_platform.pfloginBigVer());
    r100->setDwGetSig(0xC0);
    // The appid and this sub-appid get their working values from setSrcAppid.
    r100->setDwSubAppID(1);
    addBasicTlv(std::move(r100));

    auto r142 = std::make_unique<PloginTlv_0x142>();
    r142->setWIDVer(0);
    r142->setSIdentifier(m_platform.appMainBundleIndentify().value_or(""));
    addBasicTlv(std::move(r142));

    auto r147 = std::make_unique<PloginTlv_0x147>();
    r147->setSAppVer(m_platform.appBundleShortVersionString().value_or(""));
    r147->setSAppSig(m_platform.appMainBundleIndentify().value_or(""));
    addBasicTlv(std::move(r147));

    auto r116 = std::make_unique<PloginTlv_0x116>();
    r116->setCVer(0);
    r116->setDwMiscBitmap(0x7FFC);
    r116->setDwGetAppSig(0);
    r116->setCAppidNum(0);
    addBasicTlv(std::move(r116));

    auto r107 = std::make_unique<PloginTlv_0x107>();
    r107->setWPicType(1);
    r107->setCCapType(1);
    r107->setCPicRetType(1);
    addBasicTlv(std::move(r107));

    auto r18 = std::make_unique<PloginTlv_0x18>();
    r18->setWPingVer(0);
    r18->setDwSSOVer(m_platform.pfloginBigVer());
    r18->setDwAppID(0);
    r18->setDwAppClientVer(client.wVersion);
    // setPkgHeadUin puts the uin in later.
    r18->setDwUin(0);
    addBasicTlv(std::move(r18));
}

RemortServerList& PloginProtocol::servers() const {
    return m_platform.stServerinfo();
}

// Brings the engine back to the state between logins: connection, reply state, signatures, retry
// data and the records outside kKept go. The uin in the head, the appids and m_A1_Key stay. The
// return value is always true.
bool PloginProtocol::resetProtocol() {
    m_pkgHead.resetHead();
    if (m_socketAdapter) {
        // Without a delegate the old adapter can no longer report a disconnect for a request that
        // has just been given up.
        m_socketAdapter->setDelegate(nullptr);
        m_socketAdapter->disconnect();
        // The reset may run inside one of the adapter's own events: it goes once that has returned.
        m_loop->post([adapter = std::shared_ptr<SocketNetworkAdapter>(std::move(m_socketAdapter))] {});
    }
    // m_socketAdapter is null from here on; the next connectToRemortServer makes a new one.
    m_cReplyCode = 0;
    m_replyCodeActionType = 0;
    // The entries must be spelled as tlvTagString spells them, because they are compared with the
    // map keys.
    static const std::set<std::string, std::less<>> kKept = {"0x100", "0x142", "0x107", "0x116",
                                                             "0x18",  "0x147", "0x149"};
    std::erase_if(m_basicInfoTlvList, [](const auto& entry) { return !kKept.contains(entry.first); });
    // 0x116 itself is kept, but the appid list from setOtherAppidList counts for one login: it has
    // to be given again after a reset.
    if (auto* r116 = dynamic_cast<PloginTlv_0x116*>(basicTlvByTag(0x116))) {
        r116->setDwGetAppSig(0);
        r116->setCAppidNum(0);
    }
    m_reslutSigTlvList.clear();
    m_replyTags.clear();
    m_nowHost.reset();
    m_nowPort = 0;
    m_retryTimes = 0;
    m_nowFunction = kFunctionNone;
    m_retryPara.reset();
    m_retryPara2.reset();
    m_retryParaD2.reset();
    return true;
}

// A given host is imposed on the server list; nullopt takes the imposed type off again. An open
// connection stays as it is, so the change counts from the next connect.
bool PloginProtocol::setServerIp(const std::optional<std::string>& host, std::uint16_t port) {
    if (host) {
        return servers().setHostType(kHostTypeImposed, host, port);
    }
    servers().setWHostType(kHostTypeNone);
    return true;
}

// The destination appid ends up in three places that must agree: the 0x100 record, the log sink
// and m_dwDstSigAppid, under which fileRecord stores signatures. Call this before
// genTGTGTbyPasswd, which copies the appid from 0x100 into its block, and before a reply is filed.
void PloginProtocol::setSrcAppid(std::uint32_t srcAppid, std::uint32_t srcSubAppid, std::uint32_t dstAppid,
                                 std::uint32_t dstSubAppid) {
    m_dwSrcSigAppid = srcAppid;
    m_dwSrcSigSubAppid = srcSubAppid;
    m_dwDstSigAppid = dstAppid;
    m_dwDstSigSubAppid = dstSubAppid;
    if (m_logSink != nullptr) {
        m_logSink->setAppid(dstAppid);
    }
    if (auto* r147 = dynamic_cast<PloginTlv_0x147*>(basicTlvByTag(0x147))) {
        r147->setDwAppVerID(srcAppid);
    }
    if (auto* r100 = dynamic_cast<PloginTlv_0x100*>(basicTlvByTag(0x100))) {
        r100->setDwAppID(dstAppid);
        r100->setDwSubAppID(dstSubAppid);
    }
}

// Keeps a pointer, so the loop must outlive this object or be replaced first.
void PloginProtocol::setProtocolDispatchQueue(platform::Loop& queue) {
    m_loop = &queue;
    if (m_socketAdapter) {
        m_socketAdapter->setSocketDispatchQueue(&queue);
    }
}

// Returns 0 when a connection is open or its opening has started, 5 when the server list has no
// host and 1 when the adapter refuses the host. beginRequest treats each non-zero value as no
// connection.
int PloginProtocol::connectToRemortServer() {
    if (!m_socketAdapter) {
        m_socketAdapter = std::make_unique<SocketNetworkAdapter>(*m_loop, m_network, m_platform, this);
    }
    m_socketAdapter->setSocketDispatchQueue(m_loop);
    // An open connection is reused, and m_timeOut keeps the value set when it was opened.
    if (m_socketAdapter->isConnected()) {
        return 0;
    }
    m_stInfo.cConn = 1;
    std::optional<HostEntry> host;
    // The first try asks for the current host. A resend, with m_retryTimes at 1, changes the
    // network type first and asks for the next host, to avoid the way that just failed.
    if (m_retryTimes == 0) {
        host = servers().getRemortHost();
    } else {
        servers().switchNetworkType();
        host = servers().getNextRemortHost();
    }
    if (!host) {
        return 5;
    }
    m_timeOut = host->wTimeout;
    // The report gets a shortened name; the connect below uses the full one.
    m_stInfo.acHostName = cut(host->acHostName, PloginNetworkInfo::kHostBytes);
    m_stInfo.wPort = host->wPort;
    m_stInfo.cNetType = static_cast<std::uint8_t>(servers().wHostType());
    m_stInfo.cNetwork = static_cast<std::uint8_t>(servers().wNetworkType());
    // A connection still being opened for an abandoned request is dropped first.
    m_socketAdapter->disconnect();
    return m_socketAdapter->connectToHost(host->acHostName, host->wPort, m_timeOut) ? 0 : 1;
}

void PloginProtocol::disconnect() {
    if (m_socketAdapter) {
        m_socketAdapter->disconnect();
    }
}

// Fills tgtgt with the signature that loginWithPasswd sends as 0x106. The block is encrypted under
// the MD5 of the password digest plus the 8-byte uin, and carries a fresh random 16-byte key,
// which is also returned as sigKey for the device record and the reply. False means a null target,
// a digest that is not 16 bytes, no 0x100 record, or a failed digest, random or cipher step;
// sigName and dwAppid may already be set by then.
bool PloginProtocol::genTGTGTbyPasswd(std::span<const std::uint8_t> passwordMd5, std::uint64_t uin,
                                      int loginFlag, MemSig* tgtgt, std::uint32_t sigSource,
                                      std::uint64_t mainUin) {
    if (tgtgt == nullptr || passwordMd5.size() != 16) {
        return false;
    }
    tgtgt->sigName = "TGTGT";
    std::vector<std::uint8_t> keyInput(passwordMd5.begin(), passwordMd5.end());
    // With sigSource 3 the key is derived from mainUin, while the block below still carries uin.
    put_u64(keyInput, sigSource == 3 ? mainUin : uin);
    const auto tgtgtKey = md5_digest(keyInput);
    const auto* r100 = dynamic_cast<const PloginTlv_0x100*>(basicTlvByTag(0x100));
    if (!tgtgtKey || r100 == nullptr) {
        return false;
    }
    tgtgt->dwAppid = r100->dwAppID();

    std::vector<std::uint8_t> a1Key(16);
    std::array<std::uint8_t, 4> salt{};
    if (!m_random.fill(a1Key) || !m_random.fill(salt)) {
        return false;
    }
    // The layout is fixed, and the field sizes in order are 2, 4, 4, 4, 4, 8, 4, 4, 1, 16, 16, 4,
    // 1, 16, 4 and 4, which makes 96 bytes.
    std::vector<std::uint8_t> block;
    block.reserve(kA1BlockSize);
    put_u16(block, 3);
    put_bytes(block, salt);
    put_u32(block, r100->wDBBufVer());
    put_u32(block, r100->dwAppID());
    put_u32(block, r100->dwAppClientVer());
    put_u64(block, uin);
    // Server time, not device time: dwDiffTime is what fileRecord worked out from a 0x17 or 0x130.
    // With the clock at 1000 and a difference of 60 the block says 1060.
    put_u32(block, static_cast<std::uint32_t>(m_wallClock.unixSeconds() + m_platform.dwDiffTime()));
    put_u32(block, m_platform.dwClientIP());
    put_u8(block, static_cast<std::uint8_t>(loginFlag));
    put_bytes(block, passwordMd5);
    put_bytes(block, a1Key);
    put_u32(block, 0);
    put_u8(block, m_platform.cIsGetGuid());
    auto guid = m_platform.guid();
    // A GUID of another length is padded with zeros or cut, so the block keeps its size.
    guid.resize(16);
    put_bytes(block, guid);
    put_u32(block, r100->dwSubAppID());
    put_u32(block, sigSource);

    auto sig = tea_encrypt(block, TeaKeyView(tgtgtKey->data(), 16), m_random);
    if (!sig) {
        return false;
    }
    // Copied before the move on the next line empties a1Key; onReplyBody passes m_A1_Key to
    // decodeReplyBody.
    m_A1_Key = a1Key;
    tgtgt->sigKey = std::move(a1Key);
    tgtgt->sig = std::move(*sig);
    return true;
}

// Files the delegate's stored signature as 0x172. The return value tells appendBackAndDevice
// whether 0x172 belongs in this request; a 0x172 left from an earlier reply is not sent on its
// own.
bool PloginProtocol::addEcdhBackSig() {
    if (m_protocolDelegate == nullptr || !m_protocolDelegate->isEcdhBack()) {
        return false;
    }
    addBasicTlv(opaqueTlv(0x172, m_protocolDelegate->ecdhBackSig()));
    return true;
}

// Packs device records into one body, encrypts it with the first 16 bytes of sig.sigKey and files
// the result as 0x144. The plain text starts with a two-byte record count, followed by the encoded
// records. A short key, a record that cannot be encoded or a failed encryption gives false, and
// the request then ends with kRequestMissingRecord.
bool PloginProtocol::genEncryptBody_0x144(const MemSig& sig, std::uint16_t subCmd) {
    // A 0x144 already filed is used again without a look at sig or subCmd; resetProtocol removes
    // it, since it is not in kKept.
    if (basicTlvByTag(0x144) != nullptr) {
        return true;
    }
    if (!sig.sigKey || sig.sigKey->size() < 16) {
        return false;
    }
    std::vector<std::uint8_t> plain;
    put_u16(plain, 0);
    std::uint16_t count = 0;
    const auto add = [&](const PloginTlv& record) {
        if (record.encode(plain) != 0) {
            return false;
        }
        ++count;
        return true;
    };
    auto r128 = m_factory.initTlvWithTag(0x128);
    auto r124 = m_factory.initTlvWithTag(0x124);
    if (!add(*r128) || !add(*r124)) {
        return false;
    }
    // Filed only after encoding, because the move empties the pointers.
    addBasicTlv(std::move(r128));
    addBasicTlv(std::move(r124));
    std::vector<std::vector<std::uint8_t>> guids;
    const bool guidSubCmd = subCmd == 9 || subCmd == 10 || subCmd == 13 || subCmd == 15;
    // 0x168 is an extra: it goes in for these four sub-commands when at least two GUIDs were read,
    // and the request carries on without it otherwise.
    if (guidSubCmd && m_platform.readGuidArrayFromPasteBoard(guids) == 0 && guids.size() >= 2) {
        PloginTlv_0x168 r168;
        r168.setGuidArray(std::move(guids));
        if (!add(r168)) {
            return false;
        }
    }
    // Quick login cannot do without 0x148, so that record has to be filed before quickLogin is
    // called.
    if (subCmd == 13) {
        const auto* r148 = basicTlvByTag(0x148);
        if (r148 == nullptr || !add(*r148)) {
            return false;
        }
    }
    if (const auto* r16b = basicTlvByTag(0x16b); r16b != nullptr && !add(*r16b)) {
        return false;
    }
    // The count is known only now and overwrites the two zero bytes written at the start, high
    // byte first: four records give 00 04.
    plain[0] = static_cast<std::uint8_t>(count >> 8);
    plain[1] = static_cast<std::uint8_t>(count);
    auto cipher = tea_encrypt(plain, TeaKeyView(sig.sigKey->data(), 16), m_random);
    if (!cipher) {
        return false;
    }
    addBasicTlv(opaqueTlv(0x144, std::move(*cipher)));
    return true;
}

// Encrypts the body and appends the finished frame to out. In normal mode the body key is the ECDH
// share key and the public key goes along; in ECDH-back mode the body key is m_sKey and the public
// key field is empty. Nothing is appended on failure.
int PloginProtocol::geneECDHReqPkg(std::span<const std::uint8_t> plainBody, std::vector<std::uint8_t>& out) {
    // A new m_sKey for each request. It goes into the frame in both modes and stays in the member,
    // because onReplyBody tries it when the share key does not fit the reply.
    if (!m_random.fill(m_sKey)) {
        return -1;
    }
    const bool ecdhBack = m_protocolDelegate != nullptr && m_protocolDelegate->isEcdhBack();
    std::vector<std::uint8_t> publicKey;
    std::vector<std::uint8_t> bodyKey(m_sKey.begin(), m_sKey.end());
    if (!ecdhBack) {
        publicKey = m_platform.ecdhCliPubKey();
        bodyKey = m_platform.ecdhShareKey();
    }
    // TeaKeyView is given 16 bytes, so a share key of another size ends the request here.
    if (bodyKey.size() != 16) {
        return -1;
    }
    auto cipher = tea_encrypt(plainBody, TeaKeyView(bodyKey.data(), 16), m_random, kTeaCipherArea);
    if (!cipher) {
        return -1;
    }
    auto frame =
        buildRequestFrame(m_pkgHead, ecdhBack ? kKeyModeEcdhBack : kKeyModeEcdh, m_sKey, publicKey, *cipher);
    if (frame.empty()) {
        return -1;
    }
    out.insert(out.end(), frame.begin(), frame.end());
    return 0;
}

// Opens each request: makes sure of a connection, marks the running function and writes the
// sub-command and an empty record count. Callers may add records only after it has returned
// kRequestSent, which they test as 0.
int PloginProtocol::beginRequest(int function, std::uint16_t subCmd, RequestBody& body) {
    // Cleared before connecting, because connectToRemortServer fills in host, port and network
    // type. On a reused connection those fields stay at their defaults.
    m_stInfo = {};
    if (!m_socketAdapter || !m_socketAdapter->isConnected()) {
        if (connectToRemortServer() != 0) {
            PLOGIN_LOG(2, "Not connect yet");
            return kRequestNoConnection;
        }
    }
    // Taken after the connect step, so dwUsed in the network report counts from here.
    m_startTime = m_loop->clock().now();
    // From here on a disconnect counts as the failure of this request; with kFunctionNone it would
    // be ignored.
    m_nowFunction = function;
    m_pkgHead.setPkgCmd(kLoginCommand);
    put_u16(body.bytes, subCmd);
    // Room for the record count at bytes 2 and 3; sendRequest fills it in.
    put_u16(body.bytes, 0);
    m_stInfo.wCmd = kLoginCommand;
    m_stInfo.wSubCmd = subCmd;
    m_stInfo.wTry = m_retryTimes;
    return kRequestSent;
}

// The first failure sticks: once body.failed is set, later append calls do nothing and sendRequest
// returns kRequestMissingRecord. This lets the request methods list their records without checking
// each one. A null record fails the body only when it is required.
void PloginProtocol::append(RequestBody& body, const PloginTlv* record, bool required) {
    if (body.failed) {
        return;
    }
    if (record == nullptr) {
        body.failed = required;
        return;
    }
    // A record that is there but cannot be encoded fails the body even when it is optional.
    if (record->encode(body.bytes) != 0) {
        body.failed = true;
        return;
    }
    ++body.count;
}

void PloginProtocol::appendBasic(RequestBody& body, std::uint16_t tag, bool required) {
    append(body, basicTlvByTag(tag), required);
}

// Ends each request: writes the record count, encrypts and frames the body, sends it and queues
// the read of the reply head. The caller gets kRequestSent at once; the outcome comes later
// through the delegate.
int PloginProtocol::sendRequest(RequestBody& body) {
    if (body.failed) {
        return kRequestMissingRecord;
    }
    // Twelve records, for example, turn bytes 2 and 3 into 00 0C. This relies on the four bytes
    // beginRequest wrote.
    body.bytes[2] = static_cast<std::uint8_t>(body.count >> 8);
    body.bytes[3] = static_cast<std::uint8_t>(body.count);
    std::vector<std::uint8_t> frame;
    if (geneECDHReqPkg(body.bytes, frame) != 0) {
        return kRequestMissingRecord;
    }
    // The cast loses nothing, as buildRequestFrame makes no frame above 0xFFFF bytes.
    m_stInfo.wSendDataLen = static_cast<std::uint16_t>(frame.size());
    m_socketAdapter->writeData(std::move(frame), m_timeOut, 1);
    m_cReplyCode = 0;
    m_socketAdapter->readDataToLength(kReplyHeadSize, m_timeOut, kTagReplyHead);
    return kRequestSent;
}

// Sets the key that the next reply is decoded with. The member is held at 16 bytes or more, and
// only as many bytes as key supplies are replaced: of a 20-byte key the first 16 count, and an
// empty key leaves the present bytes in place.
void PloginProtocol::setA1Key(std::span<const std::uint8_t> key) {
    if (m_A1_Key.size() < 16) {
        m_A1_Key.resize(16, 0);
    }
    std::copy_n(key.begin(), std::min<std::size_t>(16, key.size()), m_A1_Key.begin());
}

// For records made for this request: encodes the record, then files it, in that order because the
// filing takes ownership. A null record fails the body, and a body that has already failed files
// nothing.
void PloginProtocol::appendMade(RequestBody& body, std::unique_ptr<PloginTlv> record) {
    if (body.failed) {
        return;
    }
    append(body, record.get(), true);
    addBasicTlv(std::move(record));
}

// 0x108 is made from the account text and is simply left out when the factory returns null.
void PloginProtocol::appendKsid(RequestBody& body, const std::string& account) {
    if (body.failed) {
        return;
    }
    if (auto r108 = m_factory.initTlvWithTag(0x108, account)) {
        append(body, r108.get(), false);
        addBasicTlv(std::move(r108));
    }
}

// Adds 0x172, when the delegate is in ECDH-back mode, and then the encrypted 0x144. Only the
// sigKey of keySig is used here; exchangeSig with a D2 passes one that has no sig at all.
void PloginProtocol::appendBackAndDevice(RequestBody& body, const MemSig& keySig, std::uint16_t subCmd) {
    if (body.failed) {
        return;
    }
    if (addEcdhBackSig()) {
        appendBasic(body, 0x172, true);
    }
    if (!body.failed && !genEncryptBody_0x144(keySig, subCmd)) {
        body.failed = true;
    }
    appendBasic(body, 0x144, true);
}

// The record is a local, made new for each request and not filed, so a changed host type or
// carrier shows up in the next request. A missing or empty carrier name is sent as Unknown.
void PloginProtocol::appendNetwork(RequestBody& body) {
    PloginTlv_0x141 r141;
    r141.setWNetType(static_cast<std::uint16_t>(servers().wHostType()));
    const auto carrier = m_platform.crtCarrierName();
    r141.setSOperator(carrier && !carrier->empty() ? *carrier : "Unknown");
    r141.setWDataVer(0);
    append(body, &r141, true);
}

// An empty id is skipped. Once there is a value, though, its record must be made and encoded, or
// the request fails.
void PloginProtocol::appendDeviceIds(RequestBody& body) {
    if (!body.failed && !m_platform.sMacInfo().empty()) {
        appendMade(body, m_factory.initTlvWithTag(0x187));
    }
    if (!body.failed && !m_platform.sVendorID().empty()) {
        appendMade(body, m_factory.initTlvWithTag(0x190));
    }
}

// Sends the password login. Without a 0x104 record this is the first request of the login and
// carries 0x108, 0x100, 0x107 and 0x116. With one, 0x104 takes their place, unless the flag is
// kLoginFlagSmsVerify, which sends the last three along with it. The arguments are kept so that
// onSocketDidDisconnectWithError can send the request once more.
int PloginProtocol::loginWithPasswd(const MemSig& tgtgt,
                                    const std::optional<std::vector<std::uint8_t>>& noPicSig,
                                    std::uint8_t loginFlag) {
    RequestBody body;
    if (const int started = beginRequest(kFunctionPasswordLogin, kSubCmdPasswordLogin, body); started != 0) {
        return started;
    }
    // Copies first: a resend passes the kept arguments themselves.
    MemSig signature = tgtgt;
    std::optional<std::vector<std::uint8_t>> noPicture = noPicSig;
    // Kept only after beginRequest has succeeded, so m_nowFunction and the kept arguments belong
    // to the same request.
    m_retryPara = signature;
    m_retryPara2 = noPicture;
    m_cRetryFlag = loginFlag;

    if (basicTlvByTag(0x104) != nullptr) {
        appendBasic(body, 0x104, true);
        if (loginFlag == kLoginFlagSmsVerify) {
            appendBasic(body, 0x100, true);
            appendBasic(body, 0x107, true);
            appendBasic(body, 0x116, true);
        }
    } else {
        PLOGIN_LOG(3, "Can not find 0x104, first req");
        if (auto r108 = m_factory.initTlvWithTag(0x108, std::to_string(m_pkgHead.pkgUin()))) {
            append(body, r108.get(), false);
            addBasicTlv(std::move(r108));
        }
        appendBasic(body, 0x100, true);
        appendBasic(body, 0x107, true);
        appendBasic(body, 0x116, true);
    }
    appendBasic(body, 0x166, false);
    appendBasic(body, 0x112, false);
    appendBasic(body, 0x142, true);
    appendBasic(body, 0x16b, false);
    appendMade(body, m_factory.initTlvWithTag(0x16e));
    appendBasic(body, 0x147, false);
    appendBackAndDevice(body, signature, kSubCmdPasswordLogin);
    appendMade(body, m_factory.initTlvWithTag(0x145));
    appendBasic(body, 0x18, true);
    if (loginFlag == kLoginFlagSmsVerify) {
        PloginTlv_0x185 r185;
        r185.setCVer(1);
        r185.setCFlag(1);
        append(body, &r185, true);
    }
    appendNetwork(body);
    const auto r106 = opaqueTlv(0x106, signature.sig.value_or(std::vector<std::uint8_t>{}));
    append(body, r106.get(), true);
    if (noPicture) {
        const auto r16a = opaqueTlv(0x16a, *noPicture);
        append(body, r16a.get(), true);
    }
    appendBasic(body, 0x8, false);
    appendBasic(body, 0x400, false);
    appendDeviceIds(body);
    appendMade(body, m_factory.initTlvWithTag(0x191));
    const int sent = sendRequest(body);
    // The key for the reply is changed only when the request went out; a body that failed leaves
    // m_A1_Key alone.
    if (sent == kRequestSent) {
        setA1Key(signature.sigKey.value_or(std::vector<std::uint8_t>{}));
    }
    return sent;
}

// Shared path for the requests that send only records already filed. Each pair is a tag and
// whether it is required, in the order they go out. For answerTag the flag of the pair is ignored:
// the answer is always required.
int PloginProtocol::simpleRequest(int function, std::uint16_t subCmd,
                                  const std::vector<std::pair<std::uint16_t, bool>>& records,
                                  std::uint16_t answerTag) {
    RequestBody body;
    if (const int started = beginRequest(function, subCmd, body); started != 0) {
        return started;
    }
    for (const auto& [tag, required] : records) {
        if (tag == answerTag) {
            // The picture answer: a web verification's when there is one, else the typed code.
            appendBasic(body, basicTlvByTag(0x193) != nullptr ? 0x193 : 0x2, true);
        } else {
            appendBasic(body, tag, required);
        }
    }
    return sendRequest(body);
}

// Needs an answer filed as 0x193 or 0x2 beforehand; with neither, the request ends in
// kRequestMissingRecord. The same goes for 0x104, which resetProtocol drops.
int PloginProtocol::checkPic() {
    return simpleRequest(kFunctionCheckPic, kSubCmdCheckPic,
                         {{0x104, true}, {0x2, true}, {0x8, false}, {0x116, true}}, 0x2);
}

int PloginProtocol::refreshPic() {
    return simpleRequest(kFunctionRefreshPic, kSubCmdRefreshPic,
                         {{0x104, true}, {0x8, false}, {0x116, true}});
}

// 0x174 is also what onDevLockSmsCheck insists on, so it is on file when protocolInputSmsCode is
// called; 0x17c has to be filed before this request.
int PloginProtocol::checkSmsCode() {
    return simpleRequest(
        kFunctionCheckSmsCode, kSubCmdCheckSms,
        {{0x104, true}, {0x174, true}, {0x17c, true}, {0x8, false}, {0x116, true}, {0x401, false}});
}

int PloginProtocol::refreshSmsCode() {
    return simpleRequest(kFunctionRefreshSmsCode, kSubCmdRefreshSms,
                         {{0x104, true}, {0x17a, true}, {0x174, true}, {0x8, false}, {0x116, true}});
}

// calUsedMs goes only into the network report, not into the request. beginRequest clears m_stInfo,
// so the value has to be set after that call.
int PloginProtocol::checkChallenge(std::uint32_t calUsedMs) {
    RequestBody body;
    if (const int started = beginRequest(kFunctionCheckChallenge, kSubCmdChallenge, body); started != 0) {
        return started;
    }
    m_stInfo.dwCalUsed = calUsedMs;
    appendBasic(body, 0x104, true);
    appendBasic(body, 0x123, true);
    appendBasic(body, 0x8, false);
    return sendRequest(body);
}

// Keeps no arguments in the members, so a dropped connection ends the quick login instead of
// repeating it. Besides the signature it needs 0x148 on file, which genEncryptBody_0x144 demands
// for this sub-command.
int PloginProtocol::quickLogin(const MemSig& sig, const std::optional<std::vector<std::uint8_t>>& noPicSig) {
    RequestBody body;
    if (const int started = beginRequest(kFunctionQuickLogin, kSubCmdQuickLogin, body); started != 0) {
        return started;
    }
    // Copies first: a resend passes the kept arguments themselves.
    const MemSig signature = sig;
    const std::optional<std::vector<std::uint8_t>> noPicture = noPicSig;
    const auto r106 = opaqueTlv(0x106, signature.sig.value_or(std::vector<std::uint8_t>{}));
    append(body, r106.get(), true);
    appendMade(body, m_factory.initTlvWithTag(0x16e));
    // The key is set before the send here, but not for a body that has already failed.
    if (!body.failed) {
        setA1Key(signature.sigKey.value_or(std::vector<std::uint8_t>{}));
    }
    appendBasic(body, 0x147, false);
    appendBackAndDevice(body, signature, kSubCmdQuickLogin);
    appendBasic(body, 0x100, true);
    if (!body.failed) {
        if (auto r108 = m_factory.initTlvWithTag(0x108, std::to_string(m_pkgHead.pkgUin()))) {
            // Filed first and then read back from the list, because the move leaves r108 null.
            addBasicTlv(std::move(r108));
            appendBasic(body, 0x108, true);
        }
    }
    appendBasic(body, 0x116, true);
    appendBasic(body, 0x166, false);
    appendBasic(body, 0x112, false);
    appendBasic(body, 0x142, true);
    appendMade(body, m_factory.initTlvWithTag(0x145));
    appendBasic(body, 0x18, true);
    appendNetwork(body);
    if (noPicture) {
        const auto r16a = opaqueTlv(0x16a, *noPicture);
        append(body, r16a.get(), true);
    }
    appendBasic(body, 0x8, false);
    appendBasic(body, 0x400, false);
    appendDeviceIds(body);
    return sendRequest(body);
}

// Sends no 0x104, so it can open a login. The name record 0x112 is optional here, while nameToUin
// insists on it.
int PloginProtocol::checkSmsVerifyLoginAccount() {
    RequestBody body;
    if (const int started = beginRequest(kFunctionSmsVerifyCheckAccount, kSubCmdSmsVerifyAccount, body);
        started != 0) {
        return started;
    }
    appendBasic(body, 0x100, true);
    appendBasic(body, 0x112, false);
    // The language once: a second copy says nothing new.
    appendBasic(body, 0x8, false);
    appendBasic(body, 0x116, true);
    appendBasic(body, 0x142, true);
    appendMade(body, m_factory.initTlvWithTag(0x145));
    return sendRequest(body);
}

// 0x127 and 0x184 have to be filed before the call, or the request ends in kRequestMissingRecord.
int PloginProtocol::checkSmsVerifyLoginCode() {
    if (basicTlvByTag(0x104) == nullptr) {
        PLOGIN_LOG(3, "Can not find 0x104, first req");
    }
    // The first request of an SMS-verify login has no 0x104 yet.
    return simpleRequest(
        kFunctionSmsVerifyCheckCode, kSubCmdSmsVerifyCode,
        {{0x104, false}, {0x127, true}, {0x184, true}, {0x8, false}, {0x116, true}, {0x142, true}});
}

int PloginProtocol::refreshSmsVerifyLoginCode() {
    return simpleRequest(kFunctionSmsVerifyRefreshCode, kSubCmdSmsVerifyRefresh,
                         {{0x104, true}, {0x8, false}, {0x116, true}});
}

// Here 0x401 is required, while checkSmsCode sends it only when it is on file.
int PloginProtocol::negotiateSecGUID() {
    return simpleRequest(kFunctionNegotiateSecGuid, kSubCmdSecGuid,
                         {{0x104, true}, {0x8, false}, {0x116, true}, {0x401, true}});
}

// Needs the account name filed as 0x112; the same text also goes to the factory for 0x108. This is
// one of the two requests that are repeated after a lost connection, and it needs no kept
// arguments because its input is in the record list.
int PloginProtocol::nameToUin() {
    RequestBody body;
    if (const int started = beginRequest(kFunctionNameToUin, kSubCmdNameToUin, body); started != 0) {
        return started;
    }
    if (const auto* name = dynamic_cast<const PloginTlv_String*>(basicTlvByTag(0x112))) {
        appendKsid(body, name->sString());
    }
    appendBasic(body, 0x100, true);
    appendBasic(body, 0x107, true);
    appendBasic(body, 0x116, true);
    appendBasic(body, 0x112, true);
    appendBasic(body, 0x8, false);
    appendMade(body, m_factory.initTlvWithTag(0x191));
    return sendRequest(body);
}

// Sends the signature as 0x10a under sub-command 10. sig.sigKey does two jobs: it is the key
// offered for encrypting 0x144, and it becomes the key for decoding the reply.
int PloginProtocol::exchangeSig(const MemSig& sig) {
    RequestBody body;
    if (const int started = beginRequest(kFunctionExchange, kSubCmdExchange, body); started != 0) {
        return started;
    }
    const MemSig signature = sig;
    m_retryPara = signature;
    m_retryPara2.reset();
    appendKsid(body, std::to_string(m_pkgHead.pkgUin()));
    appendBasic(body, 0x166, false);
    appendBasic(body, 0x100, true);
    appendBasic(body, 0x142, true);
    appendBasic(body, 0x16b, false);
    appendMade(body, m_factory.initTlvWithTag(0x16e));
    appendBasic(body, 0x147, false);
    appendBackAndDevice(body, signature, kSubCmdExchange);
    appendMade(body, m_factory.initTlvWithTag(0x145));
    appendBasic(body, 0x116, true);
    appendBasic(body, 0x18, true);
    appendNetwork(body);
    const auto r10a = opaqueTlv(0x10a, signature.sig.value_or(std::vector<std::uint8_t>{}));
    append(body, r10a.get(), true);
    if (!body.failed) {
        setA1Key(signature.sigKey.value_or(std::vector<std::uint8_t>{}));
    }
    appendBasic(body, 0x8, false);
    return sendRequest(body);
}

// Shares the function code of the exchange above but uses sub-command 15: the signature goes out
// as 0x106, not 0x10a, and 0x107, the optional 0x16a and the device ids are added. m_retryPara is
// left alone.
int PloginProtocol::exchangeSig(const MemSig& sig, const std::optional<std::vector<std::uint8_t>>& noPicSig) {
    RequestBody body;
    if (const int started = beginRequest(kFunctionExchange, kSubCmdExchangeNoPic, body); started != 0) {
        return started;
    }
    const MemSig signature = sig;
    const std::optional<std::vector<std::uint8_t>> noPicture = noPicSig;
    appendKsid(body, std::to_string(m_pkgHead.pkgUin()));
    appendBasic(body, 0x166, false);
    appendBasic(body, 0x100, true);
    appendBasic(body, 0x142, true);
    appendBasic(body, 0x16b, false);
    appendMade(body, m_factory.initTlvWithTag(0x16e));
    appendBasic(body, 0x147, false);
    appendBackAndDevice(body, signature, kSubCmdExchangeNoPic);
    appendBasic(body, 0x107, true);
    appendMade(body, m_factory.initTlvWithTag(0x145));
    appendBasic(body, 0x116, true);
    appendBasic(body, 0x18, true);
    appendNetwork(body);
    const auto r106 = opaqueTlv(0x106, signature.sig.value_or(std::vector<std::uint8_t>{}));
    append(body, r106.get(), true);
    if (!body.failed) {
        setA1Key(signature.sigKey.value_or(std::vector<std::uint8_t>{}));
    }
    if (noPicture) {
        const auto r16a = opaqueTlv(0x16a, *noPicture);
        append(body, r16a.get(), true);
    }
    appendBasic(body, 0x8, false);
    appendBasic(body, 0x400, false);
    appendDeviceIds(body);
    return sendRequest(body);
}

// Sends two signatures, tgt as 0x10a and d2 as 0x143, under sub-command 11. That sub-command is
// not among the four for which genEncryptBody_0x144 adds a 0x168 record.
int PloginProtocol::exchangeSig(const MemSig& tgt, const MemSig& d2) {
    RequestBody body;
    if (const int started = beginRequest(kFunctionExchangeByD2, kSubCmdExchangeByD2, body); started != 0) {
        return started;
    }
    const MemSig tgtSig = tgt;
    const MemSig d2Sig = d2;
    m_retryPara = tgtSig;
    m_retryPara2.reset();
    m_retryParaD2 = d2Sig;
    // The D2's key is used only through its digest: that keys the device record and the answer.
    const auto d2KeyDigest = md5_digest(d2Sig.sigKey.value_or(std::vector<std::uint8_t>{}));
    if (!d2KeyDigest) {
        return kRequestMissingRecord;
    }
    // MD5 gives 16 bytes, just the length that the 0x144 key and m_A1_Key need.
    MemSig keySig;
    keySig.sigKey = std::vector<std::uint8_t>(d2KeyDigest->begin(), d2KeyDigest->end());
    appendKsid(body, std::to_string(m_pkgHead.pkgUin()));
    appendBasic(body, 0x100, true);
    const auto r10a = opaqueTlv(0x10a, tgtSig.sig.value_or(std::vector<std::uint8_t>{}));
    append(body, r10a.get(), true);
    const auto r143 = opaqueTlv(0x143, d2Sig.sig.value_or(std::vector<std::uint8_t>{}));
    append(body, r143.get(), true);
    if (!body.failed) {
        // sigKey was assigned above, so the dereference needs no check.
        setA1Key(*keySig.sigKey);
    }
    appendBasic(body, 0x116, true);
    appendBasic(body, 0x142, true);
    appendBasic(body, 0x166, false);
    appendBasic(body, 0x16b, false);
    appendMade(body, m_factory.initTlvWithTag(0x16e));
    appendBasic(body, 0x147, false);
    appendBackAndDevice(body, keySig, kSubCmdExchangeByD2);
    appendBasic(body, 0x8, false);
    return sendRequest(body);
}

// The uin sits in two places, the head and 0x18, and has to be set before a login request, since
// 0x108 is made from the uin in the head. Both survive resetProtocol, so a change of account needs
// a new call.
void PloginProtocol::setPkgHeadUin(std::uint32_t uin) {
    m_pkgHead.setPkgUin(uin);
    if (auto* r18 = dynamic_cast<PloginTlv_0x18*>(basicTlvByTag(0x18))) {
        r18->setDwUin(uin);
    }
}

void PloginProtocol::setOtherAppidList(std::span<const std::uint32_t> appids, std::uint32_t count,
                                       std::uint32_t bitmap) {
    auto* r116 = dynamic_cast<PloginTlv_0x116*>(basicTlvByTag(0x116));
    // With nothing to ask for, the 0x116 values of an earlier call stay as they are.
    if (appids.empty() || count == 0 || bitmap == 0 || r116 == nullptr) {
        return;
    }
    // The count is the caller's word; the list is what there is.
    const auto kept = std::min<std::size_t>({count, appids.size(), PloginTlv_0x116::kMaxAppids});
    // A count of 5 with three appids gives kept = 3, so the loop below stays inside the span, and
    // kMaxAppids bounds what goes into the record.
    r116->setDwGetAppSig(bitmap);
    r116->setCAppidNum(static_cast<std::uint8_t>(kept));
    for (std::size_t i = 0; i < kept; ++i) {
        r116->setAdwAppidList(appids[i], static_cast<std::uint32_t>(i));
    }
}

// The pointer belongs to the list. It dies when a record with the same tag is filed or
// resetProtocol drops it, so fetch it anew after such a call.
PloginTlv* PloginProtocol::basicTlvByTag(std::uint16_t tag) const {
    const auto it = m_basicInfoTlvList.find(tlvTagString(tag));
    return it == m_basicInfoTlvList.end() ? nullptr : it->second.get();
}

// Follows the rules of fileRecord, so a signature tag given here ends up in the signature
// dictionary, and 0x130 is used and dropped. Null is ignored.
void PloginProtocol::addBasicTlv(std::unique_ptr<PloginTlv> record) {
    if (record) {
        fileRecord(std::move(record));
    }
}

// The inner map is keyed by the appid in decimal; null means no signature with this tag has been
// filed since the last reset.
const PloginProtocol::BasicDict* PloginProtocol::sigTlvDictByTag(std::uint16_t tag) const {
    const auto it = m_reslutSigTlvList.find(tlvTagString(tag));
    return it == m_reslutSigTlvList.end() ? nullptr : &it->second;
}

// Takes ownership and sorts the record: 0x130 only corrects the time and is dropped, signature
// tags go under tag and appid, and the rest goes into the basic list by tag. A later record with
// the same key replaces the earlier one. record must not be null, as its tag is read at once.
void PloginProtocol::fileRecord(std::unique_ptr<PloginTlv> record) {
    const std::uint16_t tag = record->wTlvT();
    if (tag == 0x17 || tag == 0x130) {
        if (const auto* time = dynamic_cast<const PloginTlv_0x17*>(record.get())) {
            // Signed 64-bit arithmetic keeps the difference negative when the server is behind the
            // clock: server 940 and clock 1000 give -60, not a huge unsigned value.
            const auto diff = static_cast<std::int32_t>(static_cast<std::int64_t>(time->dwTime()) -
                                                        m_wallClock.unixSeconds());
            m_platform.setDwDiffTime(diff);
            if (tag == 0x130) {
                PLOGIN_LOG(3, "reset dwDiffTime is %d", diff);
            } else {
                PLOGIN_LOG(3, "set dwDiffTime is %d", diff);
            }
            // Only 0x17 sets the client IP that genTGTGTbyPasswd puts into its block; 0x130
            // changes just the time.
            if (tag == 0x17) {
                m_platform.setDwClientIP(time->dwClientIP());
            }
        }
        if (tag == 0x130) {
            return;
        }
    }
    if (isSignatureTag(tag)) {
        // Signatures are filed under the destination appid, except 0x11d, which names its own.
        std::uint32_t appid = m_dwDstSigAppid;
        if (const auto* r11d = dynamic_cast<const PloginTlv_0x11d*>(record.get())) {
            appid = r11d->dwAppid();
        }
        m_reslutSigTlvList[tlvTagString(tag)][std::to_string(appid)] = std::move(record);
        return;
    }
    m_basicInfoTlvList[tlvTagString(tag)] = std::move(record);
}

// Sending does not wait for this event: sendRequest hands over its frame in the same call that
// started the connect. What is noted here serves the network report and updateIPList, which does
// nothing without m_nowHost.
void PloginProtocol::onSocketDidConnectToHost(SocketNetworkAdapter&, const std::string& host,
                                              std::uint16_t port) {
    if (host.empty()) {
        PLOGIN_LOG(2, "host nill.");
        return;
    }
    m_nowHost = host;
    m_nowPort = port;
    m_stInfo.acHostIp = cut(host, PloginNetworkInfo::kHostBytes);
}

// Two reads make up a reply: the head has a fixed size and tells how long the body is.
void PloginProtocol::onSocketDidReadData(SocketNetworkAdapter&, std::vector<std::uint8_t> data,
                                         std::int64_t tag) {
    if (tag == kTagReplyHead) {
        onReplyHead(data);
    } else if (tag == kTagReplyBody) {
        onReplyBody(data);
    }
}

void PloginProtocol::onReplyHead(const std::vector<std::uint8_t>& data) {
    m_stInfo.wResvDataLen = static_cast<std::uint16_t>(data.size());
    const auto length = readReplyHead(data, m_pkgHead);
    if (!length || data.size() != kReplyHeadSize) {
        recvPkgError();
        return;
    }
    // The length in the head counts the whole frame, so the bytes already read come off: with a
    // head of 16 bytes, a length of 120 leaves 104 to read.
    m_socketAdapter->readDataToLength(*length - kReplyHeadSize, m_timeOut, kTagReplyBody);
}

// Checks the end mark, decrypts, decodes, and only then files anything: a body that fails at one
// of these steps leaves the records as they were and goes to recvPkgError.
void PloginProtocol::onReplyBody(const std::vector<std::uint8_t>& data) {
    m_stInfo.wResvDataLen = static_cast<std::uint16_t>(m_stInfo.wResvDataLen + data.size());
    if (data.empty() || data.back() != kFrameEnd) {
        PLOGIN_LOG(2, "can not find ETX");
        recvPkgError();
        return;
    }
    int keyUsed = 0;
    const auto plain = decipherReplyBody(data, m_platform.ecdhShareKey(), m_sKey, &keyUsed);
    // Only a log line: a reply opened with m_sKey sets keyUsed to 2 and is accepted all the same.
    if (keyUsed != 1) {
        PLOGIN_LOG(2, "ECDH decrypt ERROR, try DefaultKey:%d.", static_cast<int>(data.size()));
    }
    if (!plain) {
        PLOGIN_LOG(2, "Default Key Decrypt error again!!");
        recvPkgError();
        return;
    }
    PLOGIN_LOG(3, "pkg decrypt success!!!");
    auto reply = decodeReplyBody(*plain, m_A1_Key, m_factory);
    if (!reply) {
        recvPkgError();
        return;
    }
    PLOGIN_LOG(3, "Rsp SubCmd = %d", reply->subCmd);
    m_cReplyCode = reply->cReplyCode;
    // File first, then dispatch: the delegate may start the next request at once, and that request
    // draws on the records of this reply.
    commitReply(*reply);
    dispatchReply();
}

// Files each decoded record and acts on those that need more than storing. m_replyTags holds the
// tags of this reply alone, so dispatchReply can tell a fresh record from one an earlier reply
// left in the list.
void PloginProtocol::commitReply(DecodedReply& reply) {
    m_replyTags.clear();
    bool tipsArrived = false;
    for (auto& staged : reply.records) {
        const std::uint16_t tag = staged.record->wTlvT();
        m_replyTags.insert(tag);
        tipsArrived = tipsArrived || (staged.container == 0x119 && tag == 0x149);
        // A value too short for a 64-bit uin is passed over and leaves the stored one alone.
        if (tag == 0x183) {
            if (const auto* value = dynamic_cast<const PloginTlv_Buff*>(staged.record.get())) {
                ReadCursor cursor(value->acSigBuff());
                std::uint64_t uin = 0;
                if (buf_read_u64(cursor, uin) == 0) {
                    PLOGIN_LOG(3, "Muin %llu", static_cast<unsigned long long>(uin));
                    m_platform.setDdwSmsVerifyLoginMUin(uin);
                }
            }
        }
        // The flag is read here because fileRecord takes the record away; the delegate hears of it
        // after the filing.
        std::int8_t pwdFlag = 0;
        const bool isPwdFlag = staged.container == 0x119 && tag == 0x186;
        if (isPwdFlag) {
            if (const auto* r186 = dynamic_cast<const PloginTlv_0x186*>(staged.record.get())) {
                pwdFlag = static_cast<std::int8_t>(r186->cFlag());
                PLOGIN_LOG(3, "ver:%d PwdFlag:%d", r186->cVer(), r186->cFlag());
            }
        }
        fileRecord(std::move(staged.record));
        if (m_protocolDelegate == nullptr) {
            continue;
        }
        // Read back from the list, as staged.record has been moved from by now. Only a 0x172 that
        // came inside 0x161 is handed on.
        if (staged.container == 0x161 && tag == 0x172) {
            if (const auto* back = dynamic_cast<const PloginTlv_Buff*>(basicTlvByTag(0x172))) {
                m_protocolDelegate->setEcdhBackSig(back->acSigBuff());
            }
        }
        if (isPwdFlag) {
            m_protocolDelegate->protocolSetPwdFlag(pwdFlag);
        }
    }
    // The tips go out once the whole reply is filed, as a notification for the host to show.
    if (m_notifications != nullptr && tipsArrived) {
        if (const auto* tips = dynamic_cast<const PloginTlv_0x149*>(basicTlvByTag(0x149))) {
            m_notifications->post(kPloginTipsNotification,
                                  PloginTips{tips->wTipsType(), tips->sTipsTitle(), tips->sTipsContent(),
                                             tips->sOtherInfo(), wording("kWordingOK")});
        }
    }
}

// Turns the reply code into one outcome call on the delegate. The housekeeping comes first, that
// is the server list, the network report and the retry state, because the delegate may start a new
// request or reset the engine inside its call.
void PloginProtocol::dispatchReply() {
    updateIPList();
    networkInfoReport(static_cast<std::int16_t>(m_cReplyCode), std::nullopt);
    // Held before the call, which may reset the engine. A 0x150 of an earlier reply of this login
    // still stands: its days go up again with every reply until the protocol is reset.
    std::optional<std::pair<std::int8_t, std::uint32_t>> logDays;
    if (const auto* r150 = dynamic_cast<const PloginTlv_0x150*>(basicTlvByTag(0x150))) {
        logDays.emplace(r150->cNet(), r150->dwBitmap());
    }
    // Must come before the outcome call: later it would wipe m_nowFunction and the kept arguments
    // of a request that the delegate has just started.
    clearRetryState();

    PloginErrInfo info;
    bool serverTexts = false;
    // Texts from the server win over the table, but only those of this reply: a 0x146 of an
    // earlier one may still be in the list and would show an old error.
    if (m_replyTags.contains(0x146)) {
        if (const auto* r146 = dynamic_cast<const PloginTlv_0x146*>(basicTlvByTag(0x146))) {
            info.wErrorCode = r146->wErrorCode();
            info.sErrorTitle = r146->sErrorTitle();
            info.sErrorMsg = r146->sErrorMsg();
            info.wErrorAddType = r146->wErrorInfoType();
            info.sErrorAdd = r146->sErrorInfo();
            serverTexts = true;
        }
    }
    if (!serverTexts) {
        info.sErrorTitle = wording("kWordingLoginFailed");
    }
    const ReplyCodeRow& row = replyCodeRow(m_cReplyCode);
    PLOGIN_LOG(2, "%s", row.logName);
    if (m_cReplyCode == 10) {
        // A frequency limit is answered as a time-out.
        PLOGIN_LOG(2, "TIME OUT");
    }
    if (row.setsActionType) {
        m_replyCodeActionType = 1;
    }
    if (row.messageKey != nullptr && !serverTexts) {
        info.wErrorCode = row.errorCode;
        info.sErrorMsg = wording(row.messageKey);
    }
    if (m_protocolDelegate == nullptr) {
        return;
    }
    switch (row.call) {
        case Call::Success:
            m_protocolDelegate->protocolLoginSuccessSig();
            break;
        case Call::Failed:
            m_protocolDelegate->protocolLoginFailed(row.result, info);
            break;
        case Call::Error:
            m_protocolDelegate->protocolLoginError(row.result, info);
            break;
        case Call::ShowPicture:
            m_protocolDelegate->protocolShowPicture();
            break;
        case Call::Challenge:
            m_protocolDelegate->caculateChallenge();
            break;
        case Call::SecGuid:
            m_protocolDelegate->protocolNegotiateSecGUID();
            break;
        case Call::SmsVerifyInput:
            m_protocolDelegate->protocolInputSmsCodeBySmsVerifyLogin();
            break;
        // This code needs phone data to go on. Without 0x174 or 0x178 it becomes a plain failure
        // with error 18, unless the server sent its own texts.
        case Call::DevLockSms: {
            PloginMbPhoneInfo phone;
            if (onDevLockSmsCheck(phone)) {
                PLOGIN_LOG(3, "tagsms TimeLimit = %d", phone.wTimeLimit);
                m_protocolDelegate->protocolInputSmsCode(phone);
                break;
            }
            PLOGIN_LOG(2, "onDevLockSmsCheck ERROR");
            if (!serverTexts) {
                info.wErrorCode = 18;
                info.sErrorMsg = wording("kWordingLoginFailed");
            }
            m_protocolDelegate->protocolLoginFailed(kResultOther, info);
            break;
        }
    }
    // Runs after the delegate call and still uses members, so the delegate may reset this object
    // there but must not destroy it.
    if (logDays) {
        uploadLogDays(logDays->first, logDays->second);
    }
}

// Feeds the server list with the addresses the server named. 0x173 goes before 0x140: when it is
// there, 0x140 is not looked at, even if the network type matches neither case. Without either
// record, setNowIp gets nullopt and port 0.
void PloginProtocol::updateIPList() {
    if (!m_nowHost) {
        return;
    }
    // Addresses an earlier reply of this login handed out feed every later update until the
    // protocol is reset.
    const auto* r173 = dynamic_cast<const PloginTlv_0x173*>(basicTlvByTag(0x173));
    if (r173 != nullptr) {
        PLOGIN_LOG(3, "SetIP bin:%s:%d, http:%s:%d", r173->sBinHost().c_str(), r173->wBinPort(),
                   r173->sHttpHost().c_str(), r173->wHttpPort());
        // 0x173 carries an HTTP and a BIN address; the one for the type in use is passed on, with
        // a last argument of 1 for HTTP and 0 for BIN.
        switch (servers().wNetworkType()) {
            case NETWORK_TYPE_HTTP:
                servers().setNextIP(m_nowHost, m_nowPort, r173->sHttpHost(), r173->wHttpPort(), 1);
                break;
            case NETWORK_TYPE_BIN:
                servers().setNextIP(m_nowHost, m_nowPort, r173->sBinHost(), r173->wBinPort(), 0);
                break;
            default:
                break;
        }
        return;
    }
    const auto* r140 = dynamic_cast<const PloginTlv_0x140*>(basicTlvByTag(0x140));
    if (r140 != nullptr) {
        PLOGIN_LOG(3, "Next Server IP %s : %u", r140->sLoginHost().c_str(),
                   static_cast<unsigned>(r140->wLoginPort()));
        servers().setNowIp(m_nowHost, m_nowPort, r140->sLoginHost(), r140->wLoginPort());
    } else {
        PLOGIN_LOG(3, "Next Server IP (null) : 0");
        servers().setNowIp(m_nowHost, m_nowPort, std::nullopt, 0);
    }
}

// Gathers the phone details for protocolInputSmsCode. 0x174 and 0x178 must both be on file; when
// one is missing, phone is left as it was. The other records are extras that replace or add
// fields.
bool PloginProtocol::onDevLockSmsCheck(PloginMbPhoneInfo& phone) const {
    const auto* r178 = dynamic_cast<const PloginTlv_0x178*>(basicTlvByTag(0x178));
    if (basicTlvByTag(0x174) == nullptr || r178 == nullptr) {
        PLOGIN_LOG(2, "tlv_174=%s, tlv_178=%s", basicTlvByTag(0x174) == nullptr ? "none" : "present",
                   r178 == nullptr ? "none" : "present");
        return false;
    }
    phone.sCountryCode = r178->sCountryCode();
    phone.sPhoneNo = r178->sPhoneNo();
    phone.wAvailMsgCnt = r178->wAvailMsgCnt();
    phone.wTimeLimit = r178->wTimeLimit();
    // Counts and guidance of an earlier reply are not this demand's.
    if (m_replyTags.contains(0x17b)) {
        if (const auto* r17b = dynamic_cast<const PloginTlv_0x17b*>(basicTlvByTag(0x17b))) {
            // Replaces the values of 0x178: 5 and 60 from there become 3 and 30 when 0x17b says
            // so.
            phone.wAvailMsgCnt = r17b->wAvailMsgCnt();
            phone.wTimeLimit = r17b->wTimeLimit();
        }
    }
    phone.dwMbPhoneStatus = r178->dwMbPhoneStatus();
    if (const auto* r179 = dynamic_cast<const PloginTlv_0x179*>(basicTlvByTag(0x179))) {
        phone.sUnionVerifyUrl = r179->sUnionVerifyUrl();
    }
    if (m_replyTags.contains(0x17d)) {
        if (const auto* r17d = dynamic_cast<const PloginTlv_0x17d*>(basicTlvByTag(0x17d))) {
            phone.wMbGuideType = r17d->wMbGuideType();
            phone.sMbGuideMsg = r17d->sMbGuideMsg();
            phone.wMbGuideInfoType = r17d->wMbGuideInfoType();
            phone.sMbGuideInfo = r17d->sMbGuideInfo();
        }
    }
    if (const auto* r17e = dynamic_cast<const PloginTlv_Buff*>(basicTlvByTag(0x17e))) {
        phone.sProtectInfo = std::string(r17e->acSigBuff().begin(), r17e->acSigBuff().end());
        PLOGIN_LOG(3, "DevLockProtectInfo:%s", phone.sProtectInfo->c_str());
    }
    return true;
}

// Each set bit asks for the log of one day, bit 0 being today and bit n the day n times 86400
// seconds ago: bitmap 5 asks for today and two days ago. A net of 0 allows the upload on any
// network, 1 only when netState() is 2; other values upload nothing.
void PloginProtocol::uploadLogDays(std::int8_t net, std::uint32_t bitmap) {
    if (m_logSink == nullptr || !(net == 0 || (net == 1 && m_platform.netState() == 2))) {
        return;
    }
    const std::int64_t now = m_wallClock.unixSeconds();
    for (unsigned bit = 0; bit < 32; ++bit) {
        if ((bitmap & (1u << bit)) == 0) {
            continue;
        }
        const std::time_t at = static_cast<std::time_t>(now - static_cast<std::int64_t>(bit) * 86400);
        std::tm local{};
        if (localtime_r(&at, &local) == nullptr) {
            continue;
        }
        char day[32];
        // std::tm counts years from 1900 and months from 0, so a tm_mon of 2 prints as 03.
        std::snprintf(day, sizeof day, "%d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
        m_logSink->uploadLogWithDay(day);
    }
}

// Ends the request after a reply that could not be read. The cleared state and the disconnect both
// come before the delegate call: the delegate may send again at once, and that request must
// neither find the old connection open nor lose its own state.
void PloginProtocol::recvPkgError() {
    networkInfoReport(kNetResultBadPackage, "return pkg error");
    clearRetryState();
    // What follows a malformed reply on the connection cannot be trusted: the next request opens a
    // new one.
    disconnect();
    if (m_protocolDelegate != nullptr) {
        m_protocolDelegate->protocolLoginFailed(kResultBadPackage, errorRecord(6, "kWordingReturnPkgErr"));
    }
}

// Ends or repeats the running request. Name-to-uin and password login get one second try, on the
// next host; the others only switch the network type and fail. Unreachable is not retried, and the
// delegate then gets kResultNoConnection instead of kResultNetwork.
void PloginProtocol::onSocketDidDisconnectWithError(SocketNetworkAdapter&, const TransportError& error) {
    if (m_nowFunction == kFunctionNone) {
        // An idle connection ended (the server closed it between requests): no request to end.
        return;
    }
    networkInfoReport(kNetResultDisconnected, error.description);
    if (error.netError == platform::NetError::Unreachable) {
        clearRetryState();
        PLOGIN_LOG(2, "No connect return");
        if (m_protocolDelegate != nullptr) {
            m_protocolDelegate->protocolLoginFailed(kResultNoConnection,
                                                    errorRecord(5, "kWordingNetNotConnect"));
        }
        return;
    }
    if (m_nowFunction == kFunctionNameToUin && m_retryTimes == 0) {
        // Set before the resend, because connectToRemortServer goes by it when it picks the host,
        // and because the next failure must not start a third try.
        m_retryTimes = 1;
        PLOGIN_LOG(2, "NAME_TO_UIN  trying %u times", m_retryTimes);
        // If the resend cannot be started, control falls through to the failure report below.
        if (nameToUin() == kRequestSent) {
            return;
        }
    } else if (m_nowFunction == kFunctionPasswordLogin && m_retryTimes == 0 && m_retryPara) {
        m_retryTimes = 1;
        PLOGIN_LOG(2, "LOGIN_WITH_PASSWD  trying %u times", m_retryTimes);
        const MemSig tgtgt = *m_retryPara;
        const auto noPicture = m_retryPara2;
        if (loginWithPasswd(tgtgt, noPicture, m_cRetryFlag) == kRequestSent) {
            return;
        }
    } else if (m_nowFunction != kFunctionPasswordLogin && m_nowFunction != kFunctionNameToUin) {
        servers().switchNetworkType();
    }
    PLOGIN_LOG(2, "PROTOCOL_NETWORK_ERROR  return");
    clearRetryState();
    if (m_protocolDelegate != nullptr) {
        m_protocolDelegate->protocolLoginFailed(kResultNetwork, errorRecord(1, "kWordingNetErr"));
    }
}

// Only logs; the state of a running request is handled in the variant that brings an error.
void PloginProtocol::onSocketDidDisconnect(SocketNetworkAdapter&) {
    PLOGIN_LOG(3, "Disconnect from Server");
}

// Completes m_stInfo, which beginRequest and the connect began, and hands it to the delegate.
// dwUsed is in ticks of the loop's clock, counted from m_startTime; acErrorStr is cut to
// kErrorBytes and set only when there is a text.
void PloginProtocol::networkInfoReport(std::int16_t result, const std::optional<std::string>& errorText) {
    m_stInfo.dwUsed = static_cast<std::uint32_t>((m_loop->clock().now() - m_startTime).count());
    m_stInfo.wRst = result;
    if (errorText) {
        m_stInfo.acErrorStr = cut(*errorText, PloginNetworkInfo::kErrorBytes);
    }
    if (m_protocolDelegate != nullptr) {
        m_protocolDelegate->networkInfo(m_stInfo);
    }
}

// Marks the engine idle. With m_nowFunction at kFunctionNone a later disconnect is taken as the
// end of an idle connection, and without m_retryPara no password login is repeated. m_cRetryFlag
// can stay, since the resend reads it only when m_retryPara is set.
void PloginProtocol::clearRetryState() {
    m_retryTimes = 0;
    m_nowFunction = kFunctionNone;
    m_retryPara.reset();
    m_retryPara2.reset();
    m_retryParaD2.reset();
}

// For failures found on this side rather than named by a reply code: the title is the same for all
// of them, while code and message vary.
PloginErrInfo PloginProtocol::errorRecord(std::uint16_t code, const char* messageKey) const {
    PloginErrInfo info;
    info.wErrorCode = code;
    info.sErrorTitle = wording("kWordingLoginFailed");
    info.sErrorMsg = wording(messageKey);
    return info;
}

}  // namespace login
