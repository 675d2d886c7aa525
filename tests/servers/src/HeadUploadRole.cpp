// The head-picture upload: a multipart form whose "Comm" field carries a command block with the
// user's ST and the picture's digest twice. The role opens the ST for the form's uin, checks both
// digests against the picture, stores it under a new time stamp and answers in the "Comm" reply
// header. The block is never logged: it carries the ST.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Roles.h"
#include "login/Md5.h"
#include "peers/HttpPeer.h"
#include "servers/AccountBook.h"
#include "servers/Ticket.h"

namespace servers {

namespace {

using Bytes = std::vector<std::uint8_t>;

// The first byte of the command block, and of the reply block in either outcome.
constexpr std::uint8_t kUploadCommand = 5;
// Stands between the picture's height and the length of the file name.
constexpr std::uint8_t kPictureTag = 3;
// The size of an MD5 digest.
constexpr std::size_t kDigestBytes = 16;

// What parseForm gathers: the plain fields in the order they came and, apart from them, the part
// that has a file name.
struct Form {
    std::vector<std::pair<std::string, std::string>> fields;
    std::string fileName;
    Bytes picture;
    // The first field of that name wins if it is repeated. A missing one gives none, which
    // compares unequal to any text, so check needs no separate test for it.
    [[nodiscard]] std::optional<std::string> field(std::string_view name) const {
        for (const auto& [key, value] : fields) {
            if (key == name) {
                return value;
            }
        }
        return std::nullopt;
    }
};

// Finds name="value" in a part's head and returns what lies between the quotes. An empty pair of
// quotes gives an empty string; none means that the parameter or its closing quote is absent.
std::optional<std::string> quotedParameter(std::string_view head, std::string_view name) {
    const std::string key = std::string(name) + "=\"";
    const auto at = head.find(key);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    const auto end = head.find('"', at + key.size());
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(head.substr(at + key.size(), end - at - key.size()));
}

// The parts between the boundary lines: each a head, an empty line and its content.
std::optional<Form> parseForm(const Bytes& body, std::string_view contentType) {
    // The boundary runs from behind "boundary=" (nine characters) to the end of the header value.
    // In the body each delimiter has two more dashes in front.
    const auto boundaryAt = contentType.find("boundary=");
    if (boundaryAt == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string delimiter = "--" + std::string(contentType.substr(boundaryAt + 9));
    // A view of the body, not a copy; the parts below are slices of it until they are stored in
    // the form.
    const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    Form form;
    std::size_t at = text.find(delimiter);
    while (at != std::string_view::npos) {
        at += delimiter.size();
        // Two dashes after the delimiter close the form. This is the only way to succeed, so a
        // body cut off before it is refused.
        if (text.substr(at, 2) == "--") {
            return form;
        }
        if (text.substr(at, 2) != "\r\n") {
            return std::nullopt;
        }
        at += 2;
        const auto headEnd = text.find("\r\n\r\n", at);
        // The line break before a delimiter belongs to the delimiter. Left in the content, it
        // would add two bytes to the picture and its digest would no longer match.
        const auto next = text.find("\r\n" + delimiter, at);
        // A head end beyond the next delimiter belongs to a later part: this one has no empty line
        // of its own.
        if (headEnd == std::string_view::npos || next == std::string_view::npos || headEnd > next) {
            return std::nullopt;
        }
        const std::string_view head = text.substr(at, headEnd - at);
        const std::string_view content = text.substr(headEnd + 4, next - headEnd - 4);
        const auto name = quotedParameter(head, "name");
        if (!name) {
            return std::nullopt;
        }
        // A file name marks the picture's part. Its field name must be present but is not kept,
        // and a second such part would replace the first.
        if (const auto file = quotedParameter(head, "filename")) {
            form.fileName = *file;
            form.picture.assign(content.begin(), content.end());
        } else {
            form.fields.emplace_back(*name, std::string(content));
        }
        // Skips only the line break, leaving the position on the delimiter, whose length the top
        // of the loop adds.
        at = next + 2;
    }
    // Reached only when the body holds no delimiter at all.
    return std::nullopt;
}

// A cursor over a block it does not own, so the block must outlive it. number and take do not
// check the bounds; readCommand calls has for a whole stretch before it reads it.
class Reader {
public:
    explicit Reader(const Bytes& bytes) : m_bytes(bytes) {}
    [[nodiscard]] bool has(std::size_t n) const { return m_at + n <= m_bytes.size(); }
    // Big-endian, so 00 32 is 50. A width above four would push the first bytes out of the value.
    std::uint32_t number(std::size_t width) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            value = value << 8 | m_bytes[m_at++];
        }
        return value;
    }
    Bytes take(std::size_t n) {
        Bytes out(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_at),
                  m_bytes.begin() + static_cast<std::ptrdiff_t>(m_at + n));
        m_at += n;
        return out;
    }
    [[nodiscard]] bool atEnd() const { return m_at == m_bytes.size(); }

private:
    const Bytes& m_bytes;
    std::size_t m_at = 0;
};

struct Command {
    std::uint32_t uin = 0;
    Bytes signature;
    Bytes firstDigest;
    Bytes secondDigest;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string fileName;
};

// 5, uin, 0, ST (u8 length), digest twice, width, height, 3, file name (u16 length), 50, 0.
std::optional<Command> readCommand(const Bytes& block) {
    Reader in(block);
    Command command;
    // Ten bytes reach through the ST's length: 1 + 4 + 4 + 1. The bounds test must stay first, as
    // number moves the cursor.
    if (!in.has(10) || in.number(1) != kUploadCommand) {
        return std::nullopt;
    }
    command.uin = in.number(4);
    if (in.number(4) != 0) {
        return std::nullopt;
    }
    const std::size_t signatureLength = in.number(1);
    // The 7 covers width, height, tag and name length: 2 + 2 + 1 + 2. An ST of 64 bytes thus needs
    // 64 + 32 + 7 = 103 more.
    if (!in.has(signatureLength + 2 * kDigestBytes + 7)) {
        return std::nullopt;
    }
    command.signature = in.take(signatureLength);
    command.firstDigest = in.take(kDigestBytes);
    command.secondDigest = in.take(kDigestBytes);
    command.width = in.number(2);
    command.height = in.number(2);
    if (in.number(1) != kPictureTag) {
        return std::nullopt;
    }
    const std::size_t nameLength = in.number(2);
    // The 4 is for the two closing numbers.
    if (!in.has(nameLength + 4)) {
        return std::nullopt;
    }
    const Bytes name = in.take(nameLength);
    command.fileName.assign(name.begin(), name.end());
    // The operands run from left to right, and each number call consumes two bytes, so their order
    // is the order in the block. Anything left after them makes the block invalid.
    if (in.number(2) != 50 || in.number(2) != 0 || !in.atEnd()) {
        return std::nullopt;
    }
    return command;
}

// Two digits a byte, the high half first: the refusal block {5, 1} becomes "0501".
std::string upperHex(const Bytes& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (const auto b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0F]);
    }
    return out;
}

// Each request runs through check, then storeHead, then answer. check leaves the accepted picture
// in m_picture, from where serve stores it.
class HeadUploadRole final : public SuiteRole {
public:
    explicit HeadUploadRole(Suite& suite) : m_suite(suite) {
        m_peer = std::make_unique<peers::HttpPeer>(
            [this](const peers::HttpRequestRecord& request) { return serve(request); },
            suite.portToBind("head_upload"), peers::HttpRecords::Counted);
        suite.publish("head_upload", m_peer->port());
        suite.log().note("head_upload", "listening " + std::to_string(m_peer->port()));
    }
    ~HeadUploadRole() override { m_peer.reset(); }

    [[nodiscard]] std::size_t keptRecords() const override { return m_peer->requests().size(); }

private:
    peers::HttpReply serve(const peers::HttpRequestRecord& request) {
        LogExchange line;
        line.role = "head_upload";
        line.direction = "in";
        line.command = request.method + " " + request.target;
        line.length = request.body.size();
        std::uint32_t uin = 0;
        std::uint32_t stamp = 0;
        // check fills in the uin as soon as the block is read, so a later refusal is logged with
        // it; an earlier one is logged with 0.
        const auto fault = check(request, uin);
        line.uin = uin;
        if (!fault) {
            if (const auto stored = m_suite.accounts().storeHead(uin, m_picture)) {
                stamp = *stored;
            }
        }
        // The stamp stays 0 if storeHead returns none, so 0 serves as the mark of a failed store.
        if (fault || stamp == 0) {
            const std::string why = fault.value_or("the picture could not be stored");
            m_suite.log().refused("head_upload", line.command, why);
            line.summary = "refused: " + why;
            m_suite.log().exchange(line);
            // A refusal is two bytes with 1 in the second, where a success has 0. The reason goes
            // only to the log.
            return answer(Bytes{kUploadCommand, 1});
        }
        line.summary =
            "stored " + std::to_string(m_picture.size()) + " bytes, stamp " + std::to_string(stamp);
        m_suite.log().exchange(line);
        // Ten fixed bytes, then the stamp big-endian from offset 10: 14 bytes, or 28 hex digits in
        // the header.
        Bytes block{kUploadCommand, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        for (int shift = 24; shift >= 0; shift -= 8) {
            block.push_back(static_cast<std::uint8_t>(stamp >> shift));
        }
        return answer(block);
    }

    static peers::HttpReply answer(const Bytes& block) {
        peers::HttpReply reply;
        reply.headers.emplace_back("Comm", upperHex(block));
        return reply;
    }

    // What is wrong with the upload; none when it may be stored (then m_picture holds it).
    std::optional<std::string> check(const peers::HttpRequestRecord& request, std::uint32_t& uin) {
        if (request.method != "POST" || request.target != "/cgi-bin/picupload") {
            return "not the upload path";
        }
        const auto form = parseForm(request.body, request.header("Content-Type").value_or(""));
        if (!form) {
            return "not a multipart form";
        }
        // A missing field becomes an empty text, which cannot yield the ten bytes readCommand asks
        // for, so it ends as "no command block".
        const auto block = hexBytes(form->field("Comm").value_or(""));
        const auto command = block ? readCommand(*block) : std::nullopt;
        if (!command) {
            return "no command block";
        }
        uin = command->uin;
        // The form repeats the block's uin in decimal, and the two must agree.
        if (form->field("Uin") != std::to_string(uin) || form->field("Version") != "1" ||
            form->field("Cmd") != "1") {
            return "fields disagree with the block";
        }
        // For uin 10001 this is "{10001}.png". The same name must stand in the form's field, in
        // the picture's part and in the block.
        const std::string fileName = "{" + std::to_string(uin) + "}.png";
        if (form->field("FileName") != fileName || form->fileName != fileName ||
            command->fileName != fileName) {
            return "file name";
        }
        // The uin in the form and the block is only the client's word; the ticket must open with
        // the World's secret and name the same uin.
        const auto ticket = openTicket(command->signature, m_suite.world().secret);
        if (!ticket || ticket->uin != uin) {
            return "ST does not open for the uin";
        }
        const auto digest = login::md5_digest(form->picture);
        // The first digest is compared with the picture and the second with the first, so all
        // three have to be equal.
        if (!digest || command->firstDigest != Bytes(digest->begin(), digest->end()) ||
            command->secondDigest != command->firstDigest) {
            return "digest";
        }
        if (m_suite.world().account(uin) == nullptr) {
            return "unknown account";
        }
        // Set only after every check has passed. A refused upload leaves the previous picture
        // here, so serve may use it only when there is no fault.
        m_picture = form->picture;
        return std::nullopt;
    }

    Suite& m_suite;
    // The server's thread only.
    Bytes m_picture;
    std::unique_ptr<peers::HttpPeer> m_peer;
};

}  // namespace

std::unique_ptr<SuiteRole> makeHeadUploadRole(Suite& suite) {
    return std::make_unique<HeadUploadRole>(suite);
}

}  // namespace servers
