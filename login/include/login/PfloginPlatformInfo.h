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
};

}  // namespace login
