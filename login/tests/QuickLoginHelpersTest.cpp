// The quick-login helpers that run without the run queue: advertisement addresses and the reader
// of a partner application's quick-login information. Buffers below were encoded with python3.

#include <gtest/gtest.h>

#include "login/Base64.h"
#include "login/client/PloginAccountBoard.h"
#include "login/client/PloginSdk.h"
#include "login/client/QuickLoginPackage.h"
#include "testsupport/Hex.h"

namespace login::quickhelperstest {
namespace {

TEST(QuickLoginAdUrl, ThreeAddressesUnderTheBundlePath) {
    const QuickLoginAdSettings settings{"https://img.test", "10001"};
    const auto app = quickLoginAdUrls(settings, "20002", "a.b.c");
    EXPECT_EQ(app, (std::map<std::string, std::string>{
                       {"IconUrl", "https://img.test/pflogin/app/a/b/c/icon.png"},
                       {"AdImgUrl", "https://img.test/pflogin/app/a/b/c/ad_img.png"},
                       {"ProfileUrl", "https://img.test/pflogin/app/a/b/c/profile.js"}}));
    // The test account (trimmed) takes the "test" folder.
    EXPECT_EQ(quickLoginAdUrls(settings, " 10001 ", "a.b.c").at("IconUrl"),
              "https://img.test/pflogin/test/a/b/c/icon.png");
    // Without a test account setting no account is the test account.
    EXPECT_EQ(quickLoginAdUrls(QuickLoginAdSettings{}, "", "x").at("ProfileUrl"),
              "/pflogin/app/x/profile.js");
}

TEST(QuickLoginBuffInfo, ReadsTheBufferOrRefusesIt) {
    struct Case {
        const char* name;
        std::string base64;
        int result;
    };
    const Case cases[] = {
        // uin 0x100002711 with nickname "ann", then status 0 with text "ok"; the data end exactly
        // with the last TLV.
        {"uin and status", "AAIAAgANAAAAAQAAJxEAA2FubgABAAgAAAAAAAJvaw==", 0},
        {"status 7", "AAEAAQAEAAAABw==", 7},
        {"length beyond the data", "AAEACQADYWI=", -1},
        {"no TLV", "AAA=", 0},
        {"unknown tag skipped", "AAEACQADeHl6", 0},
        {"nickname beyond its TLV", "AAEAAgAMAAAAAAAAJxEABWFi", -1},
        {"no count", "", -1},
        {"larger than the buffer", *Base64::base64EncodedDataToString([] {
             std::vector<std::uint8_t> big{0x00, 0x01, 0x00, 0x09, 0x07, 0xEE};
             big.resize(2036, 0);
             return big;
         }()),
         -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PloginUserInfo user;
        EXPECT_EQ(readQuickLoginBuffInfo(c.base64, user), c.result);
    }
    PloginUserInfo user;
    ASSERT_EQ(readQuickLoginBuffInfo(cases[0].base64, user), 0);
    EXPECT_EQ(user.dwUserUin, 10001u);
    EXPECT_EQ(user.sNickName, "ann");
}

TEST(QuickLoginUrl, ParametersFollowTheSemicolonOfThePath) {
    using Params = std::map<std::string, std::string>;
    struct Case {
        const char* url;
        Params params;
    };
    const Case cases[] = {
        {"didirezevi://QLogin/myapp/path;appid=16&subappid=0&scheme=myapp",
         {{"appid", "16"}, {"subappid", "0"}, {"scheme", "myapp"}}},
        // A value ends at its first "=": Base64 loses its padding.
        {"myapp://localhost/path;action=1&data=QUJD+/==", {{"action", "1"}, {"data", "QUJD+/"}}},
        // Keys and values are percent-decoded; a piece without "=" is skipped; the query is not read.
        {"myapp://localhost/path;n%61me=%E4%BD%A0&flag&x=1?y=2", {{"name", "\xE4\xBD\xA0"}, {"x", "1"}}},
        {"myapp://localhost/path?action=2", {}},
        {"myapp:", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(PloginSdk::quickLoginUrlParameters(c.url), c.params);
    }
}

TEST(QuickLoginPackage, ProviderPackageBytes) {
    using testsupport::fromHex;
    struct Row {
        const char* name;
        std::uint64_t uin;
        std::uint32_t appid;
        std::vector<std::uint8_t> records;
        std::vector<std::uint8_t> guid;
        std::string expected;
    };
    const Row rows[] = {
        {"account with three signature records and a GUID", 10001, 0x01000B01,
         fromHex("0003"
                 "01060018A1A1A1A1A1A1A1A1A1A1A1A1A1A1A1A1A1A1A1A1A1A1A1A1"
                 "010C0010C0C0C0C0C0C0C0C0C0C0C0C0C0C0C0C0"
                 "016A000A6E6F2D70696374757265"),
         std::vector<std::uint8_t>(16, 0x3C),
         "0002"
         "0001004E"
         "0000000000002711"
         "01000B01"
         "0040"
         "0003"
         "01060018A1A1A1A1A1A1A1A1A1A1A1A1A1A1A1A1A1A1A1A1A1A1A1A1"
         "010C0010C0C0C0C0C0C0C0C0C0C0C0C0C0C0C0C0"
         "016A000A6E6F2D70696374757265"
         "00020012"
         "0010"
         "3C3C3C3C3C3C3C3C3C3C3C3C3C3C3C3C"},
        {"largest numbers, no records, no GUID",
         ~std::uint64_t{0},
         0xFFFFFFFF,
         {},
         {},
         "00020001000EFFFFFFFFFFFFFFFFFFFFFFFF0000000200020000"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(buildQuickLoginPackage(row.uin, row.appid, row.records, row.guid), fromHex(row.expected));
    }
    // Records that would overflow the account record's length are not packed.
    EXPECT_FALSE(buildQuickLoginPackage(1, 1, std::vector<std::uint8_t>(0xFFFF - 13), {}).has_value());
    EXPECT_TRUE(buildQuickLoginPackage(1, 1, std::vector<std::uint8_t>(0xFFFF - 14), {}).has_value());
}

}  // namespace
}  // namespace login::quickhelperstest
