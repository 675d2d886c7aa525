// The web screens' addresses as the window builds them from a settings file: the recovery and
// agreement hosts named there, or the built-in ones that lead nowhere; the announcement page the
// settings screen and the personal centre open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GuiClient.h"
#include "client/ClientSettings.h"
#include "hall/profile/SettingController.h"
#include "hall/web/PageController.h"

namespace app::webaddressestest {
namespace {

// Each row's settings text is parsed, turned into web settings and then into the three page
// addresses, which are compared whole with the expected ones. The rows name no host, one host or
// two, so they show that naming one leaves the others at their built-in hosts.
TEST(WebPageAddresses, ComeFromTheSettingsHosts) {
    struct Row {
        const char* name;
        const char* settings;
        std::string forget;
        std::string agreement;
        std::string announce;
    };
    const std::vector<Row> rows = {
        {"neither named", "{}", "http://account.invalid/account/recover/mobile_index",
         "http://www.invalid/mobile/rv_m_license.html", "http://news.invalid/news/announce/list_1.shtml"},
        {"both named, with ports",
         R"({"recovery_host": "127.0.0.1:8080", "agreement_host": "pages.test:81"})",
         "http://127.0.0.1:8080/account/recover/mobile_index",
         "http://pages.test:81/mobile/rv_m_license.html", "http://news.invalid/news/announce/list_1.shtml"},
        {"recovery alone", R"({"recovery_host": "account.test"})",
         "http://account.test/account/recover/mobile_index", "http://www.invalid/mobile/rv_m_license.html",
         "http://news.invalid/news/announce/list_1.shtml"},
        {"agreement alone, IPv6", R"({"agreement_host": "[::1]:8081"})",
         "http://account.invalid/account/recover/mobile_index", "http://[::1]:8081/mobile/rv_m_license.html",
         "http://news.invalid/news/announce/list_1.shtml"},
        {"announcements named", R"({"announce_host": "127.0.0.1:8090"})",
         "http://account.invalid/account/recover/mobile_index", "http://www.invalid/mobile/rv_m_license.html",
         "http://127.0.0.1:8090/news/announce/list_1.shtml"},
    };
    for (const auto& row : rows) {
        const auto read = client::parseClientSettings(row.settings);
        // Guards the dereference below. A failed parse ends the whole test, so later rows do not
        // run, while a wrong address lets them go on.
        ASSERT_TRUE(read.settings) << row.name << ": " << read.error;
        const hall::WebSettings web = webSettings(*read.settings);
        // All three addresses are checked in every row, so a host that reached the wrong page
        // would show.
        EXPECT_EQ(hall::forgetPageUrl(web), row.forget) << row.name;
        EXPECT_EQ(hall::agreementPageUrl(web), row.agreement) << row.name;
        EXPECT_EQ(hall::announcePageUrl(web), row.announce) << row.name;
    }
}

}  // namespace
}  // namespace app::webaddressestest
