/*
 * Keeps a shared account list on a named pasteboard and reads the data used for quick login.
 * Reading, adding and deleting go through a PloginUserListCodec, which works on raw bytes together
 * with the platform's guid; the two writing paths also pass a key from the key chain and do their
 * change inside the pasteboard's update callback, so the new list is built from the bytes that
 * callback receives. The free functions at the end touch no pasteboard: one builds image and
 * script URLs, the other parses a Base64 buffer into a user record.
 */
#include "login/client/PloginAccountBoard.h"

#include <charconv>

#include "ClientLog.h"
#include "Utf8.h"
#include "login/Base64.h"
#include "login/PfloginPlatformData.h"
#include "login/PloginBytes.h"

namespace login {

namespace {

using BoardBytes = std::vector<std::uint8_t>;

// Returns a view into the caller's optional, not a copy, so that optional must outlive the span. A
// missing key becomes an empty span, which leaves the codec to deal with its absence.
std::span<const std::uint8_t> boardKey(const std::optional<PfloginPlatformData::Key16>& key) {
    return key ? std::span<const std::uint8_t>(*key) : std::span<const std::uint8_t>();
}

// The partner buffer's largest size.
constexpr std::size_t kQuickLoginBuffLimit = 2024;

}  // namespace

// Gives nullopt both when there is no pasteboard service and when the list has no data, so callers
// can't tell the two apart.
std::optional<std::vector<PloginUserInfo>> PloginAccountBoard::readUserListFromPasteboard() const {
    auto* boards = m_platform.pasteboards();
    if (boards == nullptr) {
        return std::nullopt;
    }
    const auto data = boards->data(kAccountListPasteboard, kAccountListType);
    if (!data) {
        return std::nullopt;
    }
    const PloginUserListCodec codec(m_platform);
    return codec.readUserInfoListFromPasteboard(m_platform.guid(), *data);
}

void PloginAccountBoard::_insertUser2Pasteboard(const PloginUserInfo* user) {
    if (user == nullptr) {
        LOGIN_CLIENT_LOG(2, "userInfo is nil");
        return;
    }
    auto* boards = m_platform.pasteboards();
    if (boards == nullptr) {
        LOGIN_CLIENT_LOG(2, "pasteboardWithName return nil");
        return;
    }
    const PloginUserListCodec codec(m_platform);
    // The guid and the key are held in locals because the callback below captures them by
    // reference, and boardKey only points into key.
    const BoardBytes guid = m_platform.guid();
    const auto key = m_platform.tgtgtKeyFromKeyChain();
    const auto written =
        boards->update(kAccountListPasteboard, kAccountListType,
                       [&](const std::optional<BoardBytes>& current) -> std::optional<BoardBytes> {
                           BoardBytes out;
                           // With no current data the codec gets an empty buffer, so a first
                           // insert takes the same path as later ones. A negative result makes the
                           // callback return nullopt instead of new bytes.
                           const int rst = codec.insertUserInfoToPasteboard(
                               *user, guid, boardKey(key), current.value_or(BoardBytes{}), out);
                           if (rst < 0) {
                               LOGIN_CLIENT_LOG(2, "insert err: " + std::to_string(rst));
                               return std::nullopt;
                           }
                           return out;
                       });
    if (!written.ok()) {
        LOGIN_CLIENT_LOG(2, "account list not written");
    }
}

// Settles the account number before touching the pasteboard, so a bad account returns its own code
// without any board access. Returns 0 at the end, or one of the kBoard codes.
int PloginAccountBoard::deleteUser(const std::optional<std::string>& account) {
    if (!account) {
        LOGIN_CLIENT_LOG(2, "userAccount param is nil");
        return kBoardNoAccount;
    }
    std::string uinText = client::trimBlanks(*account);
    if (PfloginPlatformData::isPlatNameAccount(uinText)) {
        const auto& names = m_platform.nameDictionary();
        const auto it = names.find(uinText);
        // An unknown name and an entry that yields no string both end up as a null pointer here
        // and share one error code.
        const auto* uin = it == names.end() ? nullptr : it->second.as<std::string>();
        if (uin == nullptr) {
            LOGIN_CLIENT_LOG(2, "userAccount is nil");
            return kBoardNameWithoutUin;
        }
        uinText = *uin;
    }
    // Starts at zero because from_chars leaves the value alone when it finds no digits: "abc"
    // stays 0 and is turned away by the 10000 limit below.
    std::uint64_t wide = 0;
    (void)std::from_chars(uinText.data(), uinText.data() + uinText.size(), wide);
    const auto uin = static_cast<std::uint32_t>(wide);
    if (uin < 10000) {
        LOGIN_CLIENT_LOG(2, "dwUin < 10000");
        return kBoardUinTooSmall;
    }
    auto* boards = m_platform.pasteboards();
    if (boards == nullptr) {
        LOGIN_CLIENT_LOG(2, "pasteboardWithName return nil");
        return kBoardNoPasteboard;
    }
    const PloginUserListCodec codec(m_platform);
    const BoardBytes guid = m_platform.guid();
    const auto key = m_platform.tgtgtKeyFromKeyChain();
    // Carries the codec's error out of the callback, whose own return value can only be bytes or
    // nullopt.
    int refused = 0;
    const auto written =
        boards->update(kAccountListPasteboard, kAccountListType,
                       [&](const std::optional<BoardBytes>& current) -> std::optional<BoardBytes> {
                           // A list never written holds nobody to take off.
                           if (!current || current->empty()) {
                               return std::nullopt;
                           }
                           BoardBytes out;
                           const int rst = codec.deleteUserInfoFromPasteboard(
                               uin, guid, boardKey(key), current.value_or(BoardBytes{}), out);
                           if (rst < 0) {
                               LOGIN_CLIENT_LOG(2, "delete err: " + std::to_string(rst));
                               refused = rst;
                               return std::nullopt;
                           }
                           return out;
                       });
    // Must come before the check on written, or a refusal by the codec could be reported as a
    // missing pasteboard.
    if (refused != 0) {
        return kBoardDeleteRefused;
    }
    if (!written.ok()) {
        LOGIN_CLIENT_LOG(2, "pasteboardWithName return nil");
        return kBoardNoPasteboard;
    }
    return 0;
}

std::map<std::string, std::string> quickLoginAdUrls(const QuickLoginAdSettings& settings,
                                                    std::string_view account, std::string_view bundleId) {
    // Dots become folders: "com.example.app" gives "com/example/app", so the icon URL ends in
    // "/pflogin/app/com/example/app/icon.png".
    std::string bundlePath(bundleId);
    for (char& c : bundlePath) {
        if (c == '.') {
            c = '/';
        }
    }
    const std::string trimmed = client::trimBlanks(account);
    // Without the empty check, a blank account would equal an unset test account and select the
    // test folder.
    const bool test = !settings.testAccount.empty() && trimmed == settings.testAccount;
    const std::string folder = test ? "test" : "app";
    LOGIN_CLIENT_LOG(4, "Account=" + trimmed + ", test=" + folder);
    const std::string base = settings.imageServer + "/pflogin/" + folder + "/" + bundlePath + "/";
    return {{"IconUrl", base + "icon.png"},
            {"AdImgUrl", base + "ad_img.png"},
            {"ProfileUrl", base + "profile.js"}};
}

// Reads a u16 count, then that many fields of u16 tag, u16 length and value. Returns 0 on success,
// -1 on malformed input, or the nonzero code found in a tag 1 field. A count of zero succeeds and
// leaves user untouched; a tag 2 field is stored at once, so user may already be changed when a
// later field fails.
int readQuickLoginBuffInfo(std::string_view base64, PloginUserInfo& user) {
    const auto data = Base64::dataWithBase64EncodedString(base64);
    if (!data) {
        return -1;
    }
    LOGIN_CLIENT_LOG(4, "quick login buff: text " + std::to_string(base64.size()) + ", bytes " +
                            std::to_string(data->size()));
    if (data->size() > kQuickLoginBuffLimit) {
        return -1;
    }
    ReadCursor cur(*data);
    std::uint16_t count = 0;
    if (buf_read_u16(cur, count) != 0) {
        return -1;
    }
    for (std::uint16_t i = 0; i < count; ++i) {
        std::uint16_t tag = 0;
        std::uint16_t length = 0;
        std::span<const std::uint8_t> value;
        if (buf_read_u16(cur, tag) != 0 || buf_read_u16(cur, length) != 0 || !cur.take(length, value)) {
            return -1;
        }
        // A separate cursor confines reads to this value. The outer one has already moved past it,
        // so other tags and leftover bytes are skipped.
        ReadCursor field(value);
        if (tag == 2) {
            std::uint64_t uin = 0;
            std::vector<char> nick(kQuickLoginBuffLimit, '\0');
            if (buf_read_u64(field, uin) != 0 || buf_read_string(field, nick) != 0) {
                return -1;
            }
            user.dwUserUin = static_cast<std::uint32_t>(uin);
            // Copies up to the first zero byte, so the zero padding of the buffer does not end up
            // in the name.
            user.sNickName = std::string(nick.data());
        } else if (tag == 1) {
            std::uint32_t code = 0;
            if (buf_read_u32(field, code) != 0) {
                return -1;
            }
            // A nonzero code ends parsing here, before the text and any remaining fields are read.
            // With code 0 the text must still be readable, but it is not kept.
            if (code != 0) {
                return static_cast<int>(code);
            }
            std::vector<char> text(kQuickLoginBuffLimit, '\0');
            if (buf_read_string(field, text) != 0) {
                return -1;
            }
        }
    }
    return 0;
}

}  // namespace login
