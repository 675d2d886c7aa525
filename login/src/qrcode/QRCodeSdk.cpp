/*
 * Drives the QR login exchange as a state machine around one command object, m_cmd. The side
 * showing a code calls getQRPic, then queryQRconfirm with the signature the first reply left in
 * the platform; the side scanning it calls verifyQRCode, then confirmQRCode, which reuses the TGT
 * and account kept from verification. A request is encoded and handed to m_tran, and the outcome
 * comes back through tranSuccessWithData or tranFailed. There m_cmd decodes the reply and the
 * delegate is told. m_state decides which requests are accepted, and requests and outcomes must
 * run on the loop.
 */
#include "login/qrcode/QRCodeSdk.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>

#include "client/ClientLog.h"
#include "login/PfloginPlatformData.h"
#include "login/PloginText.h"
#include "login/SigQueries.h"
#include "platform/Loop.h"
#include "register/RegisterUrl.h"

namespace login {

namespace {

constexpr std::size_t kQrPackageCapacity = 1024;
// The key decodes into 64 bytes with room for a terminator.
constexpr std::size_t kMaxKeyText = 63;
constexpr std::uint32_t kTgtBitmap = 64;
// Stands for a request that could not be built, returned directly, and for a reply that could not
// be decoded, reported through qrCodeFailed.
constexpr std::int32_t kFailDecode = 17;
// Stands for a refused 0x13 or 0x14 request and for transport failures other than connection ones.
constexpr std::int32_t kFailReply = 16;

// The query of a URL text: after the first "?", before any "#".
std::string_view queryOf(std::string_view text) {
    // From "p?k=ab#x" this leaves "k=ab". Without a "?" the query is empty, and without a "#" it
    // runs to the end.
    const auto mark = text.find('?');
    if (mark == std::string_view::npos) {
        return {};
    }
    std::string_view query = text.substr(mark + 1);
    return query.substr(0, query.find('#'));
}

// The last piece of the query that starts with `name`, its escapes replaced. Broken pieces count
// as missing.
std::optional<std::string> lastPiece(std::string_view text, std::string_view name) {
    // `name` includes the equals sign and must stand at the start of a piece, so "k=" does not
    // match "xk=1". For "k=a&f=1&k=b" the result is "b"; if the last piece could not be decoded,
    // "a" would remain.
    std::string_view query = queryOf(text);
    std::optional<std::string> found;
    for (;;) {
        const auto amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        if (piece.starts_with(name)) {
            if (auto value = reg::percentDecode(piece.substr(name.size()))) {
                found = std::move(value);
            }
        }
        // The piece without an "&" behind it is the last one and has been looked at by now, so the
        // loop ends after it.
        if (amp == std::string_view::npos) {
            break;
        }
        query.remove_prefix(amp + 1);
    }
    return found;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters from `b` as `a`
    // has. The casts are needed because std::tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// "http://" and the host, with an optional port and nothing else before the path.
bool isOnHost(std::string_view text, std::string_view host) {
    constexpr std::string_view kScheme = "http://";
    if (host.empty() || text.size() < kScheme.size() ||
        !equalsNoCase(text.substr(0, kScheme.size()), kScheme)) {
        return false;
    }
    std::string_view authority = text.substr(kScheme.size());
    // Cuts at the first character that can end the host part, so the comparison below covers the
    // whole host and a longer name that merely starts with `host` does not match.
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // Text before an "@" is user information and the real host follows it, so such a text could
    // show the expected name and still lead elsewhere.
    if (authority.find('@') != std::string_view::npos) {
        return false;
    }
    // "Host:80" compared with "host" passes: "80" is all digits, it is cut off, and the rest
    // matches without regard to case. An empty port after the colon passes as well.
    if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
        const std::string_view port = authority.substr(colon + 1);
        if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return false;
        }
        authority = authority.substr(0, colon);
    }
    return equalsNoCase(authority, host);
}

}  // namespace

QRCodeSdk::QRCodeSdk(platform::Loop& loop, PfloginPlatformData& platform, const platform::WallClock& clock,
                     const PloginTranClientFactory& factory, QRCodeSdkDelegate* delegate,
                     QRCodeSdkSettings settings)
    : m_loop(loop),
      m_platform(platform),
      m_clock(clock),
      m_delegate(delegate),
      m_settings(std::move(settings)) {
    // The object belongs to the loop it is created on; the request methods and the transport
    // callbacks assert the same loop.
    m_loop.assertOnLoop();
    // Made in the body, after the member initialisers have run, because the factory is handed a
    // reference to this object.
    m_tran = factory(*this);
}

QRCodeSdk::~QRCodeSdk() {
    // The client was given a reference to this object, so it is reset while the members still
    // exist and before the platform info is released.
    if (m_tran) {
        m_tran->resetTranProcess();
    }
    pflogin_platform_info_release();
}

bool QRCodeSdk::answers(std::uint32_t callback) const {
    // The delegate's mask tells which optional callbacks it implements. Without a delegate the
    // answer is no.
    return m_delegate != nullptr && (m_delegate->qrCodeAnswers() & callback) != 0;
}

std::optional<std::vector<std::uint8_t>> QRCodeSdk::parseQRCode(std::string_view text) const {
    return parseQRCodeOnHost(text, m_settings.loginHost);
}

std::optional<std::vector<std::uint8_t>> QRCodeSdk::parseQRCodeOnHost(std::string_view text,
                                                                      std::string_view host) {
    // The host is tested before the key is looked for, so a code from another site is refused
    // however its key looks.
    if (!isOnHost(text, host)) {
        LOGIN_CLIENT_LOG(3, "scanString len " + std::to_string(text.size()) + ", return NO");
        return std::nullopt;
    }
    const auto key = lastPiece(text, "k=");
    if (!key) {
        LOGIN_CLIENT_LOG(3, "scanString without key, return NO");
        return std::nullopt;
    }
    // The limit applies to the text after percent-decoding, so an escape such as "%2D" counts as
    // one character. 63 characters pass and 64 are refused.
    if (key->size() > kMaxKeyText) {
        LOGIN_CLIENT_LOG(2, "base64_decode_url error, inLen = " + std::to_string(key->size()));
        return std::nullopt;
    }
    auto bytes = base64_decode_url(*key);
    if (!bytes) {
        LOGIN_CLIENT_LOG(2, "base64_decode_url error, inLen = " + std::to_string(key->size()));
        return std::nullopt;
    }
    LOGIN_CLIENT_LOG(
        4, "scanKey inLen = " + std::to_string(key->size()) + ", outLen = " + std::to_string(bytes->size()));
    return bytes;
}

std::uint32_t QRCodeSdk::getAppidByLoginQRCode(std::string_view text) {
    // The host is not checked here, so an answer does not mean that the text is a login code. 0
    // comes back for a missing piece and also for one without leading digits.
    const auto appid = lastPiece(text, "f=");
    if (!appid) {
        LOGIN_CLIENT_LOG(3, "scanString without appid, return NO");
        return 0;
    }
    // The leading decimal value as a signed 64-bit number (saturating), cut to 32 bits.
    std::string_view rest = *appid;
    // Leading white space and one sign are accepted. " -12ab" is read as -12: reading stops at the
    // "a".
    while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front())) != 0) {
        rest.remove_prefix(1);
    }
    bool negative = false;
    if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t value = 0;
    for (char c : rest) {
        if (c < '0' || c > '9') {
            break;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // The test comes before the multiplication, so value * 10 + digit cannot overflow. Once
        // the limit is reached, further digits keep the value there. The negative limit is one
        // larger, as in a signed 64-bit number.
        value = value > (kMax - digit) / 10 ? kMax + (negative ? 1 : 0) : value * 10 + digit;
    }
    // Negates in unsigned arithmetic, where wrap-around is defined. For -12 the low 32 bits are
    // 4294967284; 4294967297 is cut to 1, and a positive number at the limit becomes 4294967295.
    const std::uint64_t signedValue = negative ? ~value + 1 : value;
    return static_cast<std::uint32_t>(signedValue);
}

std::optional<std::vector<std::uint8_t>> QRCodeSdk::getVerifyTlvDataBy(std::uint16_t tag) const {
    // Answers only while the latest command is a verification; the next request that replaces
    // m_cmd takes the data away. Tags 13 and 26 are not found, because decode uses them itself and
    // keeps them out of this table.
    const auto* cmd = dynamic_cast<const QRCodeCmd_0x13*>(m_cmd.get());
    if (cmd == nullptr) {
        return std::nullopt;
    }
    const auto it = cmd->rspTlvDataDic().find(tag);
    if (it == cmd->rspTlvDataDic().end()) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<std::vector<std::uint8_t>> QRCodeSdk::getQueryTlvDataBy(std::int32_t tag) const {
    const auto* cmd = dynamic_cast<const QRCodeCmd_0x12*>(m_cmd.get());
    if (cmd == nullptr) {
        LOGIN_CLIENT_LOG(3, "getQueryTlvDataBy without a query");
        return std::nullopt;
    }
    // The list is keyed by decimal text, so the number is converted the same way as in addRspTlv.
    // Tags 24, 25 and 30 are not in it: they go to the command's A1 records.
    const auto it = cmd->rspTlvList().find(std::to_string(tag));
    if (it == cmd->rspTlvList().end()) {
        return std::nullopt;
    }
    return it->second;
}

// Fills the head fields and must run before encode, which copies them into the packet. getQRPic
// and queryQRconfirm pass 0 because no account is known at that point.
void QRCodeSdk::prepare(QRCodeCmd& cmd, std::uint64_t uin) const {
    cmd.SetPkgCmd(cmd.wCmd());
    cmd.SetPkgUin(uin);
    cmd.SetPkgClientIP(m_platform.clientIp());
    cmd.SetPkgDbID(kQRCodeDbId);
}

std::int32_t QRCodeSdk::send(std::int32_t stateBefore, std::int32_t result) {
    // The package has already been offered to the client when this runs, so the caller's new state
    // is taken back on refusal. A first request returns to idle, while a refused confirmation
    // returns to verified and needs no new verification.
    if (result != kTranSendOk) {
        LOGIN_CLIENT_LOG(2, "qrcode send refused, rc=" + std::to_string(result));
        m_state = stateBefore;
    }
    return result;
}

std::int32_t QRCodeSdk::getQRPic(std::uint32_t appid, std::uint32_t subAppid,
                                 const std::optional<QRParams>& params) {
    m_loop.assertOnLoop();
    // One exchange at a time: m_cmd is the object that decodes the reply, and replacing it midway
    // would meet the old reply with the wrong command.
    if (m_state != kQRCodeIdle) {
        LOGIN_CLIENT_LOG(2, "Has in Process, return error");
        return 6;
    }
    LOGIN_CLIENT_LOG(3, "getQRPic enter");
    auto cmd = std::make_unique<QRCodeCmd_0x31>(m_platform);
    prepare(*cmd, 0);
    cmd->dwAppid = appid;
    auto app = std::make_unique<QRCodeTlv_22>(m_platform);
    app->setDwAppID(appid);
    app->setDwSubAppID(subAppid);
    auto picture = std::make_unique<QRCodeTlv_27>();
    // Without parameters the picture is asked for with a default-built QRParams, so TLV 27 is sent
    // either way.
    picture->setQrParams(params.value_or(QRParams{}));
    cmd->addReqTlv(22, std::move(app));
    cmd->addReqTlv(27, std::move(picture));
    cmd->addReqTlv(29, QRCodeTlvFactory::initTlvWithTag(29, m_platform));
    cmd->addReqTlv(31, QRCodeTlvFactory::initTlvWithTag(31, m_platform));
    // The command is kept as a member because its reply arrives later and is decoded by the same
    // object.
    m_cmd = std::move(cmd);
    std::vector<std::uint8_t> pkg;
    pkg.reserve(kQrPackageCapacity);
    if (m_cmd->encode(pkg) != 0) {
        return kFailDecode;
    }
    // Set after a successful encode, so the failure return above leaves the state idle with
    // nothing to undo.
    m_state = kQRCodePicture;
    return send(kQRCodeIdle, m_tran->sendToPfloginTranECDH(appid, kQRCodeTransferRole, pkg));
}

std::int32_t QRCodeSdk::queryQRconfirm(std::uint32_t appid) {
    m_loop.assertOnLoop();
    if (m_state != kQRCodeIdle) {
        LOGIN_CLIENT_LOG(2, "Has in Process, return error");
        return 6;
    }
    LOGIN_CLIENT_LOG(3, "queryQRconfirm enter");
    // Dropped before the signature test, so even a call that fails here ends access to the TLVs of
    // an earlier query.
    m_cmd.reset();
    if (m_platform.qrSig().empty()) {
        LOGIN_CLIENT_LOG(2, "no qrSig");
        return kFailDecode;
    }
    auto cmd = std::make_unique<QRCodeCmd_0x12>(m_platform);
    prepare(*cmd, 0);
    cmd->dwAppid = appid;
    // This signature was stored by onReply from a successful 0x31 reply, which ties the query to
    // the code being shown.
    cmd->qrSig = m_platform.qrSig();
    m_cmd = std::move(cmd);
    std::vector<std::uint8_t> pkg;
    pkg.reserve(kQrPackageCapacity);
    if (m_cmd->encode(pkg) != 0) {
        return kFailDecode;
    }
    m_state = kQRCodeQuerying;
    return send(kQRCodeIdle, m_tran->sendToPfloginTranECDH(appid, kQRCodeTransferRole, pkg));
}

std::int32_t QRCodeSdk::verifyQRCode(std::string_view code, std::string_view account, std::uint32_t appid) {
    m_loop.assertOnLoop();
    if (m_state != kQRCodeIdle) {
        LOGIN_CLIENT_LOG(2, "Has in Process, return error");
        return 6;
    }
    // The scanned text is checked before any account data is looked up. A text that gives no key
    // returns 2, which sets it apart from 6 for busy and kFailDecode for a missing ticket.
    auto key = parseQRCode(code);
    if (!key) {
        return 2;
    }
    const SigQueries queries(m_platform, m_clock);
    std::vector<MemSig> sigs;
    (void)queries.userSigArray(sigs, account, appid, kTgtBitmap, 0, {}, kNoExpiryTest);
    // The code needs the TGT as the first signature found. An empty list and a different first
    // entry are both treated as not logged in.
    if (sigs.empty() || sigs.front().sigName != "TGT") {
        LOGIN_CLIENT_LOG(2, "no TGT for the account");
        return kFailDecode;
    }
    const auto uinText = queries.resolveAccount(account);
    const auto user = uinText ? m_platform.sigDictionary().find(*uinText) : m_platform.sigDictionary().end();
    if (user == m_platform.sigDictionary().end()) {
        return kFailDecode;
    }
    // Kept for confirmQRCode, so that the confirmation speaks for the same account and ticket as
    // the verification.
    m_accountTGTSig = sigs.front();
    m_ddwAccountUin = user->second.userUin();
    // A user record can hold 0 as its number; the decimal account text is then parsed in its
    // place.
    if (m_ddwAccountUin == 0) {
        m_ddwAccountUin = std::strtoull(uinText->c_str(), nullptr, 10);
    }
    // Unlike the picture and query requests, the state changes before encoding here, which is why
    // the failed encode below has to set it back to idle.
    m_state = kQRCodeVerifying;
    LOGIN_CLIENT_LOG(3, "submitQRCode enter");
    const MemSig& tgt = *m_accountTGTSig;
    auto cmd = std::make_unique<QRCodeCmd_0x13>(m_platform);
    prepare(*cmd, m_ddwAccountUin);
    // The appid comes from the ticket and not from the argument, so that it matches the signature
    // sent as clientSt.
    cmd->dwAppid = tgt.dwAppid;
    cmd->ddwUin = m_ddwAccountUin;
    cmd->qrCodeSig = std::move(*key);
    cmd->clientSt = tgt.sig.value_or(std::vector<std::uint8_t>());
    cmd->guid = m_platform.guid();
    cmd->setTlv(9, asBytes(m_platform.appMainBundleIndentify().value_or(std::string())));
    // TLV 12 is optional: when no value can be generated the request goes out without it.
    if (const auto da1 =
            m_platform.generateSecGUID_DA1(static_cast<std::uint32_t>(m_ddwAccountUin), tgt.dwAppid, 1)) {
        cmd->setTlv(12, *da1);
    }
    (void)cmd->addReqTlv(3);
    (void)cmd->addReqTlv(5);
    (void)cmd->addReqTlv(20);
    m_cmd = std::move(cmd);
    std::vector<std::uint8_t> pkg;
    pkg.reserve(kQrPackageCapacity);
    if (m_cmd->encode(pkg) != 0) {
        m_state = kQRCodeIdle;
        return kFailDecode;
    }
    return send(kQRCodeIdle, m_tran->sendToPfloginTran(std::to_string(m_ddwAccountUin), tgt.dwAppid,
                                                       kQRCodeTransferRole, pkg));
}

bool QRCodeSdk::addConfirmUploadTlv(std::int32_t tag, const std::optional<std::vector<std::uint8_t>>& bytes) {
    m_loop.assertOnLoop();
    if (tag < 1 || tag > 64 || !bytes) {
        return false;
    }
    // Values collect here until the next confirmQRCode takes them. Adding a tag again replaces its
    // bytes. A tag outside the range or missing bytes return false and change nothing.
    m_uploadTlvDataDic[static_cast<std::uint16_t>(tag)] = *bytes;
    return true;
}

std::int32_t QRCodeSdk::confirmQRCode(std::string_view code, std::int32_t tag,
                                      const std::optional<std::vector<std::uint8_t>>& bytes) {
    m_loop.assertOnLoop();
    // A confirmation needs a verification that has succeeded, because ticket and account come from
    // it.
    if (m_state != kQRCodeVerified || !m_accountTGTSig) {
        LOGIN_CLIENT_LOG(2, "Has in Process, return error");
        return 6;
    }
    LOGIN_CLIENT_LOG(3, "submitQRCode enter");
    auto key = parseQRCode(code);
    if (!key) {
        return 2;
    }
    const MemSig& tgt = *m_accountTGTSig;
    auto cmd = std::make_unique<QRCodeCmd_0x14>(m_platform);
    prepare(*cmd, m_ddwAccountUin);
    cmd->dwAppid = tgt.dwAppid;
    cmd->ddwUin = m_ddwAccountUin;
    cmd->qrCodeSig = std::move(*key);
    cmd->clientSt = tgt.sig.value_or(std::vector<std::uint8_t>());
    cmd->setTlvDic(m_uploadTlvDataDic);
    // The collected values are used up by this attempt, so they cannot slip into a confirmation
    // for another code.
    m_uploadTlvDataDic.clear();
    // Set after the collected values, so this tag wins over the same tag added earlier. A tag out
    // of range or without bytes is left out and does not stop the confirmation.
    if (tag >= 1 && tag <= 63 && bytes) {
        cmd->setTlv(static_cast<std::uint16_t>(tag), *bytes);
    }
    // The value comes from tag 26 of the verification reply. With 1 the confirmation also carries
    // the account's stored A1.
    if (m_platform.needWta1() == 1) {
        LOGIN_CLIENT_LOG(3, "TV scan");
        const std::string uinText = std::to_string(m_ddwAccountUin);
        const auto pwdSig = m_platform.pwdSigUser(static_cast<std::uint32_t>(m_ddwAccountUin));
        const auto user = m_platform.sigDictionary().find(uinText);
        const auto localKey = m_platform.tgtgtKeyFromKeyChain();
        std::optional<MemSig> record;
        // Four things must hold before the A1 can be recovered: a saved password signature, a
        // known user, the local key, and a decode that returns 0. If one is missing, TLVs 24 and
        // 25 are still sent, but with empty contents.
        if (pwdSig && !pwdSig->empty() && user != m_platform.sigDictionary().end() && localKey) {
            MemSig decoded;
            if (user->second.decodeUserPwdSigData(*pwdSig, tgt.dwAppid, *localKey, decoded, m_platform) ==
                0) {
                record = std::move(decoded);
            } else {
                LOGIN_CLIENT_LOG(2, "decode ERROR");
            }
        }
        std::vector<std::uint8_t> noPicSig;
        std::vector<std::uint8_t> wta1;
        // A record exists only if the user was found, so `user` may be dereferenced in this branch
        // and not in the other.
        if (record) {
            noPicSig = m_platform.noPicSigUser(user->second.userUin()).value_or(std::vector<std::uint8_t>());
            wta1 = record->sig.value_or(std::vector<std::uint8_t>());
            // The key must be in the platform before the request leaves, because
            // QRCodeCmd_0x14::decode takes it from there to open the block in the reply.
            m_platform.setScan_A1Key(record->sigKey.value_or(std::vector<std::uint8_t>()));
        } else {
            LOGIN_CLIENT_LOG(2, "TGTGTSig nil");
            // A key kept from an earlier confirmation must not open this reply.
            m_platform.setScan_A1Key({});
        }
        QRCodeTlv_22 app(m_platform);
        app.setDwAppID(tgt.dwAppid);
        QRCodeTlv_24 a1;
        a1.setAcWta1(std::move(wta1));
        QRCodeTlv_25 noPic;
        noPic.setAcNoPicSig(std::move(noPicSig));
        // These are handed over as table values, and putTable writes tag and length around them.
        // getQRPic passes whole TLV objects instead, which encode themselves.
        cmd->setTlv(22, app.getV());
        cmd->setTlv(24, a1.getV());
        cmd->setTlv(25, noPic.getV());
        cmd->setTlv(29, QRCodeTlv_29().getV());
    }
    m_cmd = std::move(cmd);
    std::vector<std::uint8_t> pkg;
    pkg.reserve(kQrPackageCapacity);
    if (m_cmd->encode(pkg) != 0) {
        return kFailDecode;
    }
    return send(kQRCodeVerified, m_tran->sendToPfloginTran(std::to_string(m_ddwAccountUin), tgt.dwAppid,
                                                           kQRCodeTransferRole, pkg));
}

void QRCodeSdk::tranSuccessWithData(std::span<const std::uint8_t> data) {
    m_loop.assertOnLoop();
    if (!m_cmd) {
        return;
    }
    ReadCursor cur(data);
    // Decoding already writes accepted data to the platform, so storage is done before the
    // delegate hears of it. A failure returns to idle, and after a failed confirmation the code
    // has to be verified again.
    if (m_cmd->decode(cur) != 0) {
        m_state = kQRCodeIdle;
        m_delegate->qrCodeFailed(kFailDecode, std::nullopt);
        return;
    }
    onReply();
}

void QRCodeSdk::onReply() {
    using D = QRCodeSdkDelegate;
    const std::uint16_t command = m_cmd->PkgCmd();
    const std::int32_t result = m_cmd->cResult();
    LOGIN_CLIENT_LOG(3, "qrCode rsp cmd=" + std::to_string(command) + " result " + std::to_string(result));
    // The concrete type of m_cmd picks the branch. In the branches below m_state changes before
    // the callback, so the delegate can start the next permitted request from inside it without
    // getting 6.
    if (auto* query = dynamic_cast<QRCodeCmd_0x12*>(m_cmd.get())) {
        m_state = kQRCodeIdle;
        if (result == 0) {
            if (answers(D::kAnswersAuthSucc)) {
                m_delegate->auth_succ(query->ddwUin);
            } else {
                LOGIN_CLIENT_LOG(2, "0x12 has no auth_succ");
            }
        } else if (answers(D::kAnswersAuthFailed)) {
            m_delegate->auth_failed(result, query->errMsg);
        } else {
            LOGIN_CLIENT_LOG(2, "0x12 has no auth_failed");
        }
    } else if (auto* verify = dynamic_cast<QRCodeCmd_0x13*>(m_cmd.get())) {
        if (result != 0) {
            m_state = kQRCodeIdle;
            // The server's own text is preferred. When it is absent, the result picks a wording:
            // 0x11 gives "kWordingQrTimeExpired" and an unlisted value the last one. The delegate
            // gets kFailReply and not the result itself.
            if (!verify->errMsg) {
                const char* key = result == 0x30   ? "kWordingQrNotConformed"
                                  : result == 0x11 ? "kWordingQrTimeExpired"
                                  : result == 0x10 ? "kWordingLoginFailedSoTry"
                                                   : "kWordingRefressh";
                verify->errMsg = m_platform.wording().wording(key);
            }
            m_delegate->qrCodeVerify_failed(kFailReply, verify->errMsg);
        } else {
            // Not back to idle: this state is what lets confirmQRCode through, and it turns away
            // new requests until the confirmation has ended.
            m_state = kQRCodeVerified;
            m_delegate->qrCodeVerify_succ(verify->dwStTime, verify->appName);
        }
    } else if (auto* confirm = dynamic_cast<QRCodeCmd_0x14*>(m_cmd.get())) {
        // The exchange ends here whatever the result, so another confirmation needs a new
        // verifyQRCode first.
        m_state = kQRCodeIdle;
        if (result != 0) {
            LOGIN_CLIENT_LOG(2, "0x14 return error,cResult=" + std::to_string(result));
            m_delegate->qrCodeConfirm_failed(kFailReply, confirm->errMsg);
        } else {
            LOGIN_CLIENT_LOG(3, "0x14 return ok");
            m_delegate->qrCodeConfirm_succ(confirm->dwStTime, confirm->appName);
        }
    } else if (auto* picture = dynamic_cast<QRCodeCmd_0x31*>(m_cmd.get())) {
        m_state = kQRCodeIdle;
        if (result != 0) {
            if (answers(D::kAnswersShowQrPicFailed)) {
                m_delegate->showQrPic_failed(result, picture->errMsg);
            } else {
                LOGIN_CLIENT_LOG(2, "0x31 has no showQrPic_failed");
            }
            return;
        }
        // Stored before the callback, so a delegate that calls queryQRconfirm from showQrPic_succ
        // already finds the new signature. A refused request returned above and leaves the old one
        // in place.
        m_platform.setQrSig(picture->qrSig);
        LOGIN_CLIENT_LOG(3, "return qrSig len " + std::to_string(picture->qrSig.size()));
        if (answers(D::kAnswersShowQrPicSucc)) {
            m_delegate->showQrPic_succ(picture->qrPicData, picture->dwExpireTime, picture->wQueryTime);
        } else {
            LOGIN_CLIENT_LOG(2, "0x31 has no showQrPic_succ");
        }
    }
}

void QRCodeSdk::tranFailed(std::int32_t result, const std::optional<std::string>& msg) {
    m_loop.assertOnLoop();
    // Logged before the reset, so the line shows the step that failed.
    LOGIN_CLIENT_LOG(2, "iQRCodeState = " + std::to_string(m_state) + ", failure " + std::to_string(result));
    m_state = kQRCodeIdle;
    // A refused ECDH body key is not retried: the fallback key travels in clear and would open the
    // QR signature and the account's A1 to anyone on the path.
    const std::int32_t code =
        result == kTranFailConnection || result == kTranSendNoServer ? kTranFailConnection : kFailReply;
    // A missing server is reported like a lost connection, other failures become kFailReply, and
    // the message is passed on unchanged.
    m_delegate->qrCodeFailed(code, msg);
}

}  // namespace login
