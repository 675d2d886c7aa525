#pragma once
// Packets of the QR-code login: a start byte, a 28-byte DB head, a 14-byte client head, the
// command's body and an end byte, every integer big-endian. `QRCodeCmd` owns the frame and the
// heads; the four commands add their bodies. A command object is made for one request and holds
// its reply's fields once decoded.
//
// The query (0x12) and confirmation (0x14) replies store what they bring in the platform
// information (signature store, remembered password signature, last account); the verification
// reply (0x13) stores the need-A1 flag and the account's random seed. Nothing is stored from a
// reply that does not decode whole.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "login/PloginBytes.h"
#include "login/PloginTlv.h"
#include "login/qrcode/QRCodeTlv.h"

namespace login {

class PfloginPlatformData;

inline constexpr std::size_t kQRCodeFrameLength = 44;
inline constexpr std::uint16_t kQRCodeHeadVersion = 50;
inline constexpr std::uint8_t kQRCodeDbId = 3;
inline constexpr std::uint8_t kQRCodeLoginSigType = 8;
// Tags a query or a verification may ask for.
inline constexpr std::size_t kQRCodeMaxReqTags = 64;

struct QRCodeDBPkgHead {
    std::uint16_t wPkgLen = 0;
    std::uint16_t wCommand = 0;
    std::uint16_t wServerId = 0;
    std::uint32_t dwClientIP = 0;
    std::uint16_t wClientPort = 0;
    std::uint32_t dwConnIP = 0;
    std::uint16_t wConnPort = 0;
    std::uint32_t dwInterfaceIP = 0;
    std::uint16_t wInterfacePort = 0;
    std::uint8_t cProcessSeq = 0;
    std::uint8_t cDbID = 0;
    std::uint16_t wPad = 0;
};

struct QRCodeCldPkgHead {
    std::uint16_t wVersion = kQRCodeHeadVersion;
    std::uint32_t dwSeq = 0;
    std::uint64_t ddwUin = 0;
};

class QRCodeCmd {
public:
    QRCodeCmd(PfloginPlatformData& platform, std::uint16_t cmd);
    virtual ~QRCodeCmd() = default;
    QRCodeCmd(const QRCodeCmd&) = delete;
    QRCodeCmd& operator=(const QRCodeCmd&) = delete;

    // The whole request appended; -1 (nothing appended) when a counted part or the packet does not
    // fit its 16-bit length. The base has no body and appends nothing.
    [[nodiscard]] virtual int encode(std::vector<std::uint8_t>& out);
    // A whole reply: 0, or -1 when it is short, malformed, or for another command.
    [[nodiscard]] virtual int decode(ReadCursor& cur);

    void encodeQRCodeDBPkgHead(std::vector<std::uint8_t>& out) const;
    void encodeQRCodeCldPkgHead(std::vector<std::uint8_t>& out) const;
    [[nodiscard]] int decodeQRCodeDBPkgHead(ReadCursor& cur);
    [[nodiscard]] int decodeQRCodeCldPkgHead(ReadCursor& cur);

    void SetPkgLen(std::uint16_t v) { m_db.wPkgLen = v; }
    [[nodiscard]] std::uint16_t PkgLen() const { return m_db.wPkgLen; }
    void SetPkgCmd(std::uint16_t v) { m_db.wCommand = v; }
    [[nodiscard]] std::uint16_t PkgCmd() const { return m_db.wCommand; }
    void SetPkgClientIP(std::uint32_t v) { m_db.dwClientIP = v; }
    [[nodiscard]] std::uint32_t PkgClientIP() const { return m_db.dwClientIP; }
    void SetPkgDbID(std::uint8_t v) { m_db.cDbID = v; }
    [[nodiscard]] std::uint8_t PkgDbID() const { return m_db.cDbID; }
    void SetPkgUin(std::uint64_t v) { m_cld.ddwUin = v; }
    [[nodiscard]] std::uint64_t PkgUin() const { return m_cld.ddwUin; }

    [[nodiscard]] std::uint8_t cStx() const { return m_cStx; }
    void setCStx(std::uint8_t v) { m_cStx = v; }
    [[nodiscard]] std::uint8_t cEtx() const { return m_cEtx; }
    void setCEtx(std::uint8_t v) { m_cEtx = v; }
    [[nodiscard]] std::uint16_t wCmd() const { return m_wCmd; }
    void setWCmd(std::uint16_t v) { m_wCmd = v; }
    [[nodiscard]] std::uint8_t cResult() const { return m_cResult; }
    void setCResult(std::uint8_t v) { m_cResult = v; }

    [[nodiscard]] const QRCodeDBPkgHead& stDBPkgHead() const { return m_db; }
    [[nodiscard]] const QRCodeCldPkgHead& stCldPkgHead() const { return m_cld; }

protected:
    // Start byte, heads, body and end byte, with the length set; -1 when it exceeds 16 bits.
    [[nodiscard]] int frame(std::span<const std::uint8_t> body, std::vector<std::uint8_t>& out);
    // The checks every reply starts with, up to and including the reserved text.
    [[nodiscard]] int decodeReplyHead(ReadCursor& cur);
    // The reply head, then the uin (which must be the one asked about) and the result, recorded.
    [[nodiscard]] int decodeUinResult(ReadCursor& cur, std::uint64_t askedUin, std::uint8_t& result);
    // The end byte; any value.
    [[nodiscard]] static int decodeEnd(ReadCursor& cur);

    PfloginPlatformData& m_platform;

private:
    std::uint8_t m_cStx = 0x02;
    std::uint8_t m_cEtx = 0x03;
    std::uint16_t m_wCmd;
    std::uint8_t m_cResult = 0;
    QRCodeDBPkgHead m_db;
    QRCodeCldPkgHead m_cld;
};

// What a query or confirmation reply hands over for the account: its A1 and key, and the
// no-picture signature.
struct QRCodeA1Records {
    std::optional<std::vector<std::uint8_t>> wta1;
    std::optional<std::vector<std::uint8_t>> wta1Key;
    std::optional<std::vector<std::uint8_t>> noPicSig;
};

// Picture request.
class QRCodeCmd_0x31 final : public QRCodeCmd {
public:
    explicit QRCodeCmd_0x31(PfloginPlatformData& platform) : QRCodeCmd(platform, 0x31) {}

    [[nodiscard]] int encode(std::vector<std::uint8_t>& out) override;
    [[nodiscard]] int decode(ReadCursor& cur) override;

    // Replaces a record under the same tag; an absent record is ignored.
    void addReqTlv(std::uint16_t tag, std::unique_ptr<PloginTlv> tlv);
    [[nodiscard]] const std::map<std::string, std::unique_ptr<PloginTlv>>& reqTlvList() const {
        return m_reqTlvList;
    }

    std::optional<std::string> reserved;
    std::uint32_t dwAppid = 0;
    std::uint64_t ddwUin = 0;
    std::uint8_t cLoginSigType = kQRCodeLoginSigType;
    std::optional<std::vector<std::uint8_t>> loginSig;
    std::uint16_t wTlvNum = 0;

    std::optional<std::string> errMsg;
    std::vector<std::uint8_t> qrSig;
    std::vector<std::uint8_t> qrPicData;
    std::uint32_t dwExpireTime = 0;
    std::uint16_t wQueryTime = 0;

private:
    std::map<std::string, std::unique_ptr<PloginTlv>> m_reqTlvList;
};

// Query of a shown code.
class QRCodeCmd_0x12 final : public QRCodeCmd {
public:
    explicit QRCodeCmd_0x12(PfloginPlatformData& platform) : QRCodeCmd(platform, 0x12) {}

    [[nodiscard]] int encode(std::vector<std::uint8_t>& out) override;
    [[nodiscard]] int decode(ReadCursor& cur) override;

    // False when the list is full.
    bool addReqTlv(std::uint16_t tag);
    void addRspTlv(std::uint16_t tag, std::span<const std::uint8_t> bytes);
    // Raw values of the reply's other records, under the tag in decimal.
    [[nodiscard]] const std::map<std::string, std::vector<std::uint8_t>>& rspTlvList() const {
        return m_rspTlvList;
    }
    [[nodiscard]] const QRCodeA1Records& a1Records() const { return m_a1; }

    std::optional<std::string> reserved;
    std::uint32_t dwAppid = 0;
    std::vector<std::uint8_t> qrSig;
    std::uint64_t ddwUin = 0;
    std::uint8_t cLoginSigType = kQRCodeLoginSigType;
    std::optional<std::vector<std::uint8_t>> loginSig;
    std::uint16_t wTlvFieldNum = 0;
    std::uint16_t wTlvNum = 0;
    std::uint32_t dwSigTime = 0;
    std::optional<std::string> errMsg;

private:
    std::array<std::uint16_t, kQRCodeMaxReqTags> m_awTlvFieled{};
    std::map<std::string, std::vector<std::uint8_t>> m_rspTlvList;
    QRCodeA1Records m_a1;
};

// Verification of a scanned code.
class QRCodeCmd_0x13 final : public QRCodeCmd {
public:
    explicit QRCodeCmd_0x13(PfloginPlatformData& platform) : QRCodeCmd(platform, 0x13) {}

    [[nodiscard]] int encode(std::vector<std::uint8_t>& out) override;
    [[nodiscard]] int decode(ReadCursor& cur) override;

    // False when the list is full.
    bool addReqTlv(std::uint16_t tag);
    // Replaces an earlier value of the tag.
    void setTlv(std::uint16_t tag, std::span<const std::uint8_t> bytes);
    [[nodiscard]] const std::map<std::uint16_t, std::vector<std::uint8_t>>& reqTlvDataDic() const {
        return m_reqTlvDataDic;
    }
    [[nodiscard]] const std::map<std::uint16_t, std::vector<std::uint8_t>>& rspTlvDataDic() const {
        return m_rspTlvDataDic;
    }

    std::optional<std::string> reserved;
    std::uint32_t dwAppid = 0;
    std::vector<std::uint8_t> qrCodeSig;
    std::vector<std::uint8_t> clientSt;
    std::vector<std::uint8_t> guid;
    std::uint8_t cPlatForm = 2;
    std::uint16_t wAppVersion = 0;
    std::uint64_t ddwUin = 0;
    std::uint32_t dwStTime = 0;
    std::optional<std::string> appName;
    std::optional<std::string> errMsg;

private:
    std::uint8_t m_cLoginSigType = kQRCodeLoginSigType;
    std::uint16_t m_wTlvNum = 0;
    std::array<std::uint16_t, kQRCodeMaxReqTags> m_awTlvFieled{};
    std::map<std::uint16_t, std::vector<std::uint8_t>> m_reqTlvDataDic;
    std::map<std::uint16_t, std::vector<std::uint8_t>> m_rspTlvDataDic;
};

// Confirmation of a verified code.
class QRCodeCmd_0x14 final : public QRCodeCmd {
public:
    using Table = std::map<std::uint16_t, std::vector<std::uint8_t>>;

    explicit QRCodeCmd_0x14(PfloginPlatformData& platform) : QRCodeCmd(platform, 0x14) {}

    [[nodiscard]] int encode(std::vector<std::uint8_t>& out) override;
    // A block that does not decipher under the kept QR A1 key fails the reply.
    [[nodiscard]] int decode(ReadCursor& cur) override;

    void setTlv(std::uint16_t tag, std::span<const std::uint8_t> bytes);
    void setTlvDic(const Table& table) { m_reqTlvDataDic = table; }
    [[nodiscard]] const Table& reqTlvDataDic() const { return m_reqTlvDataDic; }
    [[nodiscard]] const QRCodeA1Records& a1Records() const { return m_a1; }

    std::optional<std::string> reserved;
    std::uint32_t dwAppid = 0;
    std::vector<std::uint8_t> qrCodeSig;
    std::vector<std::uint8_t> clientSt;
    std::uint64_t ddwUin = 0;
    std::uint32_t dwStTime = 0;
    std::optional<std::string> appName;
    std::optional<std::string> errMsg;

private:
    std::uint8_t m_cLoginSigType = kQRCodeLoginSigType;
    Table m_reqTlvDataDic;
    QRCodeA1Records m_a1;
};

}  // namespace login
