#pragma once
// Role 114: a QR-code login server. It reads the four requests with its own reading of the packet
// tables, keeps one login code (key, QR signature, pending or confirmed), and records what it read.
//   0x31: a new code; the reply carries the QR signature, lifetime and interval (28) and a PNG of
//         the login URL (23), rendered with the version, level, module size and margin of record 27.
//   0x12: a nonzero result while the code is pending; once confirmed, the account's uin, a time,
//         a no-picture signature (25) and an A1 with its key (24, 30) made as the login server
//         makes them from the account's password.
//   0x13: checks the TGT and the key; answers the application name and records 26 (need-A1), 13
//         (random seed), 3, 5 and 20.
//   0x14: checks the TGT and the key and, for the need-A1 path, the confirmer's A1 (24) with
//         entries 22, 25 and 29; answers a block of a new A1 for the confirmer enciphered under the
//         key inside that A1.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "peers/TransferRoles.h"

namespace peers {

class QRCodeRolePeer {
public:
    using Bytes = std::vector<std::uint8_t>;

    struct Script {
        std::string loginHost = "qrlogin.plogin.invalid";
        // The account that confirms, its password (the A1 is made from it) and its TGT.
        std::uint64_t uin = 10001;
        std::string password = "secret";
        Bytes tgt;
        std::string appName = "Room TV";
        Bytes seed = {0x5E, 0xED, 0x01, 0x02};
        std::uint8_t needWta1 = 1;
        Bytes noPicSig = {0x4E, 0x50};
        // The query's result while the code is not confirmed.
        std::uint8_t pendingResult = 0x30;
    };

    struct Seen {
        std::uint16_t cmd = 0;
        std::uint8_t keyMode = 0;
        std::map<std::uint16_t, Bytes> tlvs;  // records (0x31) or table entries (0x13, 0x14)
        std::string problem;                  // what did not read or check
    };

    explicit QRCodeRolePeer(Script script);

    [[nodiscard]] TransferAnswer handle(const TransferRequest& request);
    [[nodiscard]] TransferRoleHandler handler();
    [[nodiscard]] std::vector<Seen> seen() const;
    // The URL the last picture shows ("" before any).
    [[nodiscard]] std::string loginUrl() const;
    [[nodiscard]] bool confirmed() const;

private:
    Bytes answer(std::uint16_t cmd, std::uint64_t uin, const Bytes& body, Seen& seen);

    Script m_script;
    mutable std::mutex m_mutex;  // guards everything below
    std::vector<Seen> m_seen;
    Bytes m_key;
    Bytes m_qrSig;
    std::string m_url;
    bool m_confirmed = false;
    unsigned m_codes = 0;
};

}  // namespace peers
