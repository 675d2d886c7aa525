#pragma once
// Registration packets: one command object per step. The interface sets the request fields,
// encodes, sends the bytes as a transfer payload, and decodes the answer with the same object (the
// reply head overwrites `wVer` and `wCmd`). Packet: 0x02, u16 whole length, u16 version, u16
// command, u8 extension length and extension, body, 0x03; integers big-endian, texts UTF-8.
//
// A command object belongs to the interface that made it and is used on its loop only.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "login/PloginBytes.h"
#include "login/RandomSource.h"

namespace login {

class PfloginPlatformData;

inline constexpr std::uint16_t kRegCmdPhoneNo = 0x1;
inline constexpr std::uint16_t kRegCmdPicCode = 0x2;
inline constexpr std::uint16_t kRegCmdUpSmsState = 0x3;
inline constexpr std::uint16_t kRegCmdResendSms = 0x4;
inline constexpr std::uint16_t kRegCmdSmsCode = 0x5;
inline constexpr std::uint16_t kRegCmdGetAccount = 0x6;
inline constexpr std::uint16_t kRegCmdCheckAccount = 0x7;
inline constexpr std::uint16_t kRegCmdPhoneNoTlv = 0xa;

// Key of a get-account request sent without a server token, unless the interface is given another.
inline constexpr std::array<std::uint8_t, 16> kRegDefaultNoTokenKey = {
    '9', 'c', '4', 'e', '1', 'a', '7', 'f', '3', 'b', '6', 'd', '2', 'e', '8', 'c'};

#define PLOGIN_REG_FIELD(Type, name, Name) \
public:                                    \
    const Type& name() const {             \
        return m_##name;                   \
    }                                      \
    void set##Name(Type value) {           \
        m_##name = std::move(value);       \
    }                                      \
                                           \
protected:                                 \
    Type m_##name{};

class RegisterCmd {
public:
    using Bytes = std::vector<std::uint8_t>;

    explicit RegisterCmd(std::uint16_t cmd) : m_wCmd(cmd) {}
    virtual ~RegisterCmd() = default;
    RegisterCmd(const RegisterCmd&) = delete;
    RegisterCmd& operator=(const RegisterCmd&) = delete;

    // Appends the whole request packet and returns 0. -1, with nothing appended, when a text or
    // TLV value is over 255 bytes, a ciphered block over 255 bytes, the packet over 65535 bytes, or
    // the cipher cannot run: a length field is never cut short.
    [[nodiscard]] virtual int encode(std::vector<std::uint8_t>& out);
    // Reads one whole reply, start byte first: 0, or -1 when it is short or malformed. After a
    // failure, fields read before it may hold their new values.
    [[nodiscard]] virtual int decode(ReadCursor& cur);

    // The 11 head bytes after the start byte, for a body of the given length.
    int encodeRegHead(std::vector<std::uint8_t>& out, std::uint16_t bodyLength) const;
    // From just after the start byte: the length must match what was received.
    [[nodiscard]] int decodeRegHead(ReadCursor& cur);
    [[nodiscard]] int decodePic(ReadCursor& cur);
    [[nodiscard]] int decodeToken(ReadCursor& cur);
    [[nodiscard]] int decodeUpSms(ReadCursor& cur);
    [[nodiscard]] int decodeUrl(ReadCursor& cur);
    [[nodiscard]] int decodeNoticeInfo(ReadCursor& cur);
    [[nodiscard]] int decodeReturnInfo(ReadCursor& cur);

    // The source of the cipher padding (the secure source unless set).
    void setRandomSource(RandomSource& random) { m_random = &random; }

    PLOGIN_REG_FIELD(std::uint16_t, wVer, WVer)
    PLOGIN_REG_FIELD(std::uint16_t, wCmd, WCmd)
    PLOGIN_REG_FIELD(std::uint8_t, cReplayCode, CReplayCode)
    PLOGIN_REG_FIELD(Bytes, tokenData, TokenData)
    PLOGIN_REG_FIELD(Bytes, picData, PicData)
    PLOGIN_REG_FIELD(Bytes, picSigData, PicSigData)
    PLOGIN_REG_FIELD(std::string, upSmsNo, UpSmsNo)
    PLOGIN_REG_FIELD(std::string, upSmsMsg, UpSmsMsg)
    PLOGIN_REG_FIELD(std::string, jumpUrl, JumpUrl)
    PLOGIN_REG_FIELD(std::string, noticeInfo, NoticeInfo)
    PLOGIN_REG_FIELD(std::string, returnInfo, ReturnInfo)

protected:
    // Code blocks of the standard reply body, as bits.
    enum Blocks : unsigned {
        kBlockResult = 1u << 0,
        kBlockPicture = 1u << 1,
        kBlockUpSms = 1u << 2,
        kBlockUrl = 1u << 3,
        kBlockCheckTimes = 1u << 4,
        kBlockResendTimes = 1u << 5,
        kBlockSkipped = 1u << 6,
    };
    // Where the blocks that carry numbers put them.
    struct BlockTargets {
        std::uint32_t* verifyRst = nullptr;
        std::uint16_t* nextTime = nullptr;
        std::uint16_t* totalTime = nullptr;
    };

    // Start byte, head and reply code.
    [[nodiscard]] int decodeReplyStart(ReadCursor& cur);
    // A whole reply with the standard body.
    [[nodiscard]] int decodeStandardReply(ReadCursor& cur, unsigned accepted, BlockTargets targets);
    // 0x02, head, body, 0x03; -1 when the body makes the packet too long.
    [[nodiscard]] int framePacket(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> body) const;
    [[nodiscard]] RandomSource& random() const { return *m_random; }

private:
    RandomSource* m_random = &secureRandomSource();
};

// Phone number (first interface).
class RegisterCmd_0x1 : public RegisterCmd {
public:
    RegisterCmd_0x1() : RegisterCmd(kRegCmdPhoneNo) {}
    [[nodiscard]] int encode(std::vector<std::uint8_t>& out) override;
    [[nodiscard]] int decode(ReadCursor& cur) override;

    PLOGIN_REG_FIELD(std::string, phoneNo, PhoneNo)
    PLOGIN_REG_FIELD(std::string, osVer, OsVer)
    PLOGIN_REG_FIELD(std::string, appName, AppName)
    PLOGIN_REG_FIELD(std::string, appVer, AppVer)
    PLOGIN_REG_FIELD(std::uint8_t, cCountry, CCountry)
    PLOGIN_REG_FIELD(std::uint8_t, cLang, CLang)
    PLOGIN_REG_FIELD(std::uint8_t, cSigType, CSigType)
    PLOGIN_REG_FIELD(std::uint32_t, dwAppid, DwAppid)
    PLOGIN_REG_FIELD(std::uint32_t, dwClientIp, DwClientIp)
    PLOGIN_REG_FIELD(std::string, imei, Imei)
    PLOGIN_REG_FIELD(std::string, iccid, Iccid)
    PLOGIN_REG_FIELD(std::uint32_t, dwVerifyRst, DwVerifyRst)

protected:
    explicit RegisterCmd_0x1(std::uint16_t cmd) : RegisterCmd(cmd) {}
    // The twelve fields both phone-number commands share; false when a text does not fit.
    [[nodiscard]] bool appendPhoneFields(std::vector<std::uint8_t>& body) const;
};

// Phone number with extra TLVs (second-version interface).
class RegisterCmd_0xa final : public RegisterCmd_0x1 {
public:
    RegisterCmd_0xa() : RegisterCmd_0x1(kRegCmdPhoneNoTlv) {}
    [[nodiscard]] int encode(std::vector<std::uint8_t>& out) override;

    // Keeps the bytes under the tag (a later call replaces them); none is ignored. Only the tag's
    // low byte is sent.
    void setTlv(std::uint16_t tag, const std::optional<Bytes>& data);
    [[nodiscard]] const std::map<std::uint16_t, Bytes>& reqTlvDataDic() const { return m_reqTlvDataDic; }

private:
    std::map<std::uint16_t, Bytes> m_reqTlvDataDic;
};

// Answer to a picture code.
class RegisterCmd_0x2 final : public RegisterCmd {
public:
    RegisterCmd_0x2() : RegisterCmd(kRegCmdPicCode) {}
    [[nodiscard]] int encode(std::vector<std::uint8_t>& out) override;
    [[nodiscard]] int decode(ReadCursor& cur) override;

    PLOGIN_REG_FIELD(std::uint8_t, cType, CType)
    PLOGIN_REG_FIELD(std::string, verifyCode, VerifyCode)
    PLOGIN_REG_FIELD(std::uint32_t, dwVerifyRst, DwVerifyRst)
};

// Has the uplink SMS arrived. Version 0: token and phone number in the clear; version 1: the
// token ciphered under MD5 of `upSmsMsg`.
class RegisterCmd_0x3 final : public RegisterCmd {
public:
    RegisterCmd_0x3() : RegisterCmd(kRegCmdUpSmsState) {}
    [[nodiscard]] int encode(std::vector<std::uint8_t>& out) override;
    [[nodiscard]] int decode(ReadCursor& cur) override;

    PLOGIN_REG_FIELD(std::string, phoneNo, PhoneNo)
    PLOGIN_REG_FIELD(std::uint32_t, dwVerifyRst, DwVerifyRst)
    PLOGIN_REG_FIELD(std::uint16_t, wNextCheckTime, WNextCheckTime)
    PLOGIN_REG_FIELD(std::uint16_t, wTotalTimeOver, WTotalTimeOver)
    PLOGIN_REG_FIELD(std::string, msgCode, MsgCode)
};

// Send the SMS code again.
class RegisterCmd_0x4 final : public RegisterCmd {
public:
    RegisterCmd_0x4() : RegisterCmd(kRegCmdResendSms) {}
    [[nodiscard]] int encode(std::vector<std::uint8_t>& out) override;
    [[nodiscard]] int decode(ReadCursor& cur) override;

    PLOGIN_REG_FIELD(std::uint32_t, dwVerifyRst, DwVerifyRst)
    PLOGIN_REG_FIELD(std::uint16_t, wNextResendTime, WNextResendTime)
    PLOGIN_REG_FIELD(std::uint16_t, wTotalTimeOver, WTotalTimeOver)
};

// The SMS code: the token ciphered under MD5 of the code.
class RegisterCmd_0x5 final : public RegisterCmd {
public:
    RegisterCmd_0x5() : RegisterCmd(kRegCmdSmsCode) {}
    [[nodiscard]] int encode(std::vector<std::uint8_t>& out) override;
    [[nodiscard]] int decode(ReadCursor& cur) override;

    PLOGIN_REG_FIELD(std::string, msgCode, MsgCode)
};

// Password and nickname; the reply brings the new account. The reply's block is ciphered under
// the key this object chose when it encoded, so the object that encoded decodes.
class RegisterCmd_0x6 final : public RegisterCmd {
public:
    RegisterCmd_0x6() : RegisterCmd(kRegCmdGetAccount) {}
    [[nodiscard]] int encode(std::vector<std::uint8_t>& out) override;
    [[nodiscard]] int decode(ReadCursor& cur) override;

    // The key used when there is no token.
    void setNoTokenKey(const std::array<std::uint8_t, 16>& key) { m_noTokenKey = key; }
    // Where an SMS-verify-login reply (TLV 12) records the new account; none: not recorded.
    void setPlatform(PfloginPlatformData* platform) { m_platform = platform; }

    PLOGIN_REG_FIELD(std::string, msgCode, MsgCode)
    PLOGIN_REG_FIELD(std::string, userPwd, UserPwd)
    PLOGIN_REG_FIELD(std::uint8_t, cForceFlag, CForceFlag)
    PLOGIN_REG_FIELD(std::string, regAccount, RegAccount)
    PLOGIN_REG_FIELD(std::uint8_t, cLang, CLang)
    PLOGIN_REG_FIELD(std::string, appUrl, AppUrl)
    PLOGIN_REG_FIELD(std::string, userNick, UserNick)
    PLOGIN_REG_FIELD(std::uint32_t, dwOpenDevLockFlag, DwOpenDevLockFlag)
    PLOGIN_REG_FIELD(std::uint8_t, cSmsVerifyLoginFlag, CSmsVerifyLoginFlag)
    PLOGIN_REG_FIELD(Bytes, mGuid, MGuid)
    PLOGIN_REG_FIELD(Bytes, mPassWord, MPassWord)
    PLOGIN_REG_FIELD(std::uint32_t, dwSubAppid, DwSubAppid)
    PLOGIN_REG_FIELD(std::string, appName, AppName)
    PLOGIN_REG_FIELD(std::uint64_t, llUin, LlUin)
    PLOGIN_REG_FIELD(Bytes, freeSigData, FreeSigData)
    PLOGIN_REG_FIELD(Bytes, msgValidSig, MsgValidSig)
    PLOGIN_REG_FIELD(std::uint64_t, ddwMUin, DdwMUin)

public:
    [[nodiscard]] const std::string& jumpEmailUrl() const { return m_jumpEmailUrl; }
    void setJumpEmailUrl(std::string url) { m_jumpEmailUrl = std::move(url); }

private:
    [[nodiscard]] int decodePlainBlock(std::span<const std::uint8_t> plain);

    std::string m_jumpEmailUrl = "http:";
    std::array<std::uint8_t, 16> m_noTokenKey = kRegDefaultNoTokenKey;
    std::array<std::uint8_t, 16> m_msgCodeMd5{};
    PfloginPlatformData* m_platform = nullptr;
};

// Check an account name before registering.
class RegisterCmd_0x7 final : public RegisterCmd {
public:
    RegisterCmd_0x7() : RegisterCmd(kRegCmdCheckAccount) {}
    [[nodiscard]] int encode(std::vector<std::uint8_t>& out) override;
    [[nodiscard]] int decode(ReadCursor& cur) override;

    PLOGIN_REG_FIELD(std::uint8_t, cQueryType, CQueryType)
    PLOGIN_REG_FIELD(std::string, queryStr, QueryStr)
    PLOGIN_REG_FIELD(std::uint32_t, dwAppid, DwAppid)
};

}  // namespace login
