#pragma once
// The transfer service's side of the fake login server: what one transfer request carried, and
// per transfer role a handler that answers it. The transfer listener deciphers a request frame
// into a TransferRequest, asks the handler of its role, and turns the answer into a reply frame
// (or into none). Handlers are plain functions, so each feature's fake plugs in the same way:
// role 95 (registration) is here; the QR-code (114) and device-lock (505) fakes add theirs.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "peers/LoginTransferPeer.h"

namespace peers {

struct TransferRequest {
    using Bytes = std::vector<std::uint8_t>;
    std::uint32_t uin = 0;
    std::uint32_t appid = 0;
    std::uint32_t role = 0;
    // 1 under the ECDH body key, 3 with the frame key alone, 0 in the plain form.
    std::uint8_t keyMode = 0;
    // The 0x172 value of the extension, when there was one.
    std::optional<Bytes> ecdhBackSig;
    // The caller's data (after the server time).
    Bytes payload;
};

struct TransferAnswer {
    using Bytes = std::vector<std::uint8_t>;
    enum class Kind {
        Data,         // reply code 0 with data
        EcdhRefused,  // reply code 180 carrying a 0x172 signature
        Code,         // another reply code, no data
        Silence,      // no reply at all
        Garbled,      // a frame that does not decipher
    };
    Kind kind = Kind::Data;
    Bytes data;
    std::uint8_t code = 0;
    Bytes ecdhBackSig = {0xEC, 0xDB, 0xAC, 0x51};

    static TransferAnswer of(Kind kind) {
        TransferAnswer a;
        a.kind = kind;
        return a;
    }
    static TransferAnswer ofData(Bytes bytes) {
        TransferAnswer a;
        a.data = std::move(bytes);
        return a;
    }
    static TransferAnswer refused() { return of(Kind::EcdhRefused); }
    static TransferAnswer ofCode(std::uint8_t code) {
        TransferAnswer a = of(Kind::Code);
        a.code = code;
        return a;
    }
    static TransferAnswer silence() { return of(Kind::Silence); }
    static TransferAnswer garbled() { return of(Kind::Garbled); }
};

using TransferRoleHandler = std::function<TransferAnswer(const TransferRequest&)>;

// Handlers by role; a role without one is answered with code 16. Usable from any thread.
class TransferRoleTable {
public:
    void setHandler(std::uint32_t role, TransferRoleHandler handler);
    [[nodiscard]] TransferAnswer answer(const TransferRequest& request) const;

private:
    mutable std::mutex m_mutex;  // guards m_handlers
    std::map<std::uint32_t, TransferRoleHandler> m_handlers;
};

// A role handler of the transfer service made of one of these: the request's caller data goes in as
// the payload; data comes back in the clear without an ST signature and under the ST key with one.
[[nodiscard]] LoginTransferPeer::RoleHandler asTransferRole(TransferRoleHandler handler);

// Role 95: a registration server. It reads requests with its own reading of the packet tables,
// answers by the script, and records what it read.
class RegisterRolePeer {
public:
    using Bytes = std::vector<std::uint8_t>;

    struct Script {
        // Reply codes: account check (0-3), phone number (0-3), uplink check (forced, else 0 when
        // the uplink text has arrived and 4 when not), SMS code (0, or 118 when it does not match).
        std::uint8_t checkCode = 0;
        std::uint8_t phoneCode = 0;
        std::optional<std::uint8_t> upSmsCode;
        std::uint8_t resendCode = 0;
        // The code sent down by SMS, and the text the test declares arrived by uplink SMS.
        std::string smsCode = "246810";
        std::optional<std::string> arrivedUplink;
        std::string upSmsNo = "1069000095";
        std::string jumpUrl = "https://reg.example/jump";
        Bytes token = {0x7A, 0x01, 0x02, 0x03};
        std::uint64_t newUin = 2'000'000'123;
        Bytes freeSig = {0xF5, 0x16, 0x17};
        Bytes validSig = {0x7D, 0x7E};
        std::string emailUrl = "https://mail.example/activate";
        std::uint64_t smsVerifyMUin = 0x0102030405060708;
        // Per request, in order: answers that replace the normal one.
        std::vector<std::optional<TransferAnswer>> overrides;
    };

    // One request as read.
    struct Seen {
        std::uint16_t cmd = 0;
        std::uint16_t ver = 0;
        std::uint8_t keyMode = 0;
        bool ecdhBack = false;
        std::string queryStr;                // 0x7
        std::uint8_t queryType = 0;          // 0x7
        std::string phoneNo;                 // 0x1, 0xa, 0x3 first form
        std::string appName;                 // 0x1, 0xa
        std::map<std::uint8_t, Bytes> tlvs;  // 0xa, 0x6 plain block
        Bytes token;                         // the clear token
        std::optional<std::string> keyText;  // 0x3, 0x5, 0x6: the text whose MD5 deciphered
        bool builtInKey = false;             // 0x6 under the no-token key
        std::string password;                // 0x6
        std::string problem;                 // what did not read
    };

    explicit RegisterRolePeer(Script script);

    [[nodiscard]] TransferAnswer handle(const TransferRequest& request);
    [[nodiscard]] TransferRoleHandler handler();

    [[nodiscard]] std::vector<Seen> seen() const;
    void setArrivedUplink(std::optional<std::string> text);

private:
    [[nodiscard]] Bytes answerFor(std::uint16_t cmd, std::uint16_t ver, const Bytes& body, Seen& seen);

    mutable std::mutex m_mutex;  // guards m_script and m_seen
    Script m_script;
    std::vector<Seen> m_seen;
};

// Role 505: a device-lock security server. It checks each packet (start and end bytes, length,
// rising sequence numbers, version 1, the account's TGT and the device GUID in record 0x2)
// with its own reading of the packet tables and answers by message type: 5 status, 7 SMS sent,
// 8 lock on (for the code it sent or the key it gave; 1209 otherwise), 12 lock off.
class DevLockRolePeer {
public:
    using Bytes = std::vector<std::uint8_t>;

    struct Script {
        Bytes tgt;
        Bytes guid;
        std::string smsCode = "135790";
        Bytes sppKey = {0x5B, 0x5C};
        Bytes querySig = {0x51, 0x52};
        std::string phone = "138****0000";
        std::string guideText = "lock guide";
        // Result of every reply, with its texts; 0 is success.
        std::uint32_t result = 0;
        std::string title = "title";
        std::string message = "message";
        std::string link = "https://help.example/lock";
        // The appid of the replies' heads; none: the request's.
        std::optional<std::uint32_t> replyAppid;
        bool omitPhone = false;  // 0x4
        bool omitKey = false;    // 0xb
        bool omitGuide = false;  // 0xe
        bool silent = false;
    };

    struct Seen {
        std::uint16_t type = 0;
        std::uint32_t seq = 0;
        std::uint32_t appid = 0;
        std::map<std::uint16_t, Bytes> tlvs;
        std::string problem;
    };

    explicit DevLockRolePeer(Script script);
    [[nodiscard]] TransferAnswer handle(const TransferRequest& request);
    [[nodiscard]] TransferRoleHandler handler();
    [[nodiscard]] std::vector<Seen> seen() const;

private:
    mutable std::mutex m_mutex;  // guards m_script, m_seen and m_lastSeq
    Script m_script;
    std::vector<Seen> m_seen;
    std::optional<std::uint32_t> m_lastSeq;
};

}  // namespace peers
