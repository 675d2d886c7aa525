// The update server (POST /queryversionupdate: a two-byte head length, a short head, then the
// World's answer as an XML document) and the feedback server (GET with the suggestion record in
// the "COMM" header, decoded into the log, answered with "RESULT: 1").

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Roles.h"
#include "peers/HttpPeer.h"
#include "testsupport/Hex.h"

namespace servers {

// The bytes of a hex text; none for anything else (a space, which the test literals allow, too).
std::optional<std::vector<std::uint8_t>> hexBytes(const std::string& text) {
    // An odd count of digits would leave half a byte over. The space test has to come before
    // fromHex, which would take a spaced text as valid.
    if (text.size() % 2 != 0 || text.find(' ') != std::string::npos) {
        return std::nullopt;
    }
    try {
        return testsupport::fromHex(text);
    } catch (const std::invalid_argument&) {
        // A malformed header or form field ends as "none", so the callers refuse it like any other
        // bad record instead of seeing an exception.
        return std::nullopt;
    }
}

namespace {

using Bytes = std::vector<std::uint8_t>;

// The fifth byte of a suggestion record must hold this value; readSuggestion drops a record with
// another.
constexpr std::uint8_t kSuggestionKind = 100;

// Escapes the five characters XML reserves.
std::string xmlText(const std::string& text) {
    // One pass over the bytes, so the ampersands it writes are not escaped again: "a&b<c" gives
    // "a&amp;b&lt;c". The bytes of a multi-byte UTF-8 character are all 0x80 or above and pass
    // through the default case unchanged.
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

// Answers every accepted request with the same document built from the World's update entry. In
// strict mode a request must first match the expected method, path, type and opening text.
class UpdateRole final : public SuiteRole {
public:
    explicit UpdateRole(Suite& suite) : m_suite(suite) {
        // The handler captures this, and serve reads m_suite, which the initializer list has
        // already bound. The peer must exist before the next lines can publish and log its port.
        m_peer = std::make_unique<peers::HttpPeer>(
            [this](const peers::HttpRequestRecord& request) { return serve(request); },
            suite.portToBind("update"), peers::HttpRecords::Counted);
        suite.publish("update", m_peer->port());
        suite.log().note("update", "listening " + std::to_string(m_peer->port()));
    }
    // Drops the peer while the members its handler uses still exist.
    ~UpdateRole() override { m_peer.reset(); }

    [[nodiscard]] std::size_t keptRecords() const override { return m_peer->requests().size(); }

private:
    peers::HttpReply serve(const peers::HttpRequestRecord& request) {
        LogExchange line;
        line.role = "update";
        line.direction = "in";
        line.command = request.method + " " + request.target;
        line.length = request.body.size();
        const std::string body(request.body.begin(), request.body.end());
        const auto type = request.header("Content-Type");
        // A missing Content-Type compares unequal to the text and is refused, too. rfind with
        // position 0 looks only at the start of the body, so it is a prefix test. Outside strict
        // mode none of this is checked and any request gets the answer.
        if (m_suite.strict() && (request.method != "POST" || request.target != "/queryversionupdate" ||
                                 type != "application/xml; charset=utf-8" ||
                                 body.rfind(R"(<?xml version="1.0" encoding="utf-8"?><request>)", 0) != 0)) {
            m_suite.log().refused("update", line.command, "not a version query");
            line.summary = "400";
            m_suite.log().exchange(line);
            peers::HttpReply refused;
            refused.status = 400;
            refused.reason = "Bad Request";
            return refused;
        }
        const WorldUpdate& update = m_suite.world().update;
        // The code and the strategy are numbers and need no escaping. The features and the URL are
        // free text: a bare "&" between query parameters would break the document, hence xmlText.
        const std::string document =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><response><result><code>" +
            std::to_string(update.code) + "</code></result><update_config><strategy>" +
            std::to_string(update.strategy) + "</strategy><features>" + xmlText(update.features) +
            "</features><package><url>" + xmlText(update.url) + "</url></package></update_config></response>";
        // A head of two bytes after the length field, which the client skips.
        Bytes reply = {0, 4, 'R', 'V'};
        // The length 4 counts its own two bytes and the "RV" after them, so the document starts at
        // offset 4. A longer head needs a larger number here.
        reply.insert(reply.end(), document.begin(), document.end());
        // The mode changes only the word in the log; the reply is the same for both.
        const bool check = body.find("<mode>3</mode>") != std::string::npos;
        line.summary = std::string(check ? "check" : "query") + " code=" + std::to_string(update.code);
        m_suite.log().exchange(line);
        peers::HttpReply answer;
        answer.headers.emplace_back("Content-Type", "application/octet-stream");
        answer.pieces.push_back(std::move(reply));
        return answer;
    }

    Suite& m_suite;
    std::unique_ptr<peers::HttpPeer> m_peer;
};

// Writes one code point in one to four bytes, six bits in each byte after the first: U+4E2D
// becomes E4 B8 AD. It checks nothing, so the caller must not pass a surrogate; fromUtf16le joins
// or refuses them beforehand.
void appendUtf8(std::string& out, char32_t point) {
    if (point < 0x80) {
        out.push_back(static_cast<char>(point));
    } else if (point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (point >> 6)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else if (point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    }
}

// UTF-16 little-endian as UTF-8; none for an odd length or a lone surrogate.
std::optional<std::string> fromUtf16le(const Bytes& bytes, std::size_t from) {
    // The start must not lie beyond the end, or the unsigned difference wraps; readSuggestion
    // makes sure of seven bytes before it passes 7. With nothing after the start the result is an
    // empty string, not none.
    if ((bytes.size() - from) % 2 != 0) {
        return std::nullopt;
    }
    std::string out;
    for (std::size_t i = from; i < bytes.size(); i += 2) {
        // The low byte comes first: 2D 4E is 0x4E2D.
        char32_t unit = bytes[i] | (bytes[i + 1] << 8);
        if (unit >= 0xD800 && unit < 0xDC00) {
            // A high surrogate needs a whole second unit, whose last byte is at i + 3.
            if (i + 3 >= bytes.size()) {
                return std::nullopt;
            }
            const char32_t low = bytes[i + 2] | (bytes[i + 3] << 8);
            if (low < 0xDC00 || low > 0xDFFF) {
                return std::nullopt;
            }
            // Each half carries ten bits, above an offset of 0x10000: D83D DE00 gives 0x10000 +
            // 0xF400 + 0x200 = 0x1F600.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            // Steps over the low half; the loop's own step covers the high one.
            i += 2;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            // A low half met here has no high half before it.
            return std::nullopt;
        }
        appendUtf8(out, unit);
    }
    return out;
}

// A decoded record; serve compares its room with the ROOM_ID header in strict mode.
struct Suggestion {
    std::uint32_t room = 0;
    std::string text;
};

// The record: u32 sub-room, u8 kind 100, u16 byte length, the text in UTF-16LE.
std::optional<Suggestion> readSuggestion(const std::string& hex) {
    const auto bytes = hexBytes(hex);
    // Seven bytes are the fixed part: four of room, one of kind, two of length. The size test must
    // stay ahead of the read of the fifth byte.
    if (!bytes || bytes->size() < 7 || (*bytes)[4] != kSuggestionKind) {
        return std::nullopt;
    }
    // The length is big-endian, though the text it measures is little-endian, and it counts bytes,
    // not characters: 00 04 stands for two units. It must match the rest exactly, so both a cut
    // record and trailing bytes are refused.
    const std::size_t length = std::size_t{(*bytes)[5]} << 8 | (*bytes)[6];
    if (length != bytes->size() - 7) {
        return std::nullopt;
    }
    auto text = fromUtf16le(*bytes, 7);
    if (!text) {
        return std::nullopt;
    }
    // Big-endian again: 00 00 03 E9 is room 1001. The bytes are widened before the shift, as a
    // shift by 24 in a plain int could reach its sign bit.
    const std::uint32_t room = std::uint32_t{(*bytes)[0]} << 24 | std::uint32_t{(*bytes)[1]} << 16 |
                               std::uint32_t{(*bytes)[2]} << 8 | (*bytes)[3];
    return Suggestion{room, std::move(*text)};
}

// Decodes the suggestion from the request's headers; the outcome goes back in the RESULT header,
// and an accepted text goes to the log.
class FeedbackRole final : public SuiteRole {
public:
    explicit FeedbackRole(Suite& suite) : m_suite(suite) {
        m_peer = std::make_unique<peers::HttpPeer>(
            [this](const peers::HttpRequestRecord& request) { return serve(request); },
            suite.portToBind("feedback"), peers::HttpRecords::Counted);
        suite.publish("feedback", m_peer->port());
        suite.log().note("feedback", "listening " + std::to_string(m_peer->port()));
    }
    ~FeedbackRole() override { m_peer.reset(); }

    [[nodiscard]] std::size_t keptRecords() const override { return m_peer->requests().size(); }

private:
    peers::HttpReply serve(const peers::HttpRequestRecord& request) {
        LogExchange line;
        line.role = "feedback";
        line.direction = "in";
        line.command = request.method + " " + request.target;
        const auto comm = request.header("COMM");
        const auto suggestion = comm ? readSuggestion(*comm) : std::nullopt;
        const auto room = request.header("ROOM_ID");
        // The test for a suggestion must come before the room comparison, which dereferences it.
        // ROOM_ID has to be the plain decimal form: for room 1001 a header of "01001" is refused,
        // as is a missing one.
        if (m_suite.strict() && (request.method != "GET" || !suggestion || !request.header("rvSeq") ||
                                 !request.header("USER") || room != std::to_string(suggestion->room))) {
            m_suite.log().refused("feedback", line.command, "not a suggestion record");
            line.summary = "refused";
            m_suite.log().exchange(line);
            peers::HttpReply refused;
            // The refusal is told by RESULT alone; unlike the update server, this one leaves the
            // reply's status as it is.
            refused.headers.emplace_back("RESULT", "0");
            return refused;
        }
        line.summary = "RESULT 1";
        m_suite.log().exchange(line);
        // Outside strict mode the record may be missing or unreadable. The client still gets
        // RESULT 1, and only this note is left out.
        if (suggestion) {
            m_suite.log().note("feedback", "suggestion seq=" + request.header("rvSeq").value_or("") +
                                               " user=" + request.header("USER").value_or("") +
                                               " room=" + std::to_string(suggestion->room) +
                                               " text=" + suggestion->text);
        }
        peers::HttpReply answer;
        answer.headers.emplace_back("RESULT", "1");
        return answer;
    }

    Suite& m_suite;
    std::unique_ptr<peers::HttpPeer> m_peer;
};

}  // namespace

std::unique_ptr<SuiteRole> makeUpdateRole(Suite& suite) {
    return std::make_unique<UpdateRole>(suite);
}

std::unique_ptr<SuiteRole> makeFeedbackRole(Suite& suite) {
    return std::make_unique<FeedbackRole>(suite);
}

}  // namespace servers
