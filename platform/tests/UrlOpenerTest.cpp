/*
 * Checks how UrlOpener cuts the scheme out of a URL and how a URL then reaches the handler
 * registered for that scheme. A handler is registered together with a loop, and open() answers
 * before the handler has run, so the test drives a ManualLoop by hand to see the delivery.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ManualLoop.h"
#include "platform/UrlOpener.h"

namespace platform::urltest {
namespace {

TEST(UrlOpener, SchemeOfAUrl) {
    struct Case {
        const char* url;
        const char* scheme;
    };
    // Schemes come back in lower case. The colon alone ends one, so "a+b-c.d:rest" needs no
    // slashes, and an empty result means no valid scheme.
    for (const Case& c : {Case{"didirezevi://QLogin/x/path;appid=1", "didirezevi"},
                          Case{"PfloginQuickLogin://x", "pfloginquicklogin"}, Case{"a+b-c.d:rest", "a+b-c.d"},
                          Case{"://nothing", ""}, Case{"1abc://x", ""}, Case{"no scheme here", ""},
                          Case{"sp ace://x", ""}, Case{"", ""}}) {
        EXPECT_EQ(UrlOpener::schemeOf(c.url), c.scheme) << c.url;
    }
}

TEST(UrlOpener, OpensOnlyRegisteredSchemesOnTheirLoop) {
    ManualLoop loop;
    UrlOpener opener;
    std::vector<std::string> opened;
    EXPECT_FALSE(opener.canOpen("app://x"));
    EXPECT_FALSE(opener.open("app://x"));
    opener.registerScheme("App", loop, [&](const std::string& url) { opened.push_back(url); });
    EXPECT_TRUE(opener.canOpen("APP://x"));
    EXPECT_FALSE(opener.canOpen("other://x"));
    // Without a colon this is no URL of the registered scheme.
    EXPECT_FALSE(opener.canOpen("app"));
    ASSERT_TRUE(opener.open("app://localhost/path;action=2"));
    // Delivered later, on the handler's loop.
    EXPECT_TRUE(opened.empty());
    loop.runUntilIdle();
    EXPECT_EQ(opened, std::vector<std::string>{"app://localhost/path;action=2"});
    // Registered as "App", removed as "app": removal ignores case too.
    opener.unregisterScheme("app");
    EXPECT_FALSE(opener.canOpen("app://x"));
    EXPECT_FALSE(opener.open("app://x"));
}

}  // namespace
}  // namespace platform::urltest
