// The report servers: statistics uploads (deciphered and listed by event), the join-event report
// (counts from the entry paths) and the login library's log upload (opened; lengths and line
// counts only).

#include <nlohmann/json.hpp>

#include "RequestChecks.h"
#include "Roles.h"
#include "login/PloginBytes.h"
#include "login/TeaCipher.h"
#include "peers/HttpPeer.h"
#include "peers/TcpPeer.h"
#include "platform/Zlib.h"
#include "servers/Ticket.h"
#include "statsserver/StatsServer.h"

namespace servers {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Uploads are received and answered by the StatsServer, and this role only drains them at each
// poll. A log line therefore appears at the first poll after the upload came, not at the moment it
// arrived.
class StatisticsRole final : public SuiteRole {
public:
    explicit StatisticsRole(Suite& suite)
        : m_suite(suite),
          // The role logs each upload once and checks it on arrival: the server keeps nothing after.
          m_server(std::make_unique<statsserver::StatsServer>(statsserver::kDefaultKey,
                                                              suite.portToBind("statistics"),
                                                              statsserver::StatsHistory::UntilTaken)) {
        // The check is installed only in strict mode. Without it an upload that breaks a rule is
        // not refused by this check and is still listed with its events.
        if (suite.strict()) {
            m_server->setCheck(checkStatisticsUpload);
        }
        // The port is read back from the server, so the published one is the port the server
        // reports, not the one that was asked for.
        suite.publish("statistics", m_server->port());
        suite.log().note("statistics", "listening " + std::to_string(m_server->port()));
    }

    void poll() override {
        for (const auto& upload : m_server->takeUploads()) {
            ++m_logged;
            LogExchange line;
            line.role = "statistics";
            // The connection column holds the upload's running number, not a socket's. The counter
            // is raised first, so the first upload is 1.
            line.connection = m_logged;
            line.direction = "in";
            line.command = upload.request.method + " " + upload.request.target;
            line.length = upload.request.body.size();
            // Refusal is tested before the parse problem. A refused upload leaves two entries: the
            // broken rule, then the ordinary exchange line.
            if (!upload.refused.empty()) {
                m_suite.log().refused("statistics", line.command, upload.refused);
                line.summary = "refused 400";
            } else if (!upload.problem.empty()) {
                line.summary = "not understood: " + upload.problem;
            } else {
                line.summary = "events=" + std::to_string(upload.events.size());
                for (const auto& event : upload.events) {
                    line.summary += " [" + summarize(event) + "]";
                }
            }
            m_suite.log().exchange(line);
        }
    }

    [[nodiscard]] std::size_t keptRecords() const override { return m_server->uploads().size(); }

private:
    // The event's name and, for a login record, its steps.
    static std::string summarize(const nlohmann::json& event) {
        if (!event.is_object()) {
            return "?";
        }
        std::string out;
        // The first of the three keys that holds a string gives the name. With id 5 and event
        // "login", id is passed over because it is a number, and the name is "login".
        for (const char* key : {"ei", "id", "event"}) {
            if (event.contains(key) && event[key].is_string()) {
                out = event[key].get<std::string>();
                break;
            }
        }
        // Both groups are appended when both are there. String values go in bare and other values
        // as JSON text. The json type walks its keys in sorted order, so "login" with step "2" and
        // ms 15 gives "login ms=15 step=2".
        for (const char* key : {"kv", "props"}) {
            if (event.contains(key) && event[key].is_object()) {
                for (const auto& [name, value] : event[key].items()) {
                    out += " " + name + "=" + (value.is_string() ? value.get<std::string>() : value.dump());
                }
            }
        }
        // An event with neither a name nor properties is logged whole, so that its line is never
        // blank.
        return out.empty() ? event.dump() : out;
    }

    Suite& m_suite;
    std::unique_ptr<statsserver::StatsServer> m_server;
    std::size_t m_logged = 0;
};

// The report: F1 00, a 32-bit big-endian length, the message; answered with two bytes whose second
// is 0 (counts taken).
class JoinEventRole final : public SuiteRole {
public:
    explicit JoinEventRole(Suite& suite) : m_suite(suite) {
        peers::TcpPeer::Options options;
        options.port = suite.portToBind("join_events");
        // The responder works on the bytes gathered so far. An empty response means "wait for
        // more" and leaves them in pending. Each finished report, good or not, ends with the
        // connection closed.
        options.responder = [this](Bytes& pending) {
            peers::TcpPeer::Response response;
            if (pending.size() < 6) {
                return response;
            }
            // Only the first byte is tested here. The 00 after it belongs to the strict check of
            // the whole packet further down.
            if (pending[0] != 0xF1) {
                if (m_suite.strict()) {
                    m_suite.log().refused("join_events", "report",
                                          "starts with F1 00 and the message length");
                }
                m_suite.log().note("join_events", "not a report; closed");
                pending.clear();
                response.close = true;
                return response;
            }
            const std::size_t length = static_cast<std::size_t>(pending[2]) << 24 |
                                       static_cast<std::size_t>(pending[3]) << 16 |
                                       static_cast<std::size_t>(pending[4]) << 8 | pending[5];
            // The length is judged before the message is waited for, so an oversized report ends
            // the connection at once instead of piling up in pending.
            if (length > 1024) {
                if (m_suite.strict()) {
                    m_suite.log().refused("join_events", "report", "message is at most 1024 bytes");
                }
                m_suite.log().note("join_events", "report longer than 1024 bytes; closed");
                pending.clear();
                response.close = true;
                return response;
            }
            // A message of 20 bytes is complete at 26: six head bytes and the message.
            if (pending.size() < 6 + length) {
                return response;
            }
            LogExchange line;
            line.role = "join_events";
            line.connection = m_peer->connections();
            line.direction = "in";
            line.command = "report";
            line.length = 6 + length;
            line.summary = "join-event report";
            // This is a view into pending, not a copy. The check has to be done with it before the
            // erase below moves or drops those bytes.
            const std::span<const std::uint8_t> packet(pending.data(), 6 + length);
            std::optional<std::string> broken;
            if (m_suite.strict()) {
                broken = checkJoinEventReport(packet, m_suite.world());
            }
            if (broken) {
                m_suite.log().refused("join_events", "report", *broken);
                line.summary += " refused";
            }
            m_suite.log().exchange(line);
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(6 + length));
            // A second byte of 0 confirms the report; a refused one keeps the client's counters.
            response.bytes = {0xF1, static_cast<std::uint8_t>(broken ? 1 : 0)};
            response.close = true;
            return response;
        };
        m_peer = std::make_unique<peers::TcpPeer>(options);
        suite.publish("join_events", m_peer->port());
        suite.log().note("join_events", "listening " + std::to_string(m_peer->port()));
    }

private:
    Suite& m_suite;
    std::unique_ptr<peers::TcpPeer> m_peer;
};

// A log package opened: outer key, then under it uin, appid, the ST signature and the inner body,
// which the ST's session key (opened from the sealed ST) or, without an ST, the package key opens.
struct OpenedLogPackage {
    // The uin and appid come from the middle layer, and openLogPackage returns them only when the
    // inner head repeats the same pair.
    std::uint32_t uin = 0;
    std::uint32_t appid = 0;
    // Zero tells that the package carried no ST and was opened with the World's package key.
    std::size_t signatureLength = 0;
    std::uint8_t type = 0;
    Bytes data;
};

// The log data starts at this offset of the inner block. Five 32-bit words fill bytes 0 to 19, and
// the type sits at byte 24.
constexpr std::size_t kLogPackageInnerHead = 33;
constexpr std::array<std::uint8_t, 4> kLogPackageMarker = {0x67, 0x89, 0x23, 0x45};

// Peels two cipher layers in turn. The first 16 bytes of the body are the key of the outer one,
// and the signature found under it decides the key of the inner one. Any layer that is short, does
// not open or disagrees with the other gives none.
std::optional<OpenedLogPackage> openLogPackage(std::span<const std::uint8_t> body, const World& world) {
    if (body.size() <= 16) {
        return std::nullopt;
    }
    const auto middle = login::tea_decrypt(body.subspan(16), login::TeaKeyView(body.data(), 16));
    if (!middle) {
        return std::nullopt;
    }
    login::ReadCursor cursor(*middle);
    OpenedLogPackage opened;
    std::uint16_t signatureLength = 0;
    std::span<const std::uint8_t> signature;
    // The reads must stay in this order because each moves the cursor. After the signature is
    // taken, what remains is the inner ciphertext that cursor.rest() hands to the second
    // decryption.
    if (login::buf_read_u32(cursor, opened.uin) != 0 || login::buf_read_u32(cursor, opened.appid) != 0 ||
        login::buf_read_u16(cursor, signatureLength) != 0 || !cursor.take(signatureLength, signature)) {
        return std::nullopt;
    }
    opened.signatureLength = signatureLength;
    std::array<std::uint8_t, 16> innerKey{};
    // A signature that is present has to open; there is no falling back to the package key. The
    // package key counts only for length 0, and only when the World has one.
    if (signatureLength != 0) {
        const auto ticket = openTicket(signature, world.secret);
        if (!ticket) {
            return std::nullopt;
        }
        innerKey = ticket->sessionKey;
    } else if (world.logUploadKey) {
        innerKey = *world.logUploadKey;
    } else {
        return std::nullopt;
    }
    const auto inner = login::tea_decrypt(cursor.rest(), login::TeaKeyView(innerKey.data(), 16));
    // The size test comes before the marker comparison, which would otherwise read past the end of
    // a short block.
    if (!inner || inner->size() < kLogPackageInnerHead ||
        !std::equal(kLogPackageMarker.begin(), kLogPackageMarker.end(), inner->begin())) {
        return std::nullopt;
    }
    login::ReadCursor head(*inner);
    std::uint32_t marker = 0, zero = 0, length = 0, uin = 0, appid = 0;
    // The length counts the whole inner block with its head: 100 data bytes after a head of 33
    // must be declared as 133.
    if (login::buf_read_u32(head, marker) != 0 || login::buf_read_u32(head, zero) != 0 ||
        login::buf_read_u32(head, length) != 0 || login::buf_read_u32(head, uin) != 0 ||
        login::buf_read_u32(head, appid) != 0 || length != inner->size() || uin != opened.uin ||
        appid != opened.appid) {
        return std::nullopt;
    }
    opened.type = (*inner)[24];
    opened.data.assign(inner->begin() + kLogPackageInnerHead, inner->end());
    return opened;
}

// The lines of a daily log file: records of a big-endian length and a zlib-compressed line; none
// when a record is cut or does not inflate.
std::optional<std::size_t> dailyLogLines(std::span<const std::uint8_t> file) {
    // An empty file gives 0 lines, which is different from none. Each record takes 4 bytes and its
    // length, and one bad record discards the count of those before it.
    std::size_t lines = 0;
    login::ReadCursor cursor(file);
    while (cursor.remaining() > 0) {
        std::uint32_t length = 0;
        std::span<const std::uint8_t> record;
        if (login::buf_read_u32(cursor, length) != 0 || !cursor.take(length, record) ||
            !platform::inflateAny(record, 1 << 20)) {
            return std::nullopt;
        }
        ++lines;
    }
    return lines;
}

std::string describeLogPackage(const OpenedLogPackage& opened) {
    std::string text = opened.type == 1 ? "daily log" : "login report";
    text += " uin=" + std::to_string(opened.uin) + " appid=" + std::to_string(opened.appid);
    text += opened.signatureLength != 0 ? " under ST len=" + std::to_string(opened.signatureLength)
                                        : std::string(" under the package key");
    text += ", " + std::to_string(opened.data.size()) + " bytes";
    // Only type 1 is read as length-prefixed records. Other types are described by their size
    // alone.
    if (opened.type == 1) {
        const auto lines = dailyLogLines(opened.data);
        text += lines ? ", " + std::to_string(*lines) + " lines" : std::string(", records broken");
    }
    return text;
}

class LogUploadRole final : public SuiteRole {
public:
    explicit LogUploadRole(Suite& suite) : m_suite(suite) {
        // A request passes the form check first and is opened only if that held. Outside strict
        // mode nothing sets broken, so a package that does not open still gets the default reply,
        // and its line lacks the uin and the description.
        m_peer = std::make_unique<peers::HttpPeer>(
            [this](const peers::HttpRequestRecord& request) {
                LogExchange line;
                line.role = "log_upload";
                line.direction = "in";
                line.command = request.method + " " + request.target;
                line.length = request.body.size();
                line.summary = "log upload";
                std::optional<std::string> broken;
                if (m_suite.strict()) {
                    broken = checkLogUpload({request.method, request.target, request.body.size()});
                }
                const auto opened = broken ? std::nullopt : openLogPackage(request.body, m_suite.world());
                if (opened) {
                    line.uin = opened->uin;
                    line.summary += ": " + describeLogPackage(*opened);
                } else if (!broken && m_suite.strict()) {
                    // The opening failure is turned into a broken rule here, so that it shares the
                    // refusal path of the form rules below.
                    broken = "the package opens under the package key or its ST";
                }
                if (broken) {
                    m_suite.log().refused("log_upload", line.command, *broken);
                    line.summary += " refused 400";
                    m_suite.log().exchange(line);
                    return badRequest();
                }
                m_suite.log().exchange(line);
                return peers::HttpReply{};
            },
            suite.portToBind("log_upload"), peers::HttpRecords::Counted);
        suite.publish("log_upload", m_peer->port());
        suite.log().note("log_upload", "listening " + std::to_string(m_peer->port()));
    }

    [[nodiscard]] std::size_t keptRecords() const override { return m_peer->requests().size(); }

private:
    Suite& m_suite;
    std::unique_ptr<peers::HttpPeer> m_peer;
};

}  // namespace

// The role classes live in the unnamed namespace, so these three functions are the way for other
// code to make them.
std::unique_ptr<SuiteRole> makeStatisticsRole(Suite& suite) {
    return std::make_unique<StatisticsRole>(suite);
}

std::unique_ptr<SuiteRole> makeJoinEventRole(Suite& suite) {
    return std::make_unique<JoinEventRole>(suite);
}

std::unique_ptr<SuiteRole> makeLogUploadRole(Suite& suite) {
    return std::make_unique<LogUploadRole>(suite);
}

}  // namespace servers
