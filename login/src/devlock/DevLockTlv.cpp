/*
 * Turns the fields of the device-lock TLVs into bytes and back. Tags 0x2, 0x5 and 0x7 have an
 * encoder here and the other numbered types a decoder; both kinds hand their fields to writeFields
 * or readFields and pass the int result back untouched. The factory turns a tag into a fresh
 * object of the matching type, whose decodeValue can then fill it from a cursor.
 */
#include "login/devlock/DevLockTlv.h"

#include "tlv/TlvFields.h"

namespace login {

using tlv::bytes16;
using tlv::readFields;
using tlv::text16;
using tlv::writeFields;

int Tlv_0x1_CommRsp::decodeValue(ReadCursor& value) {
    // The argument order is the field layout, so a field can't be moved or dropped without
    // shifting what the later ones read.
    return readFields(value, m_dwRetCode, m_dwReason, text16(m_sErrorTitle), text16(m_sErrorMsg),
                      m_wErrorInfoType, text16(m_sErrorInfo));
}

int Tlv_0x2_AppInfo::encodeValue(std::vector<std::uint8_t>& value) const {
    return writeFields(value, m_dwAppId, m_dwSubAppId, bytes16(m_sLoginKey), bytes16(m_sGUID),
                       text16(m_sAppName), text16(m_sSdkVersion), text16(m_sPlatform), text16(m_sOsVersion));
}

int Tlv_0x3_DevSetupInfo::decodeValue(ReadCursor& value) {
    return readFields(value, m_dwDevSetup, m_cAllowSet, text16(m_sProtectInfo), text16(m_sWarnTitle),
                      text16(m_sWarnMsg), m_wWarnInfoType, text16(m_sWarnInfo));
}

int Tlv_0x4_MbMobileInfo::decodeValue(ReadCursor& value) {
    return readFields(value, text16(m_sCountryCode), text16(m_sPhoneNo), m_dwMbPhoneStatus, m_wAvailMsgCnt,
                      m_wTimeLimit);
}

int Tlv_0x5_SmsConfig::encodeValue(std::vector<std::uint8_t>& value) const {
    return writeFields(value, m_dwSmsAppId);
}

int Tlv_0x6_SmsInfo::decodeValue(ReadCursor& value) {
    return readFields(value, m_wAvailMsgCnt, m_wTimeLimit);
}

int Tlv_0x7_VerifySmsCode::encodeValue(std::vector<std::uint8_t>& value) const {
    return writeFields(value, text16(m_sSmsCode));
}

int Tlv_0xE_MbGuideInfo::decodeValue(ReadCursor& value) {
    return readFields(value, m_wMbGuideType, text16(m_sMbGuideMsg), m_wMbGuideInfoType,
                      text16(m_sMbGuideInfo));
}

int Tlv_0xF_UnionVerifyInfo::decodeValue(ReadCursor& value) {
    return readFields(value, text16(m_sUnionVerifyUrl));
}

std::unique_ptr<PloginTlv> DevLockTlv_Factory::initTlvWithTag(std::uint16_t tag) {
    switch (tag) {
        case 0x1:
            return std::make_unique<Tlv_0x1_CommRsp>();
        case 0x2:
            return std::make_unique<Tlv_0x2_AppInfo>();
        case 0x3:
            return std::make_unique<Tlv_0x3_DevSetupInfo>();
        case 0x4:
            return std::make_unique<Tlv_0x4_MbMobileInfo>();
        case 0x5:
            return std::make_unique<Tlv_0x5_SmsConfig>();
        case 0x6:
            return std::make_unique<Tlv_0x6_SmsInfo>();
        case 0x7:
            return std::make_unique<Tlv_0x7_VerifySmsCode>();
        case 0xe:
            return std::make_unique<Tlv_0xE_MbGuideInfo>();
        case 0xf:
            return std::make_unique<Tlv_0xF_UnionVerifyInfo>();
        default:
            // A tag with no case still gives an object, so the result is never null. 0x12 lands
            // here: getQueryStatusDetail in PloginDevLockSdk.cpp looks it up as a DevLockTlv_Buf,
            // and a case giving it another type would make that cast fail.
            return std::make_unique<DevLockTlv_Buf>(tag);
    }
}

}  // namespace login
