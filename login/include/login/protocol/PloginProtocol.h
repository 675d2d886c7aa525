#pragma once
// The protocol engine of one login process: the client head, the transport connection, the
// dictionary of records that requests reuse ("basic" records), the request in flight with its
// network record, and the decoding of each reply into exactly one call to the process.
//
// Owned by the library's run queue: requests are made there and the transport delivers its events
// there; nothing is locked. One request is in flight at a time.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "login/MemSig.h"
#include "login/PloginTlv.h"
#include "login/PloginTlvFactory.h"
#include "login/PloginWording.h"
#include "login/RandomSource.h"
#include "login/net/SocketNetworkAdapter.h"
#include "login/protocol/PloginPkgHead.h"
#include "login/protocol/PloginRecords.h"
#include "login/protocol/PloginReply.h"
#include "login/protocol/PloginSelfCallBackProcotol.h"
#include "login/protocol/PloginTips.h"
#include "platform/Clock.h"
#include "platform/Loop.h"
#include "platform/NotificationCenter.h"

namespace login {

class PfloginPlatformInfo;

// Where the days whose logs the server asks for go (the library log's upload).
class PloginLogDaySink {
public:
    virtual ~PloginLogDaySink() = default;
    // day: local calendar day as "%d%02d%02d".
    virtual void uploadLogWithDay(const std::string& day) = 0;
    // The appid the uploaded logs are filed under: the destination appid of the login.
    virtual void setAppid(std::uint32_t appid) = 0;
};

// What an engine reaches the world with. All must outlive the engine.
struct PloginProtocolServices {
    platform::Loop& runQueue;
    LoginNetwork network;
    PfloginPlatformInfo& platform;
    const PloginWording& wording;
    RandomSource& random;
    // Calendar time of the A1 block, the time difference and the log days.
    const platform::WallClock& wallClock;
    // Either may be none: the effect is then skipped.
    PloginLogDaySink* logSink;
    platform::NotificationCenter* notifications;
};

// Request results.
inline constexpr int kRequestSent = 0;
inline constexpr int kRequestMissingRecord = 4;
inline constexpr int kRequestNoConnection = 5;

// Results handed to the process.
inline constexpr int kResultNetwork = 1;
inline constexpr int kResultNoConnection = 5;
inline constexpr int kResultBadPackage = 6;
inline constexpr int kResultAccount = 16;
inline constexpr int kResultSms = 18;
inline constexpr int kResultOther = 19;
inline constexpr int kResultEcdhRefused = 256;

// The request in flight (nowFunction).
inline constexpr int kFunctionNone = 0;
inline constexpr int kFunctionPasswordLogin = 1;
inline constexpr int kFunctionCheckPic = 2;
inline constexpr int kFunctionRefreshPic = 3;
inline constexpr int kFunctionNameToUin = 4;
inline constexpr int kFunctionExchange = 5;
inline constexpr int kFunctionCheckChallenge = 7;
inline constexpr int kFunctionCheckSmsCode = 8;
inline constexpr int kFunctionRefreshSmsCode = 9;
inline constexpr int kFunctionExchangeByD2 = 10;
inline constexpr int kFunctionQuickLogin = 11;
inline constexpr int kFunctionSmsVerifyCheckAccount = 12;
inline constexpr int kFunctionSmsVerifyCheckCode = 13;
inline constexpr int kFunctionSmsVerifyRefreshCode = 14;
inline constexpr int kFunctionNegotiateSecGuid = 15;

class PloginProtocol final : public SocketNetworkAdapterProtocol {
public:
    using BasicDict = std::map<std::string, std::unique_ptr<PloginTlv>>;
    using SigDict = std::map<std::string, BasicDict>;

    // initWithClientVer: the head (command version 7) and the set-up records.
    PloginProtocol(PloginProtocolServices services, std::uint16_t clientVer, std::uint32_t pubNo,
                   std::uint32_t clientType, PloginSelfCallBackProcotol* delegate);
    ~PloginProtocol() override;
    PloginProtocol(const PloginProtocol&) = delete;
    PloginProtocol& operator=(const PloginProtocol&) = delete;

    bool resetProtocol();
    // With a host: the only server from now on (host type 20); without: back to the server sets.
    bool setServerIp(const std::optional<std::string>& host, std::uint16_t port);
    void setSrcAppid(std::uint32_t srcAppid, std::uint32_t srcSubAppid, std::uint32_t dstAppid,
                     std::uint32_t dstSubAppid);
    // The queue on which the transport delivers; the engine's own loop from then on.
    void setProtocolDispatchQueue(platform::Loop& queue);
    // The request head's uin, also copied into record 0x18.
    void setPkgHeadUin(std::uint32_t uin);
    [[nodiscard]] std::uint32_t pkgHeadUin() const { return m_pkgHead.pkgUin(); }
    // The uin in the head of the last reply: the account the server answered for.
    [[nodiscard]] std::uint32_t replyPkgHeadUin() const { return m_pkgHead.server().dwUin; }
    // Fills record 0x116 with at most min(count, appids.size(), 10) ids; nothing without ids, with a
    // count or bitmap of 0, or without the record.
    void setOtherAppidList(std::span<const std::uint32_t> appids, std::uint32_t count, std::uint32_t bitmap);
    [[nodiscard]] std::uint8_t cRetryFlag() const { return m_cRetryFlag; }
    void setCRetryFlag(std::uint8_t flag) { m_cRetryFlag = flag; }

    // 0 connected or connecting, 1 the transport refused, 5 no server address.
    int connectToRemortServer();
    void disconnect();

    [[nodiscard]] bool genTGTGTbyPasswd(std::span<const std::uint8_t> passwordMd5, std::uint64_t uin,
                                        int loginFlag, MemSig* tgtgt, std::uint32_t sigSource,
                                        std::uint64_t mainUin);
    bool addEcdhBackSig();
    [[nodiscard]] bool genEncryptBody_0x144(const MemSig& sig, std::uint16_t subCmd);
    // Appends one request frame for the plain body; a new frame key every time. 0, or -1 when the
    // body does not fit the cipher area or the random source fails.
    int geneECDHReqPkg(std::span<const std::uint8_t> plainBody, std::vector<std::uint8_t>& out);

    int loginWithPasswd(const MemSig& tgtgt, const std::optional<std::vector<std::uint8_t>>& noPicSig,
                        std::uint8_t loginFlag);
    int checkPic();
    int refreshPic();
    int checkSmsCode();
    int refreshSmsCode();

    // calUsedMs: what computing the challenge answer (record 0x123) took.
    int checkChallenge(std::uint32_t calUsedMs);
    // sig: the remembered password signature and its key, which also deciphers the answer.
    int quickLogin(const MemSig& sig, const std::optional<std::vector<std::uint8_t>>& noPicSig);
    int checkSmsVerifyLoginAccount();
    int checkSmsVerifyLoginCode();
    int refreshSmsVerifyLoginCode();
    int negotiateSecGUID();

    // The uin of the account name in record 0x112.
    int nameToUin();
    // With a held TGT.
    int exchangeSig(const MemSig& sig);
    // With the signature of the remembered password signature and the no-picture signature.
    int exchangeSig(const MemSig& sig, const std::optional<std::vector<std::uint8_t>>& noPicSig);
    // With a held TGT and D2; the answer is read under the digest of the D2's key.
    int exchangeSig(const MemSig& tgt, const MemSig& d2);

    // Reply effects: server addresses to the server list, the device-lock phone record.
    void updateIPList();
    [[nodiscard]] bool onDevLockSmsCheck(PloginMbPhoneInfo& phone) const;

    // Records kept across requests. Storing under a tag replaces the record there.
    [[nodiscard]] PloginTlv* basicTlvByTag(std::uint16_t tag) const;
    void addBasicTlv(std::unique_ptr<PloginTlv> record);
    [[nodiscard]] const BasicDict* sigTlvDictByTag(std::uint16_t tag) const;
    [[nodiscard]] const SigDict& reslutSigTlvList() const { return m_reslutSigTlvList; }
    [[nodiscard]] const BasicDict& basicInfoTlvList() const { return m_basicInfoTlvList; }

    [[nodiscard]] std::uint8_t cReplyCode() const { return m_cReplyCode; }
    [[nodiscard]] int replyCodeActionType() const { return m_replyCodeActionType; }
    [[nodiscard]] const PloginNetworkInfo& stInfo() const { return m_stInfo; }
    [[nodiscard]] std::uint16_t retryTimes() const { return m_retryTimes; }
    [[nodiscard]] int nowFunction() const { return m_nowFunction; }
    [[nodiscard]] double timeOut() const { return m_timeOut; }
    [[nodiscard]] const std::array<std::uint8_t, 16>& sKey() const { return m_sKey; }
    [[nodiscard]] const std::vector<std::uint8_t>& a1Key() const { return m_A1_Key; }
    [[nodiscard]] const PloginPkgHead& pkgHead() const { return m_pkgHead; }
    [[nodiscard]] const std::optional<std::string>& nowHost() const { return m_nowHost; }
    [[nodiscard]] std::uint16_t nowPort() const { return m_nowPort; }
    [[nodiscard]] std::uint32_t dwDstSigAppid() const { return m_dwDstSigAppid; }
    [[nodiscard]] const PloginTlvFactory& factory() const { return m_factory; }

    // Transport events.
    void onSocketDidReadData(SocketNetworkAdapter& sock, std::vector<std::uint8_t> data,
                             std::int64_t tag) override;
    void onSocketDidDisconnectWithError(SocketNetworkAdapter& sock, const TransportError& error) override;
    void onSocketDidDisconnect(SocketNetworkAdapter& sock) override;
    void onSocketDidConnectToHost(SocketNetworkAdapter& sock, const std::string& host,
                                  std::uint16_t port) override;

private:
    // The body of one request: sub-command, record count patched at the end, records.
    struct RequestBody {
        std::vector<std::uint8_t> bytes;
        std::uint16_t count = 0;
        bool failed = false;
    };

    void buildSetupRecords();
    [[nodiscard]] RemortServerList& servers() const;
    // Steps shared by every request up to the body's start: 0, or 5 without a connection.
    int beginRequest(int function, std::uint16_t subCmd, RequestBody& body);
    // Appends a record; a required one that is missing or does not encode fails the body.
    void append(RequestBody& body, const PloginTlv* record, bool required);
    void appendBasic(RequestBody& body, std::uint16_t tag, bool required);
    // Patches the count, writes the frame and asks for the reply head. 0, or 4 for a failed body.
    int sendRequest(RequestBody& body);
    // Makes a record with the factory, files it and appends it; none made fails the body.
    void appendMade(RequestBody& body, std::unique_ptr<PloginTlv> record);
    // Record 0x108 of the account (its ksid), filed and appended when the account has one.
    void appendKsid(RequestBody& body, const std::string& account);
    // Records 0x172 (ECDH-back only) and 0x144 under the key, both required.
    void appendBackAndDevice(RequestBody& body, const MemSig& keySig, std::uint16_t subCmd);
    void appendNetwork(RequestBody& body);
    // The device's MAC and vendor records, each only when the device has the value.
    void appendDeviceIds(RequestBody& body);
    // The first 16 bytes of the key over the A1 key; a shorter key overwrites only its length.
    void setA1Key(std::span<const std::uint8_t> key);
    int simpleRequest(int function, std::uint16_t subCmd,
                      const std::vector<std::pair<std::uint16_t, bool>>& records,
                      std::uint16_t answerTag = 0);

    void onReplyHead(const std::vector<std::uint8_t>& data);
    void onReplyBody(const std::vector<std::uint8_t>& data);
    void commitReply(DecodedReply& reply);
    void fileRecord(std::unique_ptr<PloginTlv> record);
    void dispatchReply();
    void uploadLogDays(std::int8_t net, std::uint32_t bitmap);
    void recvPkgError();
    void networkInfoReport(std::int16_t result, const std::optional<std::string>& errorText);
    void clearRetryState();
    [[nodiscard]] PloginErrInfo errorRecord(std::uint16_t code, const char* messageKey) const;
    [[nodiscard]] std::string wording(const char* key) const { return m_wording.wording(key); }

    platform::Loop* m_loop;
    LoginNetwork m_network;
    PfloginPlatformInfo& m_platform;
    const PloginWording& m_wording;
    RandomSource& m_random;
    const platform::WallClock& m_wallClock;
    PloginLogDaySink* m_logSink;
    platform::NotificationCenter* m_notifications;
    PloginTlvFactory m_factory;
    PloginSelfCallBackProcotol* m_protocolDelegate;

    PloginPkgHead m_pkgHead;
    std::uint8_t m_cReplyCode = 0;
    int m_replyCodeActionType = 0;
    BasicDict m_basicInfoTlvList;
    SigDict m_reslutSigTlvList;
    // Tags filed from the reply being handled: records of an earlier reply act only where a later
    // request echoes them.
    std::set<std::uint16_t> m_replyTags;
    std::uint32_t m_dwSrcSigAppid = 0;
    std::uint32_t m_dwSrcSigSubAppid = 0;
    std::uint32_t m_dwDstSigAppid = 0;
    std::uint32_t m_dwDstSigSubAppid = 0;
    std::unique_ptr<SocketNetworkAdapter> m_socketAdapter;
    double m_timeOut = 10;
    std::array<std::uint8_t, 16> m_sKey{};
    std::vector<std::uint8_t> m_A1_Key;

    std::optional<MemSig> m_retryPara;
    std::optional<std::vector<std::uint8_t>> m_retryPara2;
    // The D2 of an exchange by D2, kept beside its TGT.
    std::optional<MemSig> m_retryParaD2;
    std::uint16_t m_retryTimes = 0;
    std::uint8_t m_cRetryFlag = 0;
    int m_nowFunction = kFunctionNone;
    std::optional<std::string> m_nowHost;
    std::uint16_t m_nowPort = 0;
    platform::Millis m_startTime{0};
    PloginNetworkInfo m_stInfo;
};

}  // namespace login
