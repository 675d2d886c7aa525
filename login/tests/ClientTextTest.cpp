// The Base64 codec and the message table.

#include <gtest/gtest.h>

#include "login/Base64.h"
#include "login/PloginWordingTable.h"
#include "support/Hex.h"

namespace login {
namespace {

using testing::bytesOf;

// Width 0 means no wrapping. Otherwise a line holds as many four-character groups as fit: width 10
// breaks after 8 characters, and width 3, too small for one group, does not wrap. A break follows
// a full line even at the very end, as for "abcdef" at 8, but not after a group that ends in
// padding.
TEST(Base64, EncodesTheStandardVectorsAndWrapsWholeLines) {
    const struct {
        std::string in;
        std::size_t width;
        // Empty input gives no value, not an empty string.
        std::optional<std::string> out;
    } cases[] = {
        // RFC 4648, section 10.
        {"", 0, std::nullopt},
        {"f", 0, "Zg=="},
        {"fo", 0, "Zm8="},
        {"foo", 0, "Zm9v"},
        {"foob", 0, "Zm9vYg=="},
        {"fooba", 0, "Zm9vYmE="},
        {"foobar", 0, "Zm9vYmFy"},
        // Wrapping.
        {"abc", 4, "YWJj\r\n"},
        {"ab", 4, "YWI="},
        {"a", 4, "YQ=="},
        {"abcdefg", 8, "YWJjZGVm\r\nZw=="},
        {"abcdef", 8, "YWJjZGVm\r\n"},
        {"abcdef", 3, "YWJjZGVm"},
        {"abcdefghijklmnop", 10, "YWJjZGVm\r\nZ2hpamts\r\nbW5vcA=="},
        {"\xff\xfe\xfd", 0, "//79"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in + " / " + std::to_string(c.width));
        // The byte and the string entry points must agree on each row.
        EXPECT_EQ(Base64::base64EncodedDataWithWrapWidth(bytesOf(c.in), c.width), c.out);
        EXPECT_EQ(Base64::base64EncodedStringWithWrapWidth(c.in, c.width), c.out);
    }
    // Six UTF-8 bytes become eight characters without padding.
    EXPECT_EQ(Base64::base64EncodedString("语音"), "6K+t6Z+z");
}

// Padding is skipped like any other foreign character, so "Y=W=J=j" reads as "YWJj". Three
// characters carry 18 bits and yield two bytes; a single one has 6 bits, too few for a byte, and
// gives no value.
TEST(Base64, DecodingSkipsWhatIsNotInTheAlphabet) {
    const struct {
        const char* name;
        std::string in;
        std::optional<std::string> out;
    } cases[] = {
        {"plain", "Zm9vYmFy", "foobar"},
        {"padded", "Zm9vYg==", "foob"},
        {"breaks and blanks", " YW\r\nJ j\t", "abc"},
        {"no padding", "YWI", "ab"},
        {"one character", "Y", std::nullopt},
        {"empty", "", std::nullopt},
        {"only padding and blanks", "== =\r\n", std::nullopt},
        {"non-ASCII characters", "Y\xc3\xa9WJj", "abc"},
        {"padding inside", "Y=W=J=j", "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = Base64::dataWithBase64EncodedString(c.in);
        if (c.out) {
            // Stops the test before the dereference below if nothing was decoded.
            ASSERT_TRUE(bytes.has_value());
            EXPECT_EQ(std::string(bytes->begin(), bytes->end()), *c.out);
        } else {
            EXPECT_FALSE(bytes.has_value());
        }
        EXPECT_EQ(Base64::stringWithBase64EncodedString(c.in), c.out);
    }
    EXPECT_EQ(Base64::base64DecodedString("6K+t6Z+z"), "语音");
    // Bytes that are no UTF-8 text decode as data only.
    EXPECT_TRUE(Base64::base64DecodedData("//79").has_value());
    // The text stands for FF FE FD, the bytes of the last encoding row.
    EXPECT_FALSE(Base64::base64DecodedString("//79").has_value());
}

TEST(PloginWordingTable, TextsFollowTheLanguageReadAtEachLookup) {
    std::int32_t language = 0;
    // The lambda refers to the local variable, so a change made after construction shows at the
    // next lookup.
    const PloginWordingTable table([&] { return language; });
    // 0 and 2052 lead to the same Simplified Chinese texts, 1028 to Traditional Chinese and 1033
    // to English.
    const struct {
        std::int32_t language;
        const char* loginFailed;
        const char* qrExpired;
    } cases[] = {
        {0, "登录失败", "二维码已过期，请重新获取二维码"},
        {1028, "登錄失敗", "二維碼已過期，請重新獲取二維碼"},
        {1033, "Unable to login", "Expired QR code, please get a new one"},
        {2052, "登录失败", "二维码已过期，请重新获取二维码"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        language = c.language;
        EXPECT_EQ(table.wording("kWordingLoginFailed"), c.loginFailed);
        EXPECT_EQ(table.wording("kWordingQrTimeExpired"), c.qrExpired);
        // A key the table does not know comes back as the text itself.
        EXPECT_EQ(table.wording("kWordingUnknown"), "kWordingUnknown");
        EXPECT_EQ(table.wording("kWordingOKEN"), "kWordingOKEN");
    }
    // The longer texts are compared word for word; the Simplified one starts with "NN" and the
    // Traditional one with a single "N".
    language = 0;
    EXPECT_EQ(table.wording("kWordingNeedPic"),
              "NN安全中心温馨提示：有人频繁尝试登录您的帐号，为了阻止软件自动尝试，请您填写验证码。");
    EXPECT_EQ(table.wording("kWordingUsingTestEnv"),
              "您正在使用PFLogin的测试环境，请务必于提交AppStore前切换到正式环境!!!"
              "（不调用setRemortServer:andPort即切换到了正式环境）");
    language = 1028;
    EXPECT_EQ(table.wording("kWordingNeedPic"),
              "N安全中心溫馨提示：有人頻繁嘗試登錄您的帳號，為了阻止軟體自動嘗試，請您填寫驗證碼。");
    language = 1033;
    // The odd spelling of these two keys is part of the lookup; a key that does not match would
    // come back unchanged.
    EXPECT_EQ(table.wording("kWordingRefressh"), "Please refresh this page.");
    EXPECT_EQ(table.wording("kWordingNeedCurrectAccount"), "Please enter a valid account number.");
}

}  // namespace
}  // namespace login
