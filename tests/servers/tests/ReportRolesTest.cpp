// The login server's requests over the wire (TCP and its HTTP path), its transfer service with the
// login-process report, the statistics uploads and the join-event report: each request is built
// here from its record; the right one is answered, one that departs is refused with its rule.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "SuiteTestKit.h"
#include "login/RandomSource.h"
#include "login/TeaCipher.h"
#include "platform/Zlib.h"
#include "servers/Suite.h"
#include "servers/Ticket.h"
#include "statsserver/StatsServer.h"

namespace servers::reporttest {
namespace {

using Bytes = std::vector<std::uint8_t>;

using testkit::putBig;
using testkit::refusalLogged;
using ReportRig = testkit::RoleRig;

void append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes teaEncrypt(const Bytes& plain, const Bytes& key) {
    return login::tea_encrypt(plain, login::TeaKeyView(key.data(), 16), login::secureRandomSource())
        .value_or(Bytes{});
}

Bytes teaDecrypt(std::span<const std::uint8_t> cipher, const Bytes& key) {
    return login::tea_decrypt(cipher, login::TeaKeyView(key.data(), 16)).value_or(Bytes{});
}

// Sends the bytes on a new connection to the port and reads until the server closes it or a
// whole frame (leading 0x02, u16 length) has come; empty when nothing came.
Bytes exchange(std::uint16_t port, const Bytes& request, bool frame) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    Bytes reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        for (;;) {
            if (frame && reply.size() >= 3 &&
                reply.size() >= static_cast<std::size_t>(reply[1] << 8 | reply[2])) {
                break;
            }
            pollfd fds{fd, POLLIN, 0};
            if (::poll(&fds, 1, 5000) != 1) {
                break;
            }
            std::uint8_t buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            reply.insert(reply.end(), buffer, buffer + n);
        }
    }
    ::close(fd);
    return reply;
}

std::string httpRequest(const std::string& method, const std::string& path,
                        const std::vector<std::string>& headers, const Bytes& body) {
    std::string text = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& header : headers) {
        text += header + "\r\n";
    }
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    text.append(body.begin(), body.end());
    return text;
}

// --- the login server

constexpr std::uint16_t kClientVersion = 8001;

// A login request frame: 0x02, the length, the client head (version, command 0x0810, sequence,
// uin, ext 3, command version 7, retry 0, client type 1, pub no, instance), the key block (0x01,
// key mode 2, the frame key, 0x01 0x02, no public key) and the records under the frame key, 0x03.
Bytes loginFrame(std::uint32_t uin, std::uint16_t subCmd,
                 const std::vector<std::pair<std::uint16_t, Bytes>>& records, const Bytes& frameKey) {
    Bytes body;
    putBig(body, subCmd, 2);
    putBig(body, records.size(), 2);
    for (const auto& [tag, value] : records) {
        putBig(body, tag, 2);
        putBig(body, value.size(), 2);
        append(body, value);
    }
    const Bytes cipher = teaEncrypt(body, frameKey);
    Bytes frame{0x02};
    putBig(frame, 0, 2);
    putBig(frame, kClientVersion, 2);
    putBig(frame, 0x0810, 2);
    putBig(frame, 1, 2);
    putBig(frame, uin, 4);
    frame.insert(frame.end(), {3, 7, 0});
    putBig(frame, 1, 4);
    putBig(frame, 0, 4);
    putBig(frame, 0, 4);
    frame.insert(frame.end(), {0x01, 2});
    append(frame, frameKey);
    frame.insert(frame.end(), {0x01, 0x02, 0, 0});
    append(frame, cipher);
    frame.push_back(0x03);
    frame[1] = static_cast<std::uint8_t>(frame.size() >> 8);
    frame[2] = static_cast<std::uint8_t>(frame.size());
    return frame;
}

// The reply code of a login reply frame (0x02, length, 13-byte head, the body under the frame key:
// sub-command, code, ...); none when none came.
std::optional<std::uint8_t> loginReplyCode(const Bytes& frame, const Bytes& frameKey) {
    if (frame.size() < 18 || frame[0] != 0x02 || frame.back() != 0x03) {
        return std::nullopt;
    }
    const Bytes body = teaDecrypt(std::span(frame).subspan(16, frame.size() - 17), frameKey);
    return body.size() >= 3 ? std::optional<std::uint8_t>(body[2]) : std::nullopt;
}

// The login rule over the wire, on TCP and on the HTTP path: a name to uin that carries its
// name is answered, one without it answered 1; the HTTP path takes only a POST of one frame to
// the login proxy's path.
TEST(LoginStrict, RequestsOverTheWire) {
    const Bytes key(16, 0x4B);
    const Bytes named = loginFrame(10001, 4, {{0x112, bytesOf("10001")}, {0x116, {0}}}, key);
    const Bytes nameless = loginFrame(10001, 4, {{0x116, {0}}}, key);
    const char* const kNoName = "a name to uin carries 0x112";
    const struct {
        const char* name;
        // Empty: the frame on the TCP listener.
        std::string method;
        std::string path;
        Bytes body;
        // The REFUSED line after "REFUSED login "; null: none.
        std::string refusedCommand;
        const char* refused;
        // The HTTP status (0 on TCP), and the reply code of the frame that comes back.
        int status;
        std::optional<std::uint8_t> code;
    } rows[] = {
        {"name to uin", "", "", named, "", nullptr, 0, 0},
        {"name to uin without the name", "", "", nameless, "0x0810/4", kNoName, 0, 1},
        {"name to uin over HTTP", "POST", "/cgi-bin/plogin_proxy_login", named, "", nullptr, 200, 0},
        {"name to uin without the name over HTTP", "POST", "/cgi-bin/plogin_proxy_login", nameless,
         "0x0810/4", kNoName, 200, 1},
        {"a login frame got by GET",
         "GET",
         "/cgi-bin/plogin_proxy_login",
         {},
         "GET /cgi-bin/plogin_proxy_login",
         "method is POST",
         400,
         std::nullopt},
        {"a login frame posted elsewhere", "POST", "/login", named, "POST /login",
         "path is /cgi-bin/plogin_proxy_login", 400, std::nullopt},
        {"a body that is no frame", "POST", "/cgi-bin/plogin_proxy_login", bytesOf("hello"),
         "POST /cgi-bin/plogin_proxy_login", "body is one login frame: 02, its length, 03", 400,
         std::nullopt},
    };
    for (const auto& row : rows) {
        ReportRig rig;
        rig.start({"login"});
        Bytes frame;
        if (row.method.empty()) {
            frame = exchange(rig.suite->publishedPort("login"), row.body, true);
        } else {
            const Bytes reply = exchange(rig.suite->publishedPort("login_http"),
                                         bytesOf(httpRequest(row.method, row.path, {}, row.body)), false);
            const std::string text(reply.begin(), reply.end());
            EXPECT_EQ(text.rfind("HTTP/1.1 " + std::to_string(row.status), 0), 0u) << row.name << "\n"
                                                                                   << text;
            const auto bodyAt = text.find("\r\n\r\n");
            if (bodyAt != std::string::npos) {
                frame.assign(reply.begin() + static_cast<std::ptrdiff_t>(bodyAt + 4), reply.end());
            }
        }
        EXPECT_EQ(loginReplyCode(frame, key), row.code) << row.name;
        EXPECT_TRUE(refusalLogged(rig.stoppedLog(), "login " + row.refusedCommand, row.refused)) << row.name;
    }
}

// --- the transfer service

constexpr std::uint32_t kAppid = 0x1000B01;
const Bytes kSessionKey(16, 0x3C);

// The login-process report's text: the keys in their order, the steps in "lst".
std::string reportText(bool withList = true) {
    std::string text =
        R"({"os": "1", "os_v": "12", "app_v": "2.1", "sdk_v": "5", "ksid": "R0c=", )"
        R"("btime": "Dec 14 2026", "bver": "5.3", "device": "x86_64", "app_n": "org.example.rooms")";
    if (withList) {
        text += R"(, "lst": [{"name": "login", "log": []}])";
    }
    return text + R"(, "disp_name": "Rooms"})";
}

// 00 01, the length, the packed text (zlib-packed unless told otherwise).
Bytes reportData(const std::string& text, bool packed = true) {
    const Bytes plain = bytesOf(text);
    const Bytes body = packed ? platform::zlibCompress(plain).value_or(Bytes{}) : plain;
    Bytes data{0x00, 0x01};
    putBig(data, body.size(), 2);
    append(data, body);
    return data;
}

struct TransferSend {
    std::uint32_t uin = 10001;
    std::uint8_t type = 1;
    std::uint32_t role = 85;
    // Whose ST the transfer carries (0: none).
    std::uint32_t stUin = 10001;
    Bytes data = reportData(reportText());
    // The ECDH-back signature the extension carries; empty: no extension.
    Bytes ecdhBackSig;
};

// The body's extension: its length, then u16 count 1 and the TLV 0x172 with the ECDH-back
// signature; a lone length 0 without one.
Bytes transferExtension(const Bytes& ecdhBackSig) {
    if (ecdhBackSig.empty()) {
        return {0};
    }
    Bytes extension{static_cast<std::uint8_t>(ecdhBackSig.size() + 6)};
    putBig(extension, 1, 2);
    putBig(extension, 0x172, 2);
    putBig(extension, ecdhBackSig.size(), 2);
    append(extension, ecdhBackSig);
    return extension;
}

// A transfer frame in the plain form: 0x02, the length, the client head (command 0x0812, command
// version 0), the frame key, the transfer body under it, 0x03. The body: type, payload length,
// appid, role, the ST signature behind its length, the extension, the payload (server time and
// data, under the ST's session key when one is carried).
Bytes transferFrame(const TransferSend& send, const Secret& secret, const Bytes& frameKey) {
    Bytes st;
    Bytes payload;
    putBig(payload, 0x5A5A5A5A, 4);
    append(payload, send.data);
    if (send.stUin != 0) {
        Ticket ticket;
        ticket.uin = send.stUin;
        std::copy(kSessionKey.begin(), kSessionKey.end(), ticket.sessionKey.begin());
        st = sealTicket(ticket, secret);
        payload = teaEncrypt(payload, kSessionKey);
    }
    Bytes body{send.type};
    putBig(body, payload.size(), 2);
    putBig(body, kAppid, 4);
    putBig(body, send.role, 4);
    putBig(body, st.size(), 2);
    append(body, st);
    append(body, transferExtension(send.ecdhBackSig));
    append(body, payload);
    const Bytes cipher = teaEncrypt(body, frameKey);
    Bytes frame{0x02};
    putBig(frame, cipher.size() + 45, 2);
    putBig(frame, kClientVersion, 2);
    putBig(frame, 0x0812, 2);
    putBig(frame, 0, 2);
    putBig(frame, send.uin, 4);
    frame.insert(frame.end(), {3, 0, 0});
    putBig(frame, 1, 4);
    putBig(frame, 0, 4);
    putBig(frame, 0, 4);
    append(frame, frameKey);
    append(frame, cipher);
    frame.push_back(0x03);
    return frame;
}

// The login-process report goes to the transfer service under the ST the suite sealed: the
// service opens it, answers code 0, and refuses (code 1) a report that departs from its record.
TEST(TransferStrict, TheLoginProcessReport) {
    const Bytes key(16, 0x71);
    TransferSend report;
    TransferSend unsigned0 = report;
    unsigned0.type = 0;
    unsigned0.stUin = 0;
    TransferSend otherRole = report;
    otherRole.role = 95;
    TransferSend signedType0 = report;
    signedType0.type = 0;
    TransferSend otherUin = report;
    otherUin.stUin = 10002;
    TransferSend unpacked = report;
    unpacked.data = reportData(reportText(), false);
    TransferSend listless = report;
    listless.data = reportData(reportText(false));
    TransferSend ecdhBack = report;
    ecdhBack.ecdhBackSig = {0xEC, 0xB0, 0x01, 0x02, 0x03};
    const struct {
        const char* name;
        TransferSend send;
        const char* refused;
    } rows[] = {
        {"the report under the ST", report, nullptr},
        {"the report without an ST", unsigned0, nullptr},
        {"another role", otherRole, "role is 85, the login-process report"},
        {"signed but of type 0", signedType0, "type is 1 with an ST signature, 0 without"},
        {"another uin's ST", otherUin, "the ST signature is one the login server gave the head's uin"},
        {"an ECDH-back extension", ecdhBack, "no ECDH-back extension: no reply asked for one"},
        {"the text not packed", unpacked,
         "data is 00 01, its length and a zlib stream of at most 10240 bytes"},
        {"the text without its steps", listless,
         "the report is an object of os \"1\", os_v, app_v, sdk_v, ksid, btime, bver, device, app_n, lst (an "
         "array) and an optional disp_name, in that order"},
    };
    for (const auto& row : rows) {
        ReportRig rig;
        rig.start({"login"});
        const Bytes reply = exchange(rig.suite->publishedPort("login_transfer"),
                                     transferFrame(row.send, rig.world.secret, key), true);
        // 0x02, the length, the 13-byte server head, the reply body under the frame key, 0x03.
        ASSERT_GE(reply.size(), 18u) << row.name << ": the service closed the connection";
        const Bytes body = teaDecrypt(std::span(reply).subspan(16, reply.size() - 17), key);
        ASSERT_GE(body.size(), 5u) << row.name;
        EXPECT_EQ(body[0], row.refused == nullptr ? 0 : 1) << row.name;
        const std::string command = "0x0812/" + std::to_string(row.send.role);
        EXPECT_TRUE(refusalLogged(rig.stoppedLog(), "login " + command, row.refused)) << row.name;
    }
}

// A client whose login fell back on HTTP posts its transfer frames to the transfer port as the
// login proxy's path: the service answers the frame in the body of a 200, and refuses (400) a
// request line that departs from the path's.
TEST(TransferStrict, TheHttpForm) {
    const Bytes key(16, 0x71);
    const struct {
        const char* name;
        std::string method;
        std::string path;
        // The REFUSED line after "REFUSED login "; null: none.
        const char* refused;
    } rows[] = {
        {"the report posted", "POST", "/cgi-bin/plogin_proxy_login", nullptr},
        {"the report posted elsewhere", "POST", "/report",
         "POST /report path is /cgi-bin/plogin_proxy_login"},
    };
    for (const auto& row : rows) {
        ReportRig rig;
        rig.start({"login"});
        const Bytes frame = transferFrame(TransferSend{}, rig.world.secret, key);
        const Bytes reply = exchange(rig.suite->publishedPort("login_transfer"),
                                     bytesOf(httpRequest(row.method, row.path, {}, frame)), false);
        const std::string text(reply.begin(), reply.end());
        EXPECT_EQ(text.rfind(row.refused == nullptr ? "HTTP/1.1 200" : "HTTP/1.1 400", 0), 0u) << row.name;
        if (row.refused == nullptr) {
            const auto bodyAt = text.find("\r\n\r\n");
            ASSERT_NE(bodyAt, std::string::npos) << row.name;
            const Bytes answer(reply.begin() + static_cast<std::ptrdiff_t>(bodyAt + 4), reply.end());
            ASSERT_GE(answer.size(), 18u) << row.name;
            const Bytes body = teaDecrypt(std::span(answer).subspan(16, answer.size() - 17), key);
            ASSERT_GE(body.size(), 5u) << row.name;
            EXPECT_EQ(body[0], 0) << row.name;
        }
        EXPECT_TRUE(refusalLogged(rig.stoppedLog(), "login", row.refused)) << row.name;
    }
}

// --- the statistics uploads

struct Upload {
    std::string method = "POST";
    std::string path = "/mstat/report";
    std::string contentType = "json";
    std::string connection = "keep-alive";
    std::string text;
    // Packs the text behind its length, whatever its size; none: by its size.
    std::optional<bool> gzip{};
};

// The body: RC4 of the text below 256 bytes, else RC4 of its u32 length and a gzip member of it.
std::string uploadRequest(const Upload& upload) {
    const Bytes plain = bytesOf(upload.text);
    const bool gzip = upload.gzip.value_or(plain.size() >= 256);
    Bytes body;
    if (gzip) {
        putBig(body, plain.size(), 4);
        append(body, platform::gzipCompress(plain).value_or(Bytes{}));
    } else {
        body = plain;
    }
    return httpRequest(upload.method, upload.path,
                       {"Connection: " + upload.connection, "Content-Type: " + upload.contentType,
                        std::string("Content-Encoding: ") + (gzip ? "rc4,gzip" : "rc4")},
                       statsserver::rc4(statsserver::kDefaultKey, body));
}

std::string events(int count, const std::string& event) {
    std::string text = "[";
    for (int i = 0; i < count; ++i) {
        text += (i == 0 ? "" : ",") + event;
    }
    return text + "]";
}

TEST(StatisticsStrict, EachRuleRefusesTheUploadThatBreaksIt) {
    const std::string custom = R"({"ts":1797324965,"si":7,"idx":3,"et":1000,"mid":"none","ei":"进房成功率"})";
    const std::string page = R"({"ts":1797324965,"si":7,"idx":4,"et":1,"mid":"none","pi":"hall"})";
    const struct {
        const char* name;
        Upload upload;
        // The REFUSED line after "REFUSED statistics <method> <path> "; null: none.
        const char* refused;
    } rows[] = {
        {"one event", {.text = events(1, custom)}, nullptr},
        {"many events, packed", {.text = events(8, page)}, nullptr},
        {"many events, not packed",
         {.text = events(8, page), .gzip = false},
         "body is the text under RC4 below 256 bytes, else its length and a gzip member of it under RC4"},
        {"one event, packed",
         {.text = events(1, custom), .gzip = true},
         "body is the text under RC4 below 256 bytes, else its length and a gzip member of it under RC4"},
        {"another content type",
         {.contentType = "application/json", .text = events(1, custom)},
         "Content-Type is json"},
        {"a closing connection",
         {.connection = "close", .text = events(1, custom)},
         "Connection is keep-alive"},
        {"another path", {.path = "/report", .text = events(1, custom)}, "path is /mstat/report"},
        {"an event without mid",
         {.text = R"([{"ts":1,"si":7,"idx":3,"et":1}])"},
         "every event carries ts, si, idx, et and mid, and a custom event (et 1000) its ei"},
        {"a custom event without ei",
         {.text = R"([{"ts":1,"si":7,"idx":3,"et":1000,"mid":"none"}])"},
         "every event carries ts, si, idx, et and mid, and a custom event (et 1000) its ei"},
        {"an object, not an array", {.text = custom}, "the text is a JSON array of events"},
    };
    for (const auto& row : rows) {
        ReportRig rig;
        rig.start({"statistics"});
        const Bytes reply =
            exchange(rig.suite->publishedPort("statistics"), bytesOf(uploadRequest(row.upload)), false);
        const std::string text(reply.begin(), reply.end());
        EXPECT_EQ(text.rfind(row.refused == nullptr ? "HTTP/1.1 200" : "HTTP/1.1 400", 0), 0u) << row.name;
        EXPECT_TRUE(refusalLogged(rig.stoppedLog(), "statistics " + row.upload.method + " " + row.upload.path,
                                  row.refused))
            << row.name;
    }
}

// The role logs what came since its last look, each upload once and in arrival order, however the
// uploads and its looks interleave; it keeps none of them afterwards.
TEST(StatisticsRole, EachUploadIsLoggedOnceWhateverTheLooksBetween) {
    const std::string custom = R"({"ts":1797324965,"si":7,"idx":3,"et":1000,"mid":"none","ei":"进房成功率"})";
    ReportRig rig;
    rig.start({"statistics"});
    const std::uint16_t port = rig.suite->publishedPort("statistics");
    const auto send = [&](const Upload& upload) {
        (void)exchange(port, bytesOf(uploadRequest(upload)), false);
    };
    send({.text = events(1, custom)});
    rig.suite->poll();
    rig.suite->poll();
    send({.text = events(2, custom)});
    send({.path = "/report", .text = events(1, custom)});
    rig.suite->poll();
    send({.text = events(3, custom)});
    const std::string log = rig.stoppedLog();
    // Each exchange line's number and the first word of its summary.
    const std::regex exchangeLine(R"( statistics conn=(\d+) in POST \S+ uin=0 len=\d+ (\S+))");
    std::vector<std::string> logged;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), exchangeLine); it != std::sregex_iterator();
         ++it) {
        logged.push_back((*it)[1].str() + " " + (*it)[2].str());
    }
    EXPECT_EQ(logged, (std::vector<std::string>{"1 events=1", "2 events=2", "3 refused", "4 events=3"}))
        << log;
}

// An HTTP role drops a request whose length does not read and goes on serving the next one.
TEST(HttpRoles, AnUnreadableContentLengthEndsOnlyItsConnection) {
    ReportRig rig;
    rig.start({"statistics"});
    const std::uint16_t port = rig.suite->publishedPort("statistics");
    for (const char* length : {"x", "-1", "99999999999999999999999"}) {
        const std::string request =
            std::string("POST /mstat/report HTTP/1.1\r\nContent-Length: ") + length + "\r\n\r\nxx";
        EXPECT_TRUE(exchange(port, bytesOf(request), false).empty()) << length;
    }
    const std::string upload =
        uploadRequest({.text = R"([{"ts":1,"si":7,"idx":3,"et":1000,"mid":"none","ei":"x"}])"});
    const Bytes reply = exchange(port, bytesOf(upload), false);
    EXPECT_EQ(std::string(reply.begin(), reply.end()).rfind("HTTP/1.1 200", 0), 0u);
}

// --- the join-event report

// The report packet of uin 20000, counters 3, 1, 0, 0, 2, 0, 0 and sequence 0, as its record's
// example gives it; the suite's accounts have no 20000, so the rows put 20001 in (a1 9c 01).
const Bytes kReportExample = {0xf1, 0x00, 0x00, 0x00, 0x00, 0x26, 0x08, 0xc6, 0x3e, 0x10, 0xa0,
                              0x9c, 0x01, 0x1a, 0x1a, 0x08, 0xc8, 0xdf, 0x02, 0x10, 0x01, 0x1a,
                              0x0e, 0x08, 0x03, 0x08, 0x01, 0x08, 0x00, 0x08, 0x00, 0x08, 0x02,
                              0x08, 0x00, 0x08, 0x00, 0x38, 0x00, 0x40, 0x00, 0x20, 0xc6, 0x3e};
constexpr std::size_t kUinLowByte = 10;
constexpr std::size_t kFlagValue = 38;

Bytes reportOf(std::uint8_t uinLowByte, const std::function<void(Bytes&)>& change = {}) {
    Bytes packet = kReportExample;
    packet[kUinLowByte] = uinLowByte;
    if (change) {
        change(packet);
    }
    return packet;
}

TEST(JoinEventStrict, EachRuleRefusesTheReportThatBreaksIt) {
    const struct {
        const char* name;
        Bytes packet;
        const char* refused;
    } rows[] = {
        {"the report of 20001", reportOf(0xa1), nullptr},
        {"the report of a uin with no account", reportOf(0xa0), "report_uin is a signed-in account"},
        {"a second byte of 1", reportOf(0xa1, [](Bytes& p) { p[1] = 1; }),
         "starts with F1 00 and the message length"},
        {"report_flag 1", reportOf(0xa1, [](Bytes& p) { p[kFlagValue] = 1; }),
         "report_flag is 0 and report_seq present"},
        {"report_reserved 0",
         reportOf(0xa1,
                  [](Bytes& p) {
                      // Field 5 as a varint (28 00) after the message: two bytes more.
                      p.insert(p.end(), {0x28, 0x00});
                      p[5] += 2;
                  }),
         "report_reserved is absent"},
        {"six counters",
         reportOf(0xa1,
                  [](Bytes& p) {
                      // One 08 00 less: the array, the item and the message each two bytes shorter.
                      p.erase(p.begin() + 35, p.begin() + 37);
                      p[5] -= 2;
                      p[14] -= 2;
                      p[22] -= 2;
                  }),
         "uint_array holds the 7 counters; str_data, bytes_data and double_array absent"},
    };
    for (const auto& row : rows) {
        ReportRig rig;
        rig.start({"join_events"});
        const Bytes reply = exchange(rig.suite->publishedPort("join_events"), row.packet, false);
        const Bytes expected{0xF1, static_cast<std::uint8_t>(row.refused == nullptr ? 0 : 1)};
        EXPECT_EQ(reply, expected) << row.name;
        EXPECT_TRUE(refusalLogged(rig.stoppedLog(), "join_events report", row.refused)) << row.name;
    }
}

}  // namespace
}  // namespace servers::reporttest
