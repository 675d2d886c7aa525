#pragma once
// The account list that the maker's applications share on a named pasteboard: every account that
// logs in to the host under appid 16 is published there, and an account whose data are cleared is
// taken off. Each change is one locked read-modify-write of the pasteboard item, so that another
// application's change made in between is not lost.
//
// Also the small quick-login helpers that need no run queue: the addresses of the quick-login
// advertisement images and the reader of a partner application's quick-login information.
//
// Owner: the library's run queue (the list operations); the helpers run on any thread.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "login/PloginUserInfo.h"
#include "login/client/PloginSdk.h"

namespace login {

class PfloginPlatformData;

inline constexpr const char* kAccountListPasteboard = "com.orvanta.pflogin.acclist";
inline constexpr const char* kAccountListType = "com.orvanta.pflogin.acclist.data";

// Results of deleteUserFromPasteboard.
inline constexpr int kBoardNoAccount = -3921;
inline constexpr int kBoardNameWithoutUin = -3936;
inline constexpr int kBoardUinTooSmall = -3941;
inline constexpr int kBoardNoPasteboard = -3948;
inline constexpr int kBoardDeleteRefused = -3964;

class PloginAccountBoard final : public PloginSdkExtensions {
public:
    explicit PloginAccountBoard(PfloginPlatformData& platform) : m_platform(platform) {}

    // The records on the board; nothing without a board, without data, or when the data do not decode.
    [[nodiscard]] std::optional<std::vector<PloginUserInfo>> readUserListFromPasteboard() const;
    // Takes the account (uin or name) off the board: 0, or one of the kBoard codes.
    [[nodiscard]] int deleteUser(const std::optional<std::string>& account);
    // Puts the record on the board (under its uin); a refused record leaves the board as it was.
    void _insertUser2Pasteboard(const PloginUserInfo* user);

    // The core's hooks.
    void insertUser2Pasteboard(const PloginUserInfo& user) override { _insertUser2Pasteboard(&user); }
    void deleteUserFromPasteboard(const std::string& account) override { (void)deleteUser(account); }

private:
    PfloginPlatformData& m_platform;
};

// Where the quick-login advertisement images are fetched from. Neither value has a built-in default:
// without an image server the addresses begin at "/pflogin/"; without a test account the folder is
// always "app".
struct QuickLoginAdSettings {
    std::string imageServer;
    std::string testAccount;
};

// "IconUrl", "AdImgUrl" and "ProfileUrl" of the host with that bundle identifier.
[[nodiscard]] std::map<std::string, std::string> quickLoginAdUrls(const QuickLoginAdSettings& settings,
                                                                  std::string_view account,
                                                                  std::string_view bundleId);

// Reads a partner application's quick-login information (Base64 of a TLV buffer) into user: 0, the
// buffer's nonzero status code, or -1 for data that do not read.
[[nodiscard]] int readQuickLoginBuffInfo(std::string_view base64, PloginUserInfo& user);

}  // namespace login
