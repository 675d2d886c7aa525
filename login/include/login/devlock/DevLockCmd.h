#pragma once
// The device-lock packet: 0x02, a 110-byte head, a u16-counted TLV list, 0x03. The command object
// builds the four requests and reads replies into its TLV table, from which later requests take
// what the server handed out (the query signature 0x8, the SPP key 0xb) and the interface reads
// its results. The table is keyed by the tag text ("0x5", "0xb"); TLV 0x5 stays through resets.
//
// Owner: the device-lock interface that made it, on that interface's loop. Only the sequence
// counter is process-wide (atomic: interfaces may live on different loops).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "login/PloginBytes.h"
#include "login/PloginTlv.h"
#include "login/protocol/PloginRecords.h"

namespace login {

class PfloginPlatformData;

inline constexpr std::size_t kDevLockHeadSize = 110;
// Start byte, head, end byte.
inline constexpr std::size_t kDevLockPacketOverhead = 112;

class DevLockCmd {
public:
    using Bytes = std::vector<std::uint8_t>;

    DevLockCmd(PfloginPlatformData& platform, std::uint32_t appid, std::uint32_t subAppid,
               std::uint32_t smsAppid);

    // Back to the state of creation, but appid, language, version and message types stay.
    void resetProtocol();

    // A name account as its uin text from the name table (itself when the table has none).
    [[nodiscard]] std::string getUinAccount(std::string_view account) const;

    // Request encoders: 0 with the packet appended; -2 when the table lacks what the request needs;
    // -1 when a length does not fit its u16 field. Nothing is appended on a failure, but the
    // sequence counter has moved.
    [[nodiscard]] int encodeQueryDevLockStatus(std::string_view account, Bytes& pkg);
    [[nodiscard]] int closeDevLockSec(std::string_view account, Bytes& pkg);
    [[nodiscard]] int encodeAskDevLockSms(std::string_view account, Bytes& pkg);
    [[nodiscard]] int encodeCheckDevLockSms(std::string_view account, Bytes& pkg,
                                            const std::optional<std::string>& code,
                                            const std::optional<Bytes>& sppKey);

    // TLV 0x2 (client application information) onto a body. 0, or -1 when it does not fit.
    [[nodiscard]] int addClientAppInfoTlv(std::string_view account, Bytes& body) const;
    // The 110 head bytes; the sequence number is taken from the counter, which then moves on.
    int encodeDevLockHead(Bytes& pkg, std::uint16_t packetLength);

    // From the start byte: 0; -1 short; -2 not a start byte; -3 length differs or reserved block short.
    [[nodiscard]] int decodeDevLockHead(ReadCursor& cur);
    // True when the whole counted list was read; records read before a failure stay in the table.
    [[nodiscard]] bool decodeDevLockTlvList(ReadCursor& cur);
    bool addBasicTlv(std::unique_ptr<PloginTlv> tlv);

    [[nodiscard]] const std::map<std::string, std::unique_ptr<PloginTlv>, std::less<>>& devLockTlvList()
        const {
        return m_devLockTlvList;
    }
    [[nodiscard]] const PloginTlv* tlv(std::string_view key) const;

    [[nodiscard]] std::optional<Bytes> getQuerySig() const;
    [[nodiscard]] bool getSmsInfo(std::uint16_t* availMsgCnt, std::uint16_t* timeLimit) const;
    [[nodiscard]] std::optional<Bytes> getSppKey() const;
    [[nodiscard]] bool getServerResult(std::uint32_t* result, PloginErrInfo* error) const;

    // The process-wide sequence counter.
    [[nodiscard]] static std::uint32_t devLockSeq();

    std::uint32_t dwUin = 0;
    std::uint16_t wSysType = 0;
    std::uint16_t wMsgType = 0;
    std::uint32_t dwAppId = 0;
    std::uint32_t dwSubAppId = 0;
    std::uint32_t dwPkgSeq = 0;
    std::uint16_t wLocalID = 0;
    std::uint16_t wDevLockVer = 1;
    std::int8_t cEncrypt = 0;
    std::int8_t cReTry = 0;
    std::uint16_t wMsgType_QueryStatus = 5;
    std::uint16_t wMsgType_GetSms = 7;
    std::uint16_t wMsgType_CheckSms = 8;
    std::uint16_t wMsgType_CloseStatus = 12;

private:
    // Counter step, type, then the body's records; the packet is framed only when all fit.
    [[nodiscard]] int finishPacket(const Bytes& body, Bytes& pkg);

    PfloginPlatformData& m_platform;
    std::uint32_t m_dwSmsAppId = 0;
    std::map<std::string, std::unique_ptr<PloginTlv>, std::less<>> m_devLockTlvList;
};

}  // namespace login
