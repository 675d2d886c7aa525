/*
 * Plays the receiving end of the statistics upload over HTTP for tests. The peer hands a request
 * to answer(), which has understand() decipher, inflate and parse it without the lock. Under one
 * lock it then applies the check, picks the reply, records the upload and wakes the waiters, and
 * afterwards builds the HTTP reply from its own copy. The waits look at running totals, not at
 * what is still kept.
 */
#include "statsserver/StatsServer.h"

#include <zlib.h>

#include <array>
#include <utility>

namespace statsserver {

// Ciphers and deciphers alike, since a second XOR with the same key stream undoes the first. The
// key must not be empty, because its length is a divisor below. The stream depends on position, so
// a body has to go through in one call.
std::vector<std::uint8_t> rc4(std::string_view key, std::vector<std::uint8_t> data) {
    std::array<std::uint8_t, 256> s{};
    for (int i = 0; i < 256; ++i) {
        s[i] = static_cast<std::uint8_t>(i);
    }
    for (std::size_t i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + static_cast<std::uint8_t>(key[i % key.size()])) & 0xFF;
        std::swap(s[i], s[j]);
    }
    std::size_t i = 0;
    std::size_t j = 0;
    for (auto& byte : data) {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        byte ^= s[(s[i] + s[j]) & 0xFF];
    }
    return data;
}

std::optional<std::string> gunzip(const std::vector<std::uint8_t>& data) {
    z_stream stream{};
    // Adding 16 makes zlib expect a gzip header and trailer instead of its own format.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
        return std::nullopt;
    }
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    std::string out;
    int rc = Z_OK;
    while (rc == Z_OK) {
        char buffer[16384];
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        rc = inflate(&stream, Z_NO_FLUSH);
        // Appends just what this round produced: a text of 20000 bytes arrives as 16384 and then
        // 3616.
        out.append(buffer, sizeof buffer - stream.avail_out);
        if (rc == Z_BUF_ERROR && stream.avail_in == 0) {
            break;
        }
    }
    inflateEnd(&stream);
    // A stream cut short leaves the loop without reaching its end mark, so the part already
    // inflated is dropped.
    if (rc != Z_STREAM_END) {
        return std::nullopt;
    }
    return out;
}

namespace {

std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

}  // namespace

StatsServer::StatsServer(std::string key, std::uint16_t port, StatsHistory history)
    : m_key(std::move(key)),
      m_history(history),
      // Each upload keeps its request; the peer need not keep another copy.
      m_peer([this](const peers::HttpRequestRecord& request) { return answer(request); }, port,
             history == StatsHistory::Kept ? peers::HttpRecords::Kept : peers::HttpRecords::Counted) {}

void StatsServer::script(StatsReply reply) {
    std::lock_guard lock(m_mutex);
    m_script.push_back(std::move(reply));
}

void StatsServer::setStandingReply(StatsReply reply) {
    std::lock_guard lock(m_mutex);
    m_standing = std::move(reply);
}

// Stops at the first problem and returns what was filled in so far, so a bad upload still carries
// its request. Needs no lock, as the constant key is the one member it reads.
StatsUpload StatsServer::understand(const peers::HttpRequestRecord& request) const {
    StatsUpload upload;
    upload.request = request;
    upload.encoding = request.header("Content-Encoding").value_or("");
    const auto fail = [&upload](std::string problem) {
        upload.problem = std::move(problem);
        return upload;
    };
    if (request.method != "POST" || request.target != kReportPath) {
        return fail("not a POST to the report path: " + request.method + " " + request.target);
    }
    if (request.header("Connection") != "keep-alive" || request.header("Content-Type") != "json") {
        return fail("headers");
    }
    const auto plain = rc4(m_key, request.body);
    if (upload.encoding == "rc4") {
        upload.plain.assign(plain.begin(), plain.end());
        // The two encodings split at 256 bytes: a text of 255 must come uncompressed and one of
        // 256 compressed.
        if (upload.plain.size() >= 256) {
            return fail("uncompressed body of 256 bytes or more");
        }
    } else if (upload.encoding == "rc4,gzip") {
        if (plain.size() < 4) {
            return fail("compressed body without its length");
        }
        // The length is big-endian, so 00 00 01 2C means 300. Widening before the shift keeps a
        // high first byte from overflowing int.
        const std::uint32_t length = (std::uint32_t{plain[0]} << 24) | (std::uint32_t{plain[1]} << 16) |
                                     (std::uint32_t{plain[2]} << 8) | plain[3];
        auto inflated = gunzip(std::vector<std::uint8_t>(plain.begin() + 4, plain.end()));
        if (!inflated) {
            return fail("not a gzip stream");
        }
        if (inflated->size() != length || length < 256) {
            return fail("length " + std::to_string(length) + " for " + std::to_string(inflated->size()) +
                        " bytes");
        }
        upload.plain = std::move(*inflated);
    } else {
        return fail("encoding " + upload.encoding);
    }
    // With exceptions off, malformed text parses to a discarded value, which is no array, so the
    // test below catches it along with valid JSON of another type.
    upload.events = nlohmann::json::parse(upload.plain, nullptr, false);
    if (!upload.events.is_array()) {
        return fail("not a JSON array");
    }
    return upload;
}

void StatsServer::setCheck(std::function<std::optional<std::string>(const peers::HttpRequestRecord&)> check) {
    std::lock_guard lock(m_mutex);
    m_check = std::move(check);
}

peers::HttpReply StatsServer::answer(const peers::HttpRequestRecord& request) {
    StatsUpload upload = understand(request);
    StatsReply scripted;
    {
        std::lock_guard lock(m_mutex);
        // Runs with the mutex held, so a check must not call this server's locking methods. An
        // empty text from it counts as no objection.
        if (m_check) {
            upload.refused = m_check(request).value_or("");
        }
        if (!upload.refused.empty()) {
            m_uploads.push_back(std::move(upload));
            ++m_uploadCount;
            m_changed.notify_all();
            peers::HttpReply refusal;
            refusal.status = 400;
            refusal.reason = "Bad Request";
            return refusal;
        }
        if (!m_script.empty()) {
            scripted = std::move(m_script.front());
            m_script.pop_front();
        } else {
            scripted = m_standing;
        }
        // A malformed upload still takes a reply and is recorded, but adds no events. Events are
        // counted even when they are not kept, so waitForEvents works with either history.
        if (upload.problem.empty()) {
            m_eventCount += upload.events.size();
            if (m_history == StatsHistory::Kept) {
                for (const auto& event : upload.events) {
                    m_events.push_back(event);
                }
            }
        }
        m_uploads.push_back(std::move(upload));
        ++m_uploadCount;
        m_changed.notify_all();
    }
    // The upload is recorded before the reply goes out, so a client that has its answer finds its
    // upload already counted.
    peers::HttpReply reply;
    switch (scripted.kind) {
        case StatsReply::Kind::Empty:
            break;
        case StatsReply::Kind::Json:
            reply.headers = {{"Content-Encoding", "RC4"}};
            reply.pieces = {rc4(m_key, bytesOf(scripted.json.dump()))};
            break;
        case StatsReply::Kind::PlainJson:
            reply.pieces = {bytesOf(scripted.json.dump())};
            break;
        case StatsReply::Kind::NotJson:
            reply.headers = {{"Content-Encoding", "rc4"}};
            reply.pieces = {rc4(m_key, bytesOf(scripted.text.empty() ? "<html>" : scripted.text))};
            break;
        case StatsReply::Kind::ServerError:
            reply.status = 500;
            reply.reason = "Internal Server Error";
            reply.pieces = {bytesOf(scripted.text)};
            break;
        case StatsReply::Kind::Hang:
            reply.hang = true;
            break;
        case StatsReply::Kind::CloseUnanswered:
            reply.closeUnanswered = true;
            break;
        case StatsReply::Kind::Trickle:
            reply.headers = {{"Content-Encoding", "RC4"}};
            // The text is 210 bytes, ten of them JSON around the zeros; at the default gap of 500
            // ms it takes about 105 seconds.
            reply.pieces = {rc4(m_key, bytesOf(nlohmann::json{{"mid", std::string(200, '0')}}.dump()))};
            reply.byteGap = scripted.gap;
            break;
        case StatsReply::Kind::RedirectToSelf:
            reply.status = 302;
            reply.reason = "Found";
            reply.headers = {{"Location", url()}};
            break;
    }
    return reply;
}

// Compares with the total since the server started, so after three events, taken or not, waiting
// for the next one needs n = 4. Returns at once if the total is already reached.
bool StatsServer::waitForEvents(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_eventCount >= n; });
}

// Malformed and refused uploads count as well.
bool StatsServer::waitForUploads(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_uploadCount >= n; });
}

std::vector<StatsUpload> StatsServer::uploads() const {
    std::lock_guard lock(m_mutex);
    return m_uploads;
}

std::vector<StatsUpload> StatsServer::takeUploads() {
    std::lock_guard lock(m_mutex);
    std::vector<StatsUpload> taken;
    if (m_history == StatsHistory::UntilTaken) {
        taken.swap(m_uploads);
    } else {
        // With five uploads kept and three taken earlier, this copies the last two and moves the
        // mark to five.
        taken.assign(m_uploads.begin() + static_cast<std::ptrdiff_t>(m_taken), m_uploads.end());
        m_taken = m_uploads.size();
    }
    return taken;
}

std::vector<nlohmann::json> StatsServer::events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
}

}  // namespace statsserver
