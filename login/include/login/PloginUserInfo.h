#pragma once
// A user's basic information (uin, main account, face, age, gender, nickname) as the login reply
// gives it, and the codec of the account list that the maker's applications share: entries of face
// URL, nickname and the uin ciphered under the list key, the whole ciphered under the device GUID.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/Plist.h"

namespace login {

class PfloginPlatformData;

struct PloginUserInfo {
    std::uint32_t dwUserUin = 0;
    std::optional<std::string> sUserMainAccount;
    std::uint16_t wFaceId = 0;
    std::uint8_t cAge = 0;
    std::uint8_t cGender = 0;
    std::optional<std::string> sNickName;
    std::optional<std::string> sFaceUrl;
    // Of a record read from the shared list: the ciphered uin. Not archived.
    std::vector<std::uint8_t> quickLoginData;

    friend bool operator==(const PloginUserInfo&, const PloginUserInfo&) = default;

    [[nodiscard]] std::string description() const;
    [[nodiscard]] platform::PlistValue archive() const;
    // Missing or mistyped keys read as nothing or 0.
    [[nodiscard]] static PloginUserInfo unarchive(const platform::PlistValue& value);
};

// Results of the list codec.
inline constexpr int kUserListNoArgument = -171;
inline constexpr int kUserListNoMemory = -177;
inline constexpr int kUserListDecipherFailed = -183;
inline constexpr int kUserListMalformed = -231;
inline constexpr int kUserListDeleteUndecodable = -145;
// A text field of this many bytes or more is outside the format.
inline constexpr std::size_t kUserListTextLimit = 1024;

// The shared list read with the list key: entries whose uin deciphers, by uin, and the entries of
// other applications (their uin ciphered under another key), carried through unchanged.
struct PloginUserList {
    std::map<std::uint32_t, PloginUserInfo> byUin;
    std::vector<PloginUserInfo> foreign;
};

class PloginUserListCodec {
public:
    // platform deciphers the quick data (the given key first, then its stored keys) and gives the
    // random bytes of the ciphers.
    explicit PloginUserListCodec(PfloginPlatformData& platform) : m_platform(platform) {}

    // The entries of plain list bytes (before the GUID cipher): 0, or -231 when an entry ends early
    // or a text field is 1024 bytes or longer (the entries read before stay in out).
    [[nodiscard]] static int parsePlainList(std::span<const std::uint8_t> plain,
                                            std::vector<PloginUserInfo>& out);

    // Deciphers under the GUID and reads the entries: 0, -171 without a 16-byte GUID, -183 when
    // deciphering fails, -231 as parsePlainList.
    [[nodiscard]] int _data2UserArray(std::span<const std::uint8_t> data, std::span<const std::uint8_t> guid,
                                      std::vector<PloginUserInfo>& out) const;
    // As _data2UserArray, then each entry's uin deciphered with the list key; on a nonzero code the
    // list stays empty.
    [[nodiscard]] int _data2UserDict(std::span<const std::uint8_t> data, std::span<const std::uint8_t> guid,
                                     std::span<const std::uint8_t> key, PloginUserList& out) const;
    // Appends the list ciphered under the GUID to out: 0, or -171 without a 16-byte GUID or key.
    [[nodiscard]] int _UserDict2Data(const PloginUserList& list, std::span<const std::uint8_t> guid,
                                     std::span<const std::uint8_t> key, std::vector<std::uint8_t>& out) const;

    // The entries (without uins), nothing when the data does not decode.
    [[nodiscard]] std::optional<std::vector<PloginUserInfo>> readUserInfoListFromPasteboard(
        std::span<const std::uint8_t> guid, std::span<const std::uint8_t> data) const;
    // Puts the record under its uin (an undecodable old list gives a list of this record alone).
    [[nodiscard]] int insertUserInfoToPasteboard(const PloginUserInfo& record,
                                                 std::span<const std::uint8_t> guid,
                                                 std::span<const std::uint8_t> key,
                                                 std::span<const std::uint8_t> inData,
                                                 std::vector<std::uint8_t>& outData) const;
    // -145 when the old list does not decode (nothing written).
    [[nodiscard]] int deleteUserInfoFromPasteboard(std::uint32_t uin, std::span<const std::uint8_t> guid,
                                                   std::span<const std::uint8_t> key,
                                                   std::span<const std::uint8_t> inData,
                                                   std::vector<std::uint8_t>& outData) const;

private:
    PfloginPlatformData& m_platform;
};

}  // namespace login
