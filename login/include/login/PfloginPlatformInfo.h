#pragma once
// What the login wire records read of the shared platform information. Only the getters that the
// records and their factory use are here; the full platform information (device data, keys, GUID
// store, configuration file, server list) implements this interface when it is built.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace login {

class RemortServerList;

class PfloginPlatformInfo {
public:
    virtual ~PfloginPlatformInfo() = default;

    virtual std::string osName() const = 0;
    virtual std::string iosVer() const = 0;
    virtual std::string devName() const = 0;
    virtual std::string devType() const = 0;
    // 2 when the local WiFi is reachable, else 1.
    virtual std::int32_t netState() const = 0;
    // None when the device reports no carrier.
    virtual std::optional<std::string> crtCarrierName() const = 0;

    // The 16-byte device GUID and the flags recorded while it was obtained.
    virtual std::vector<std::uint8_t> guid() const = 0;
    virtual std::uint8_t cIsNew() const = 0;
    virtual std::uint8_t cIsGetGuid() const = 0;
    virtual std::uint8_t cIsDiff() const = 0;
    virtual std::uint8_t cGUIDSrc() const = 0;
    virtual std::uint8_t cReadFailFlag() const = 0;
    virtual std::uint8_t cDevChgFlag() const = 0;

    // 16-byte digests, empty when unknown.
    virtual std::vector<std::uint8_t> sMacInfo() const = 0;
    virtual std::vector<std::uint8_t> sVendorID() const = 0;
    virtual std::uint8_t cCanWebVerify() const = 0;

    // The stored ksid of an account (the uin in decimal or the account name), empty when none.
    virtual std::vector<std::uint8_t> ksidForUser(std::string_view account) const = 0;

    // Stored validity time of a signature type, and its update.
    virtual std::uint32_t sigVailidateBySigType(std::uint16_t sigType) const = 0;
    virtual void setSigVailidateTime(std::uint32_t time, std::uint16_t sigType) = 0;

    // The login server list, one per process run; the engine and the transports share it.
    virtual RemortServerList& stServerinfo() = 0;

    // What the protocol engine reads and sets.
    // The 16-byte body key of key-mode-1 frames, and the client's compressed public key (25 bytes).
    virtual const std::vector<std::uint8_t>& ecdhShareKey() const = 0;
    virtual const std::vector<std::uint8_t>& ecdhCliPubKey() const = 0;
    // The library version number (records 0x100 and 0x18).
    virtual std::uint32_t pfloginBigVer() const = 0;
    virtual std::optional<std::string> appMainBundleIndentify() const = 0;
    virtual std::optional<std::string> appBundleShortVersionString() const = 0;
    // Server time minus local time, in seconds; the client address the server last reported.
    virtual std::int32_t dwDiffTime() const = 0;
    virtual void setDwDiffTime(std::int32_t seconds) = 0;
    virtual std::uint32_t dwClientIP() const = 0;
    virtual void setDwClientIP(std::uint32_t address) = 0;
    virtual void setDdwSmsVerifyLoginMUin(std::uint64_t uin) = 0;
    // The host application's version read as a dotted number (the transfer's A1 block).
    virtual std::uint32_t dwMyVer() const = 0;
    // Fills the list with the 16-byte GUIDs on the shared pasteboard: 0, or a negative number.
    virtual int readGuidArrayFromPasteBoard(std::vector<std::vector<std::uint8_t>>& guids) const = 0;
    // Stores the account's no-password flag in the library's configuration file.
    virtual bool setNoPwdFlagToConfig(std::uint32_t flag, const std::string& account) = 0;
};

}  // namespace login
