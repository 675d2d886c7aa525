/*
 * Gives each device-lock tag a record with typed fields, so that command code works with values
 * instead of byte offsets. A typed class overrides one direction only: 0x2, 0x5 and 0x7 write
 * their value, while 0x1, 0x3, 0x4, 0x6, 0xe and 0xf read it. The other direction is left to the
 * common base, which skips or refuses. The factory goes from a tag to its class, and the command
 * object keeps the records under their tag text, so a cast on a record found there must match its
 * tag.
 */
#pragma once
// Records of the device-lock packets: u16 tag, u16 length, value (big-endian). They share the
// login records' base (tag text "0x%x", a copy without values, a decode that skips what it does
// not read). Request records encode, reply records decode; any tag without a class of its own is
// carried as opaque bytes.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "login/PloginTlv.h"
#include "login/PloginTlv_Buff.h"

namespace login {

// A record that only knows its tag: reading skips the value, writing refuses.
class DevLockTlv_base : public PloginTlvRecord<DevLockTlv_base> {
public:
    // Explicit, so that a bare integer never turns into a record by conversion.
    explicit DevLockTlv_base(std::uint16_t tag = 0) : PloginTlvRecord(tag) {}
};

// The value as opaque bytes: the query signature (0x8), the SPP key (0xb), the guide text (0x12).
class DevLockTlv_Buf final : public PloginTlvRecord<DevLockTlv_Buf, PloginTlv_Buff> {
public:
    // One class serves many tags, so the caller must pass the tag: a record left at 0 would have
    // the tag text "0x0". The using lines make the buffer's accessors public here.
    explicit DevLockTlv_Buf(std::uint16_t tag = 0) : PloginTlvRecord(tag) {}
    using PloginTlv_Buff::acSigBuff;
    using PloginTlv_Buff::setAcSigBuff;
};

class Tlv_0x1_CommRsp final : public PloginTlvRecord<Tlv_0x1_CommRsp, DevLockTlv_base> {
public:
    Tlv_0x1_CommRsp() : PloginTlvRecord(0x1) {}

protected:
    [[nodiscard]] int decodeValue(ReadCursor& value) override;

    // Unsigned here, while the delegate callbacks take a signed result: 0xFFFFFFFF converted to
    // std::int32_t is -1.
    PLOGIN_TLV_FIELD(std::uint32_t, dwRetCode, DwRetCode)
    PLOGIN_TLV_FIELD(std::uint32_t, dwReason, DwReason)
    PLOGIN_TLV_FIELD(std::string, sErrorTitle, SErrorTitle)
    PLOGIN_TLV_FIELD(std::string, sErrorMsg, SErrorMsg)
    PLOGIN_TLV_FIELD(std::uint16_t, wErrorInfoType, WErrorInfoType)
    PLOGIN_TLV_FIELD(std::string, sErrorInfo, SErrorInfo)
};

// The texts and byte fields vary in length but share one u16 value length, so together with the
// rest they must stay within 65535 bytes.
class Tlv_0x2_AppInfo final : public PloginTlvRecord<Tlv_0x2_AppInfo, DevLockTlv_base> {
public:
    Tlv_0x2_AppInfo() : PloginTlvRecord(0x2) {}

protected:
    [[nodiscard]] int encodeValue(std::vector<std::uint8_t>& value) const override;

    PLOGIN_TLV_FIELD(std::uint32_t, dwAppId, DwAppId)
    PLOGIN_TLV_FIELD(std::uint32_t, dwSubAppId, DwSubAppId)
    PLOGIN_TLV_FIELD(std::vector<std::uint8_t>, sLoginKey, SLoginKey)
    PLOGIN_TLV_FIELD(std::vector<std::uint8_t>, sGUID, SGUID)
    PLOGIN_TLV_FIELD(std::string, sAppName, SAppName)
    PLOGIN_TLV_FIELD(std::string, sSdkVersion, SSdkVersion)
    PLOGIN_TLV_FIELD(std::string, sPlatform, SPlatform)
    PLOGIN_TLV_FIELD(std::string, sOsVersion, SOsVersion)
};

class Tlv_0x3_DevSetupInfo final : public PloginTlvRecord<Tlv_0x3_DevSetupInfo, DevLockTlv_base> {
public:
    Tlv_0x3_DevSetupInfo() : PloginTlvRecord(0x3) {}

protected:
    [[nodiscard]] int decodeValue(ReadCursor& value) override;

    // cAllowSet is unsigned here but std::int8_t in PloginDevLocStatusInfo, so a byte of 200 would
    // show there as -56.
    PLOGIN_TLV_FIELD(std::uint32_t, dwDevSetup, DwDevSetup)
    PLOGIN_TLV_FIELD(std::uint8_t, cAllowSet, CAllowSet)
    PLOGIN_TLV_FIELD(std::string, sProtectInfo, SProtectInfo)
    PLOGIN_TLV_FIELD(std::string, sWarnTitle, SWarnTitle)
    PLOGIN_TLV_FIELD(std::string, sWarnMsg, SWarnMsg)
    PLOGIN_TLV_FIELD(std::uint16_t, wWarnInfoType, WWarnInfoType)
    PLOGIN_TLV_FIELD(std::string, sWarnInfo, SWarnInfo)
};

class Tlv_0x4_MbMobileInfo final : public PloginTlvRecord<Tlv_0x4_MbMobileInfo, DevLockTlv_base> {
public:
    Tlv_0x4_MbMobileInfo() : PloginTlvRecord(0x4) {}

protected:
    [[nodiscard]] int decodeValue(ReadCursor& value) override;

    PLOGIN_TLV_FIELD(std::string, sCountryCode, SCountryCode)
    PLOGIN_TLV_FIELD(std::string, sPhoneNo, SPhoneNo)
    PLOGIN_TLV_FIELD(std::uint32_t, dwMbPhoneStatus, DwMbPhoneStatus)
    PLOGIN_TLV_FIELD(std::uint16_t, wAvailMsgCnt, WAvailMsgCnt)
    PLOGIN_TLV_FIELD(std::uint16_t, wTimeLimit, WTimeLimit)
};

class Tlv_0x5_SmsConfig final : public PloginTlvRecord<Tlv_0x5_SmsConfig, DevLockTlv_base> {
public:
    Tlv_0x5_SmsConfig() : PloginTlvRecord(0x5) {}

protected:
    [[nodiscard]] int encodeValue(std::vector<std::uint8_t>& value) const override;

    PLOGIN_TLV_FIELD(std::uint32_t, dwSmsAppId, DwSmsAppId)
};

// The count and limit also exist in record 0x4. The two are separate objects under separate keys,
// so decoding this one leaves the values in the other as they were.
class Tlv_0x6_SmsInfo final : public PloginTlvRecord<Tlv_0x6_SmsInfo, DevLockTlv_base> {
public:
    Tlv_0x6_SmsInfo() : PloginTlvRecord(0x6) {}

protected:
    [[nodiscard]] int decodeValue(ReadCursor& value) override;

    PLOGIN_TLV_FIELD(std::uint16_t, wAvailMsgCnt, WAvailMsgCnt)
    PLOGIN_TLV_FIELD(std::uint16_t, wTimeLimit, WTimeLimit)
};

class Tlv_0x7_VerifySmsCode final : public PloginTlvRecord<Tlv_0x7_VerifySmsCode, DevLockTlv_base> {
public:
    Tlv_0x7_VerifySmsCode() : PloginTlvRecord(0x7) {}

protected:
    [[nodiscard]] int encodeValue(std::vector<std::uint8_t>& value) const override;

    // Kept as text so that leading zeros survive: "012345" stays six characters, where a number
    // would become 12345.
    PLOGIN_TLV_FIELD(std::string, sSmsCode, SSmsCode)
};

// The tag text is formatted with lowercase hex digits, so the table key is "0xe"; a lookup with
// the class name's spelling "0xE" finds nothing.
class Tlv_0xE_MbGuideInfo final : public PloginTlvRecord<Tlv_0xE_MbGuideInfo, DevLockTlv_base> {
public:
    Tlv_0xE_MbGuideInfo() : PloginTlvRecord(0xe) {}

protected:
    [[nodiscard]] int decodeValue(ReadCursor& value) override;

    PLOGIN_TLV_FIELD(std::uint16_t, wMbGuideType, WMbGuideType)
    PLOGIN_TLV_FIELD(std::string, sMbGuideMsg, SMbGuideMsg)
    PLOGIN_TLV_FIELD(std::uint16_t, wMbGuideInfoType, WMbGuideInfoType)
    PLOGIN_TLV_FIELD(std::string, sMbGuideInfo, SMbGuideInfo)
};

// PloginDevLocStatusInfo has no member for this URL, so it has to be read from the command's
// table, under "0xf".
class Tlv_0xF_UnionVerifyInfo final : public PloginTlvRecord<Tlv_0xF_UnionVerifyInfo, DevLockTlv_base> {
public:
    Tlv_0xF_UnionVerifyInfo() : PloginTlvRecord(0xf) {}

protected:
    [[nodiscard]] int decodeValue(ReadCursor& value) override;

    PLOGIN_TLV_FIELD(std::string, sUnionVerifyUrl, SUnionVerifyUrl)
};

// A new typed record needs its tag handled here as well; otherwise its value arrives as a
// DevLockTlv_Buf and a cast to the new class would be wrong. For example, 0xe (14) gives the guide
// record, while 0x12 (18) stays opaque. The caller owns the result and can move it into
// addBasicTlv.
class DevLockTlv_Factory {
public:
    // The class of the tag (1 to 7, 14, 15), else an opaque record with the tag.
    [[nodiscard]] static std::unique_ptr<PloginTlv> initTlvWithTag(std::uint16_t tag);
};

}  // namespace login
