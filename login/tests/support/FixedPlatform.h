/*
 * Answers questions about the device, the app, the keys and the texts from memory. The getters of
 * the platform class read its public fields at the moment of the call, so a test can change an
 * answer between two steps. Setters store into a field, append to a log that the test inspects
 * afterwards, or do both. The server list is borrowed, not owned, and asking for it before one is
 * set throws. The wording class is a lookup table that falls back to the key.
 */
#pragma once
// Fixed stand-ins for the platform information and the message table, shared by the login tests
// and fuzz targets. Every value is a plain member that a test may change.

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "login/PfloginPlatformInfo.h"
#include "login/PloginWording.h"

namespace login::testing {

class FixedPlatformInfo final : public PfloginPlatformInfo {
public:
    std::string os = "Nix";
    std::string osVersion = "7.1";
    std::string deviceName = "Test Phone";
    std::string deviceType = "Phone6,22";
    std::int32_t network = 2;
    // Optional, so that a test can tell a device without a carrier (nullopt) from one whose
    // carrier name is empty.
    std::optional<std::string> carrier = "Carrier";
    // The parentheses matter: they make 16 bytes of 0x47, while braces would make a two-byte
    // vector holding 16 and 0x47.
    std::vector<std::uint8_t> deviceGuid = std::vector<std::uint8_t>(16, 0x47);
    // Six different values, so that two fields swapped on their way into a packed record change
    // the bytes a test compares.
    std::uint8_t isNew = 1, isGetGuid = 2, isDiff = 3, guidSource = 4, readFail = 5, devChange = 6;
    std::vector<std::uint8_t> macInfo;
    std::vector<std::uint8_t> vendorId;
    std::uint8_t canWebVerify = 1;
    std::map<std::string, std::vector<std::uint8_t>, std::less<>> ksids;
    std::map<std::uint16_t, std::uint32_t> sigValidity;
    // Each write in call order, repeats included, while sigValidity keeps just the last time per
    // type.
    std::vector<std::pair<std::uint16_t, std::uint32_t>> sigValidityWrites;
    // Set by tests that reach the server list.
    RemortServerList* serverList = nullptr;
    std::vector<std::uint8_t> shareKey = std::vector<std::uint8_t>(16, 0x5a);
    std::vector<std::uint8_t> clientPublicKey = std::vector<std::uint8_t>(25, 0x02);
    std::uint32_t bigVer = 5;
    std::string bundleId = "org.example.rooms";
    std::string shortVersion = "1.0";
    std::int32_t diffTime = 0;
    std::uint32_t clientIp = 0;
    std::optional<std::uint64_t> smsVerifyMainUin;
    std::vector<std::vector<std::uint8_t>> pasteboardGuids;
    int pasteboardResult = 0;
    std::vector<std::pair<std::int8_t, std::string>> noPwdFlags;
    std::uint32_t myVer = 0x01000000;

    std::string osName() const override { return os; }
    std::string iosVer() const override { return osVersion; }
    std::string devName() const override { return deviceName; }
    std::string devType() const override { return deviceType; }
    std::int32_t netState() const override { return network; }
    std::optional<std::string> crtCarrierName() const override { return carrier; }
    std::vector<std::uint8_t> guid() const override { return deviceGuid; }
    std::uint8_t cIsNew() const override { return isNew; }
    std::uint8_t cIsGetGuid() const override { return isGetGuid; }
    std::uint8_t cIsDiff() const override { return isDiff; }
    std::uint8_t cGUIDSrc() const override { return guidSource; }
    std::uint8_t cReadFailFlag() const override { return readFail; }
    std::uint8_t cDevChgFlag() const override { return devChange; }
    std::vector<std::uint8_t> sMacInfo() const override { return macInfo; }
    std::vector<std::uint8_t> sVendorID() const override { return vendorId; }
    std::uint8_t cCanWebVerify() const override { return canWebVerify; }
    std::vector<std::uint8_t> ksidForUser(std::string_view account) const override {
        const auto it = ksids.find(account);
        return it == ksids.end() ? std::vector<std::uint8_t>{} : it->second;
    }
    std::uint32_t sigVailidateBySigType(std::uint16_t sigType) const override {
        const auto it = sigValidity.find(sigType);
        // An unknown type gives 0, so a type stored with time 0 reads the same as one that was
        // never stored.
        return it == sigValidity.end() ? 0 : it->second;
    }
    void setSigVailidateTime(std::uint32_t time, std::uint16_t sigType) override {
        // The arguments come as time, then type, but both stores put the type first:
        // setSigVailidateTime(3600, 0x10) puts 3600 under key 0x10 and logs the pair (0x10, 3600).
        sigValidity[sigType] = time;
        sigValidityWrites.emplace_back(sigType, time);
    }
    // Returned by reference, so a caller that keeps the reference sees later changes to the field
    // and must not outlive this object.
    const std::vector<std::uint8_t>& ecdhShareKey() const override { return shareKey; }
    const std::vector<std::uint8_t>& ecdhCliPubKey() const override { return clientPublicKey; }
    std::uint32_t pfloginBigVer() const override { return bigVer; }
    std::optional<std::string> appMainBundleIndentify() const override { return bundleId; }
    std::optional<std::string> appBundleShortVersionString() const override { return shortVersion; }
    std::int32_t dwDiffTime() const override { return diffTime; }
    void setDwDiffTime(std::int32_t seconds) override { diffTime = seconds; }
    std::uint32_t dwClientIP() const override { return clientIp; }
    void setDwClientIP(std::uint32_t address) override { clientIp = address; }
    void setDdwSmsVerifyLoginMUin(std::uint64_t uin) override { smsVerifyMainUin = uin; }
    std::uint32_t dwMyVer() const override { return myVer; }
    int readGuidArrayFromPasteBoard(std::vector<std::vector<std::uint8_t>>& guids) const override {
        guids = pasteboardGuids;
        return pasteboardResult;
    }
    bool setNoPwdFlagToConfig(std::uint32_t flag, const std::string& account) override {
        // The cast keeps the low eight bits as a signed value: flag 1 is logged as 1, flag
        // 0xFFFFFFFF as -1 and flag 256 as 0.
        noPwdFlags.emplace_back(static_cast<std::int8_t>(flag), account);
        return true;
    }
    RemortServerList& stServerinfo() override {
        if (serverList == nullptr) {
            throw std::logic_error("the test set no server list");
        }
        return *serverList;
    }
};

class FixedWording final : public PloginWording {
public:
    std::map<std::string, std::string, std::less<>> texts = {
        {"kWordingNeedPic", "请输入验证码"},
        {"kWordingOK", "确定"},
        {"kWordingLoginFailed", "Unable to login"},
        {"kWordingLoginFailedAndTry", "Unable to login, please try again."},
        {"kWordingAccountOrPasswordError", "Wrong account or password."},
        {"kWordingNeedCurrectAccount", "Please enter a valid account number."},
        {"kWordingTryLater", "Please try again later."},
        {"kWordingNetTimeOutAndTry", "Network timeout, please try again later"},
        {"kWordingLongTimeNoSee", "Long time no see! Please enter your password again."},
        {"kWordingSmsLimitedAndTry", "Maximum SMS frequency reached, please try again later."},
        {"kWordingSmsGetErrAndTry", "SMS error, please try again."},
        {"kWordingSmsErrAndTry", "Wrong SMS verification code, please try again."},
        {"kWordingNetNotConnect", "No network connection"},
        {"kWordingNetErr", "Network error"},
        {"kWordingReturnPkgErr", "Pack error"},
    };

    std::string wording(std::string_view key) const override {
        const auto it = texts.find(key);
        // A key with no entry comes back as its own text, so a test that erases kWordingOK gets
        // "kWordingOK" and not an empty string.
        return it == texts.end() ? std::string(key) : it->second;
    }
};

}  // namespace login::testing
