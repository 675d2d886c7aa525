// The update and feedback roles over HTTP: the version answer from the World, the suggestion
// record decoded into the log, and the refusals of requests that are neither.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SuiteTestKit.h"
#include "platform/Http.h"
#include "platform/Net.h"

namespace servers::hallroles {
namespace {

using testkit::RoleRig;

// A failed exchange marks the test as failed but does not stop it: the caller gets a default
// response and goes on to its own checks.
platform::HttpResponse fetch(const platform::HttpRequest& request) {
    platform::StaticResolver resolver;
    platform::HttpClient http(resolver);
    auto result = http.fetch(request);
    EXPECT_TRUE(result.ok());
    return result.ok() ? result.value() : platform::HttpResponse{};
}

// Content-Type has to stay the first header, because the refusal test changes it through
// headers.front(). The mode goes into the XML unescaped.
platform::HttpRequest versionQuery(std::uint16_t port, const std::string& mode) {
    platform::HttpRequest request;
    request.method = "POST";
    request.url = "http://127.0.0.1:" + std::to_string(port) + "/queryversionupdate";
    const std::string body = R"(<?xml version="1.0" encoding="utf-8"?><request><query><mode>)" + mode +
                             "</mode></query></request>";
    request.body.assign(body.begin(), body.end());
    request.headers = {{"Content-Type", "application/xml; charset=utf-8"},
                       {"Content-Length", std::to_string(body.size())}};
    return request;
}

TEST(UpdateRole, AnswersTheWorldsUpdateAfterAHead) {
    struct Row {
        const char* name;
        std::uint32_t code;
        std::string expected;
    };
    // Each expected text is a fragment searched for in the document. The offer's features hold a
    // bare & in the World and must come back as &amp;, and whatever follows the url is not
    // compared.
    const std::vector<Row> rows = {
        {"no update by default", 0, "<result><code>0</code></result>"},
        {"an offer", 2,
         "<result><code>2</code></result><update_config><strategy>1</strategy>"
         "<features>新 &amp; 快</features><package><url>http://127.0.0.1/a</url>"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RoleRig rig;
        // The row with code 0 leaves the rig's World untouched, so it tests the default and not a
        // written zero.
        if (row.code != 0) {
            rig.world.update = {row.code, 1, "新 & 快", "http://127.0.0.1/a"};
        }
        rig.start({"update"});
        const auto response = fetch(versionQuery(rig.suite->publishedPort("update"), "1"));
        ASSERT_EQ(response.status, 200);
        // This has to stop the row, since the lines below index the head and step four bytes into
        // the body.
        ASSERT_GE(response.body.size(), 4U);
        EXPECT_EQ(response.body[0], 0);
        // The head length is read high byte first: 0 and 4 make 4, which is its own two bytes and
        // two more, so the XML starts at offset 4.
        EXPECT_EQ(response.body[1], 4) << "the head length counts its own two bytes";
        const std::string document(response.body.begin() + 4, response.body.end());
        EXPECT_EQ(document.rfind(R"(<?xml version="1.0" encoding="utf-8"?><response>)", 0), 0U);
        EXPECT_NE(document.find(row.expected), std::string::npos) << document;
        EXPECT_EQ(rig.stoppedLog().find("REFUSED"), std::string::npos);
    }
}

TEST(UpdateRole, RefusesWhatIsNoVersionQuery) {
    RoleRig rig;
    rig.start({"update"});
    auto request = versionQuery(rig.suite->publishedPort("update"), "1");
    // The body stays a valid query, so the content type alone is the reason for the 400.
    request.headers.front().value = "text/plain";
    EXPECT_EQ(fetch(request).status, 400);
    EXPECT_TRUE(
        testkit::refusalLogged(rig.stoppedLog(), "update POST /queryversionupdate", "not a version query"));
}

TEST(FeedbackRole, DecodesTheSuggestionIntoTheLog) {
    struct Row {
        const char* name;
        std::string room;
        std::string comm;
        std::string result;
        std::string logged;
        const char* refused;
    };
    // In the first record 000004D2 is room 1234 and 0006 is the length in bytes of the text after
    // it. The surrogate pair is two 16-bit units, hence 0004. The third row claims 8 bytes over a
    // text of 6, and the fourth carries room 1234 under a ROOM_ID of 7.
    const std::vector<Row> rows = {
        {"abc in sub-room 1234", "1234", "000004D2640006610062006300", "1", "room=1234 text=abc", nullptr},
        {"a pair of surrogates", "0",
         "00000000640004"
         "3DD800DE",
         "1", "room=0 text=\xF0\x9F\x98\x80", nullptr},
        {"a length that is not the text's", "0", "00000000640008610062006300", "0", "",
         "not a suggestion record"},
        {"another room than the header's", "7", "000004D2640006610062006300", "0", "",
         "not a suggestion record"},
        {"no hex", "0", "zz", "0", "", "not a suggestion record"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RoleRig rig;
        rig.start({"feedback"});
        platform::HttpRequest request;
        // The method is left at its default, which the refusal check below expects to be GET; the
        // record itself travels in the COMM header.
        request.url = "http://127.0.0.1:" + std::to_string(rig.suite->publishedPort("feedback")) + "/";
        request.headers = {{"rvSeq", "5"},       {"Version", "861"},    {"BuildVer", "15"},
                           {"MODULE_ID", "100"}, {"ROOM_ID", row.room}, {"USER", "10001"},
                           {"COMM", row.comm}};
        const auto response = fetch(request);
        // The status is 200 for refused records too; the verdict is in the RESULT header, 1 for
        // taken and 0 for refused.
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(platform::findHeader(response.headers, "RESULT"), row.result);
        const std::string log = rig.stoppedLog();
        if (!row.logged.empty()) {
            EXPECT_NE(log.find("suggestion seq=5 user=10001 " + row.logged), std::string::npos) << log;
        }
        EXPECT_TRUE(testkit::refusalLogged(log, "feedback GET /", row.refused));
    }
}

}  // namespace
}  // namespace servers::hallroles
