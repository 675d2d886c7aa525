#pragma once
// Records of the QR-code login packets: u16 tag, u16 length, value (big-endian), named after their
// tag in decimal. The picture request and the confirmation send 22, 27, 29 and 31 (the confirmation
// as bare values through getV); the replies bring 2, 4, 23, 24, 25, 28 and 30.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "login/PloginTlv.h"

namespace login {

class PfloginPlatformData;

// Picture parameters of the picture request; the client passes them through to the server.
struct QRParams {
    std::uint32_t dwQRMicro = 0;
    std::uint32_t dwQRVersion = 0;
    std::uint32_t dwQRSize = 3;
    std::uint32_t dwQRMargin = 4;
    std::uint32_t dwQRdpi = 72;
    std::uint32_t dwQREcLevel = 2;
    std::uint32_t dwQRHint = 2;
    friend bool operator==(const QRParams&, const QRParams&) = default;
};

// Status and text; nothing reads them.
class QRCodeTlv_2 final : public PloginTlvRecord<QRCodeTlv_2> {
public:
    QRCodeTlv_2() : PloginTlvRecord(2) {}

protected:
    [[nodiscard]] int decodeValue(ReadCursor& value) override;

    PLOGIN_TLV_FIELD(std::uint16_t, wStatus, WStatus)
    PLOGIN_TLV_FIELD(std::string, sBuf, SBuf)
};

class QRCodeTlv_4 final : public PloginTlvRecord<QRCodeTlv_4> {
public:
    QRCodeTlv_4() : PloginTlvRecord(4) {}

protected:
    [[nodiscard]] int decodeValue(ReadCursor& value) override;

    PLOGIN_TLV_FIELD(std::uint16_t, wAccountType, WAccountType)
    PLOGIN_TLV_FIELD(std::string, sAccount, SAccount)
};

// The requesting application.
class QRCodeTlv_22 final : public PloginTlvRecord<QRCodeTlv_22> {
public:
    QRCodeTlv_22() : PloginTlvRecord(22) {}
    // With the library version, the device GUID and the host application's identifier and version.
    explicit QRCodeTlv_22(const PfloginPlatformData& platform);

    // The value alone; empty when the record does not fit its length.
    [[nodiscard]] std::vector<std::uint8_t> getV() const;

protected:
    [[nodiscard]] int encodeValue(std::vector<std::uint8_t>& value) const override;

    PLOGIN_TLV_FIELD(std::uint32_t, dwSSOVer, DwSSOVer)
    PLOGIN_TLV_FIELD(std::uint32_t, dwAppID, DwAppID)
    PLOGIN_TLV_FIELD(std::uint32_t, dwSubAppID, DwSubAppID)
    PLOGIN_TLV_FIELD(std::vector<std::uint8_t>, guid, Guid)
    // Kept for callers; the encoder counts the texts itself.
    PLOGIN_TLV_FIELD(std::uint16_t, wAppNameLen, WAppNameLen)
    PLOGIN_TLV_FIELD(std::string, sAppName, SAppName)
    PLOGIN_TLV_FIELD(std::uint16_t, wAppVerLen, WAppVerLen)
    PLOGIN_TLV_FIELD(std::string, sAppVer, SAppVer)
    PLOGIN_TLV_FIELD(std::uint16_t, wAppSigLen, WAppSigLen)
    PLOGIN_TLV_FIELD(std::string, sAppSig, SAppSig)
};

// The picture.
class QRCodeTlv_23 final : public PloginTlvRecord<QRCodeTlv_23> {
public:
    QRCodeTlv_23() : PloginTlvRecord(23) {}

protected:
    [[nodiscard]] int decodeValue(ReadCursor& value) override;

    PLOGIN_TLV_FIELD(std::vector<std::uint8_t>, acQrPicBuf, AcQrPicBuf)
};

// The account's A1.
class QRCodeTlv_24 final : public PloginTlvRecord<QRCodeTlv_24> {
public:
    QRCodeTlv_24() : PloginTlvRecord(24) {}
    [[nodiscard]] std::vector<std::uint8_t> getV() const { return m_acWta1; }

protected:
    [[nodiscard]] int encodeValue(std::vector<std::uint8_t>& value) const override;
    [[nodiscard]] int decodeValue(ReadCursor& value) override;

    PLOGIN_TLV_FIELD(std::vector<std::uint8_t>, acWta1, AcWta1)
};

// The no-picture signature.
class QRCodeTlv_25 final : public PloginTlvRecord<QRCodeTlv_25> {
public:
    QRCodeTlv_25() : PloginTlvRecord(25) {}
    [[nodiscard]] std::vector<std::uint8_t> getV() const { return m_acNoPicSig; }

protected:
    [[nodiscard]] int encodeValue(std::vector<std::uint8_t>& value) const override;
    [[nodiscard]] int decodeValue(ReadCursor& value) override;

    PLOGIN_TLV_FIELD(std::vector<std::uint8_t>, acNoPicSig, AcNoPicSig)
};

// The picture parameters.
class QRCodeTlv_27 final : public PloginTlvRecord<QRCodeTlv_27> {
public:
    QRCodeTlv_27() : PloginTlvRecord(27) {}

protected:
    [[nodiscard]] int encodeValue(std::vector<std::uint8_t>& value) const override;

    PLOGIN_TLV_FIELD(QRParams, qrParams, QrParams)
    PLOGIN_TLV_FIELD(std::vector<std::uint8_t>, resvBuf, ResvBuf)
};

// Lifetime of the code and polling interval.
class QRCodeTlv_28 final : public PloginTlvRecord<QRCodeTlv_28> {
public:
    QRCodeTlv_28() : PloginTlvRecord(28) {}

protected:
    [[nodiscard]] int decodeValue(ReadCursor& value) override;

    PLOGIN_TLV_FIELD(std::uint32_t, dwExpireTime, DwExpireTime)
    PLOGIN_TLV_FIELD(std::uint16_t, wQueryTime, WQueryTime)
};

// What the confirmer asks for, with up to ten further appids.
class QRCodeTlv_29 final : public PloginTlvRecord<QRCodeTlv_29> {
public:
    static constexpr std::size_t kMaxAppids = 10;

    QRCodeTlv_29() : PloginTlvRecord(29) { setDwMiscBitmap(0x7FFC); }

    // False for an index beyond the list.
    bool setAdwAppidList(std::uint32_t value, std::size_t index);
    [[nodiscard]] std::uint32_t adwAppidWithIndex(std::size_t index) const;
    // The value alone; empty when the count is beyond the list.
    [[nodiscard]] std::vector<std::uint8_t> getV() const;

protected:
    // Refuses a count beyond the list.
    [[nodiscard]] int encodeValue(std::vector<std::uint8_t>& value) const override;

    PLOGIN_TLV_FIELD(std::uint8_t, cVer, CVer)
    PLOGIN_TLV_FIELD(std::uint32_t, dwMiscBitmap, DwMiscBitmap)
    PLOGIN_TLV_FIELD(std::uint32_t, dwGetAppSig, DwGetAppSig)
    PLOGIN_TLV_FIELD(std::uint8_t, cAppidNum, CAppidNum)

private:
    std::array<std::uint32_t, kMaxAppids> m_adwAppidList{};
};

// The A1 key.
class QRCodeTlv_30 final : public PloginTlvRecord<QRCodeTlv_30> {
public:
    QRCodeTlv_30() : PloginTlvRecord(30) {}

protected:
    [[nodiscard]] int decodeValue(ReadCursor& value) override;

    PLOGIN_TLV_FIELD(std::vector<std::uint8_t>, acWta1_key, AcWta1_key)
};

// The device.
class QRCodeTlv_31 final : public PloginTlvRecord<QRCodeTlv_31> {
public:
    QRCodeTlv_31() : PloginTlvRecord(31) {}
    // With the system's name and version, the network state and the carrier; not rooted.
    explicit QRCodeTlv_31(const PfloginPlatformData& platform);

protected:
    [[nodiscard]] int encodeValue(std::vector<std::uint8_t>& value) const override;

    PLOGIN_TLV_FIELD(std::uint8_t, cIsRoot, CIsRoot)
    PLOGIN_TLV_FIELD(std::string, sOs, SOs)
    PLOGIN_TLV_FIELD(std::string, sOsVer, SOsVer)
    PLOGIN_TLV_FIELD(std::uint16_t, wNetInfo, WNetInfo)
    PLOGIN_TLV_FIELD(std::string, sNetDetail, SNetDetail)
    PLOGIN_TLV_FIELD(std::string, sAddr, SAddr)
};

class QRCodeTlvFactory {
public:
    // The class of the tag (2, 4, 22 to 25, 27 to 31; the sent ones filled from the platform), else
    // a plain record with the tag that skips its value.
    [[nodiscard]] static std::unique_ptr<PloginTlv> initTlvWithTag(std::uint16_t tag,
                                                                   const PfloginPlatformData& platform);
};

}  // namespace login
