// The update check against a local HTTP peer: the request document and headers, the reply's head
// and document, the follow-up query after a positive check, and the failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "hall/update/UpdateManager.h"
#include "peers/HttpPeer.h"
#include "platform/Http.h"
#include "platform/ManualLoop.h"
#include "platform/Net.h"

namespace uitest::update {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The request for uin 10001, mode 1, as a reader of the format writes it by hand.
constexpr const char* kFullQuery10001 =
    R"(<?xml version="1.0" encoding="utf-8"?><request><protocol_version>4</protocol_version>)"
    R"(<query><mode>1</mode></query><client_info><module>)"
    R"(<guid>{7A1E2C90-3B6F-4D8A-9E21-6C0F5B3A7D12}</guid><language>2052</language>)"
    R"(<version>8006</version><pubno>8006</pubno></module><os><major>1</major><minor>1</minor>)"
    R"(<sp_major>0</sp_major><sp_minor>0</sp_minor><bits>32</bits></os><identity>)"
    R"(<number>10001</number><richflag/></identity></client_info></request>)";

// A reply body: the head length (counting itself), a head of that length less two, the document.
Bytes reply(std::size_t headLength, const std::string& document, std::size_t headBytes) {
    // The field is big-endian: 400 is 0x0190 and goes out as 0x01, 0x90. The declared length and
    // the number of head bytes are separate arguments, so a row can announce a head that is not
    // there.
    Bytes body = {static_cast<std::uint8_t>(headLength >> 8), static_cast<std::uint8_t>(headLength)};
    body.insert(body.end(), headBytes, 'h');
    body.insert(body.end(), document.begin(), document.end());
    return body;
}
// The usual form declares an honest length: the default 6 writes the two length bytes and four
// bytes of head, and 2 writes no head at all. The comparison keeps the unsigned subtraction from
// wrapping for 0 and 1.
Bytes reply(const std::string& document, std::size_t headLength = 6) {
    return reply(headLength, document, headLength >= 2 ? headLength - 2 : 0);
}

const std::string kCheckNo = "<reply><result><code>0</code></result></reply>";
// The newline and space before the result element put a text node ahead of it, which the reader
// has to pass over to find the code. The code is 2 rather than 1, and the table below expects it
// to bring the full query too.
const std::string kCheckYes = "<reply>\n <result><code>2</code></result></reply>";
// Two urls stand in the package so that the choice shows: the rows expect the second, ending in
// /b.
const std::string kOffer =
    "<reply><result><code>1</code></result><update_config><strategy>1</strategy>"
    "<features>修复问题</features><package><url>http://127.0.0.1/a</url><url>http://127.0.0.1/b</url>"
    "</package></update_config></reply>";

// Keeps each report in two vectors of equal length, so results[i] and messages[i] belong to one
// call. A report without a message is stored as an empty string.
class Listener final : public hall::UpdateDelegate {
public:
    void onUpdateResult(int result, const std::optional<std::string>& errorMsg) override {
        results.push_back(result);
        messages.push_back(errorMsg.value_or(""));
    }
    std::vector<int> results;
    std::vector<std::string> messages;
};

// The members are built in the order they are declared, and that order matters: the client takes
// the resolver, and the manager takes the loop, the client and the peer's address. Destruction
// runs backwards, so the manager goes before everything it was given.
struct UpdateRig {
    explicit UpdateRig(peers::HttpPeer::Handler handler) : peer(std::move(handler)) {}
    platform::ManualLoop loop;
    platform::StaticResolver resolver;
    platform::HttpClient http{resolver};
    peers::HttpPeer peer;
    std::shared_ptr<Listener> listener = std::make_shared<Listener>();
    std::unique_ptr<hall::UpdateManager> manager = std::make_unique<hall::UpdateManager>(
        loop, http, peer.url("/queryversionupdate"), [] { return 10001U; });

    // Once n results are in, the loop is run until idle so that a surplus report is recorded too
    // and fails the exact comparisons in the tests. The assertion only leaves this helper; the
    // calling test goes on after a timeout.
    void waitForResults(std::size_t n) {
        ASSERT_TRUE(loop.runUntil([&] { return listener->results.size() >= n; }));
        loop.runUntilIdle();
    }
};

// Takes the single character after the tag, whose length is the 6: "3" from a check, "1" from a
// full query. A body without the tag gives an empty string, which matches no expected mode.
std::string modeOf(const peers::HttpRequestRecord& request) {
    const std::string body(request.body.begin(), request.body.end());
    const auto at = body.find("<mode>");
    return at == std::string::npos ? "" : body.substr(at + 6, 1);
}

TEST(UpdateRequest, DocumentMatchesByteForByteAndIsWellFormed) {
    EXPECT_EQ(hall::updateRequestXml(hall::kUpdateModeFull, 10001), kFullQuery10001);
    // The largest 32-bit uin must be printed unsigned; passed through a signed type it would come
    // out as -1.
    const std::string check = hall::updateRequestXml(hall::kUpdateModeCheck, 4294967295U);
    EXPECT_NE(check.find("<mode>3</mode>"), std::string::npos);
    EXPECT_NE(check.find("<number>4294967295</number>"), std::string::npos);

    // The process id in the name keeps test processes that run at the same time off each other's
    // file.
    const auto file =
        std::filesystem::temp_directory_path() / ("update_request_" + std::to_string(::getpid()) + ".xml");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before xmllint opens it.
    std::ofstream(file) << kFullQuery10001;
    const std::string command = "xmllint --noout '" + file.string() + "' 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << "xmllint refused the request";
    std::filesystem::remove(file);
}

TEST(UpdateRequest, PostedWithExactlyTheTwoHeaders) {
    UpdateRig rig([](const peers::HttpRequestRecord&) {
        return peers::HttpReply{200, "OK", {}, {reply(kCheckNo)}};
    });
    rig.manager->queryUpdateInfo(rig.listener);
    rig.waitForResults(1);
    const auto requests = rig.peer.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/queryversionupdate");
    EXPECT_EQ(std::string(requests[0].body.begin(), requests[0].body.end()), kFullQuery10001);
    std::vector<std::string> others;
    // Host is left out because it names the peer's own address. The remaining lines are compared
    // as a whole vector, so an extra header, another order or another spelling fails.
    for (const auto& line : requests[0].headerLines) {
        if (line.rfind("Host:", 0) != 0) {
            others.push_back(line);
        }
    }
    EXPECT_EQ(others, (std::vector<std::string>{
                          "Content-Type: application/xml; charset=utf-8",
                          "Content-Length: " + std::to_string(std::string(kFullQuery10001).size())}));
}

TEST(UpdateReply, ReadIntoTheOfferOrRefused) {
    struct Row {
        const char* name;
        bool check;
        std::vector<std::vector<Bytes>> replies;  // in the order of the requests, each in pieces
        std::vector<std::string> modes;
        std::vector<int> results;
        std::int32_t status;
        std::int32_t strategy;
        std::optional<std::string> url;
    };
    // Named because the row with three writes cuts it up by iterators, which must all come from
    // one vector.
    const Bytes offer = reply(kOffer);
    // The tags take 7 and 8 characters, the 15 subtracted here, so the document is exactly 10241
    // bytes long. It is well-formed, which leaves its length as the reason for the refusal.
    const std::string longDocument = "<reply>" + std::string(10241 - 15, ' ') + "</reply>";
    // A positive check is expected to send modes 3 and 1 but report once. The three writes cut the
    // reply after byte 1, inside the length field, and after byte 40, inside the document. Every
    // unreadable reply reports 3 and leaves status, strategy and url as in a new manager.
    const std::vector<Row> rows = {
        {"check, no update", true, {{reply(kCheckNo)}}, {"3"}, {0}, 0, 0, std::nullopt},
        {"check, update: the full query follows and alone is reported",
         true,
         {{reply(kCheckYes)}, {reply(kOffer)}},
         {"3", "1"},
         {0},
         1,
         1,
         "http://127.0.0.1/b"},
        {"head length 2: the document follows the field",
         false,
         {{reply(kOffer, 2)}},
         {"1"},
         {0},
         1,
         1,
         "http://127.0.0.1/b"},
        {"a reply in three writes",
         false,
         {{Bytes(offer.begin(), offer.begin() + 1), Bytes(offer.begin() + 1, offer.begin() + 40),
           Bytes(offer.begin() + 40, offer.end())}},
         {"1"},
         {0},
         1,
         1,
         "http://127.0.0.1/b"},
        {"head length 0", false, {{reply(0, kOffer, 0)}}, {"1"}, {3}, 0, 0, std::nullopt},
        {"head length 1", false, {{reply(1, kOffer, 0)}}, {"1"}, {3}, 0, 0, std::nullopt},
        {"head length past the body", false, {{reply(400, "<a/>", 0)}}, {"1"}, {3}, 0, 0, std::nullopt},
        {"a head of 101 bytes", false, {{reply(kOffer, 103)}}, {"1"}, {3}, 0, 0, std::nullopt},
        {"a document of 10241 bytes", false, {{reply(longDocument)}}, {"1"}, {3}, 0, 0, std::nullopt},
        {"no XML", false, {{reply("not xml")}}, {"1"}, {3}, 0, 0, std::nullopt},
        {"an empty body", false, {{Bytes{}}}, {"1"}, {3}, 0, 0, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The counter and its mutex are declared before the rig because the peer's handler refers
        // to both and must not outlive them.
        std::size_t answered = 0;
        std::mutex mutex;
        UpdateRig rig([&](const peers::HttpRequestRecord&) {
            std::lock_guard lock(mutex);
            peers::HttpReply answer;
            // The nth request gets the nth reply. A request too many gets the last one again
            // instead of an exception from at(), and then shows up as an extra entry in modes.
            answer.pieces = row.replies.at(std::min(answered++, row.replies.size() - 1));
            answer.chunked = answer.pieces.size() > 1;
            return answer;
        });
        if (row.check) {
            rig.manager->checkNeedUpdate(rig.listener);
        } else {
            rig.manager->queryUpdateInfo(rig.listener);
        }
        rig.waitForResults(1);
        EXPECT_EQ(rig.listener->results, row.results);
        std::vector<std::string> modes;
        for (const auto& request : rig.peer.requests()) {
            modes.push_back(modeOf(request));
        }
        // Comparing the whole list also proves that a plain query sends one request and that a
        // negative check sends no second one.
        EXPECT_EQ(modes, row.modes);
        EXPECT_EQ(rig.manager->updateStatus(), row.status);
        EXPECT_EQ(rig.manager->updateStrategy(), row.strategy);
        EXPECT_EQ(rig.manager->updateUrl(), row.url);
        if (row.results.front() == 0 && row.url) {
            EXPECT_EQ(rig.manager->updateDecription(), "修复问题");
        }
        if (row.results.front() != 0) {
            EXPECT_EQ(rig.listener->messages.front(), hall::kUpdateFailedText);
        }
    }
}

TEST(UpdateReply, DocumentReadingRules) {
    const auto secret =
        std::filesystem::temp_directory_path() / ("update_entity_" + std::to_string(::getpid()));
    // The entity points to a file that exists, so a parser that did load it would produce
    // "aSECRET" instead of "a".
    std::ofstream(secret) << "SECRET";
    struct Row {
        const char* name;
        std::string document;
        // In these three fields nullopt means that the element was not found, while 0 or an empty
        // string means that it was there without a usable value.
        std::optional<std::int32_t> status;
        std::optional<std::int32_t> strategy;
        std::optional<std::string> description;
    };
    // In the second row " -12abc" gives -12: the blank is skipped, the sign and digits are read,
    // and reading stops at the letter. The code "x" has no digits and gives 0, not nullopt.
    const std::vector<Row> rows = {
        {"an external entity is not loaded",
         "<!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + secret.string() +
             "\">]><r><update_config><features>a&x;</features></update_config></r>",
         std::nullopt, std::nullopt, "a"},
        {"the leading integer, else 0",
         "<r><update_config><strategy> -12abc</strategy></update_config>"
         "<result><code>x</code></result></r>",
         0, -12, std::nullopt},
        {"a code that is not the first child is no code", "<r><result><x/><code>5</code></result></r>",
         std::nullopt, std::nullopt, std::nullopt},
        {"an empty element reads as empty text", "<r><update_config><features/></update_config></r>",
         std::nullopt, std::nullopt, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto answer = hall::parseUpdateDocument(
            std::span(reinterpret_cast<const std::uint8_t*>(row.document.data()), row.document.size()),
            false);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, row.status);
        EXPECT_EQ(answer->strategy, row.strategy);
        EXPECT_EQ(answer->description, row.description);
    }
    std::filesystem::remove(secret);
}

TEST(UpdateReply, RefusedConnectionAndServerErrorReportOne) {
    std::uint16_t closedPort = 0;
    {
        // The peer lives just long enough to be given a port. After the block nothing listens
        // there, so a connection to it is refused.
        peers::HttpPeer gone([](const peers::HttpRequestRecord&) { return peers::HttpReply{}; });
        closedPort = gone.port();
    }
    struct Row {
        const char* name;
        bool refused;
    };
    for (const Row row : {Row{"refused", true}, Row{"status 500", false}}) {
        SCOPED_TRACE(row.name);
        UpdateRig rig([](const peers::HttpRequestRecord&) {
            // The 500 carries a valid offer whose strategy is 1. If the body were read in spite of
            // the status, the 7 set below would be overwritten.
            return peers::HttpReply{500, "Error", {}, {reply(kOffer)}};
        });
        if (row.refused) {
            // The new manager shares the rig's loop and client and differs in its address alone,
            // so waitForResults works unchanged.
            rig.manager = std::make_unique<hall::UpdateManager>(
                rig.loop, rig.http, "http://127.0.0.1:" + std::to_string(closedPort) + "/queryversionupdate",
                [] { return 10001U; });
        }
        rig.manager->setUpdateStrategy(7);
        rig.manager->queryUpdateInfo(rig.listener);
        rig.waitForResults(1);
        // Both a refused connection and an error status report 1, unlike the 3 that the table
        // above expects for a reply that arrived but could not be read.
        EXPECT_EQ(rig.listener->results, std::vector<int>{1});
        EXPECT_EQ(rig.listener->messages, std::vector<std::string>{hall::kUpdateFailedText});
        EXPECT_EQ(rig.manager->updateStrategy(), 7) << "a failure keeps the old answer";
    }
}

TEST(UpdateReply, NoUrlSendsNothingAndAManagerGoneReportsNothing) {
    platform::ManualLoop loop;
    platform::StaticResolver resolver;
    platform::HttpClient http(resolver);
    auto listener = std::make_shared<Listener>();
    // Without an address the query still returns true, yet the listener hears nothing, not even a
    // failure. A caller cannot wait for a report in this case.
    hall::UpdateManager idle(loop, http, std::nullopt, [] { return 1U; });
    EXPECT_TRUE(idle.queryUpdateInfo(listener));
    loop.runUntilIdle();
    EXPECT_TRUE(listener->results.empty());

    UpdateRig rig([](const peers::HttpRequestRecord&) {
        return peers::HttpReply{200, "OK", {}, {reply(kOffer)}};
    });
    rig.manager->queryUpdateInfo(rig.listener);
    // The manager is destroyed only after the peer has the request, so the query is truly under
    // way. The test has not run the loop since the query, so a result waiting there must find its
    // manager gone.
    ASSERT_TRUE(rig.peer.waitForRequests(1));
    rig.manager.reset();
    rig.loop.runUntilIdle();
    EXPECT_TRUE(rig.listener->results.empty());
}

}  // namespace
}  // namespace uitest::update
