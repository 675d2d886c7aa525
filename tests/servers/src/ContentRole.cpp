// The content server: the pictures the client fetches over plain HTTP (gift icons, room and user
// head images, room logos), drawn here as small PNG images: a colour of their own with the room's or
// the user's number in white; and the web pages the client opens at their fixed paths (the
// announcements, the forum's front page, password recovery, the user agreement), each a short page
// of its own.

#include <array>
#include <charconv>
#include <optional>
#include <string>

#include "RequestChecks.h"
#include "Roles.h"
#include "peers/HttpPeer.h"
#include "platform/Zlib.h"

namespace servers {

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t pngCrc(const Bytes& data, std::size_t from) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
            }
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFU;
    for (std::size_t i = from; i < data.size(); ++i) {
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFU;
}

void pngU32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void pngChunk(Bytes& out, const char* type, const Bytes& data) {
    pngU32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    pngU32(out, pngCrc(out, start));
}

}  // namespace

namespace {

// Digits of three by five cells, one row a nibble (the top bit the leftmost cell).
constexpr std::array<std::array<std::uint8_t, 5>, 10> kDigits = {{
    {7, 5, 5, 5, 7},
    {2, 6, 2, 2, 7},
    {7, 1, 7, 4, 7},
    {7, 1, 7, 1, 7},
    {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7},
    {7, 4, 7, 5, 7},
    {7, 1, 2, 2, 2},
    {7, 5, 7, 5, 7},
    {7, 5, 7, 1, 7},
}};

// Where the number's cells fall in a square picture: centred, as large as four fifths of the
// width allow; nothing when the picture is too small for one cell a pixel.
struct NumberLayout {
    std::string digits;
    std::uint32_t cell = 0;
    std::uint32_t left = 0;
    std::uint32_t top = 0;

    NumberLayout(std::uint32_t size, std::optional<std::uint32_t> number) {
        if (!number) {
            return;
        }
        digits = std::to_string(*number);
        const auto columns = static_cast<std::uint32_t>(digits.size() * 4 - 1);
        cell = size * 4 / 5 / columns;
        left = (size - cell * columns) / 2;
        top = (size - cell * 5) / 2;
    }

    [[nodiscard]] bool inked(std::uint32_t x, std::uint32_t y) const {
        if (cell == 0 || x < left || y < top) {
            return false;
        }
        const std::uint32_t column = (x - left) / cell;
        const std::uint32_t row = (y - top) / cell;
        if (row >= 5 || column >= digits.size() * 4 || column % 4 == 3) {
            return false;
        }
        const auto& glyph = kDigits[static_cast<std::size_t>(digits[column / 4] - '0')];
        return ((glyph[row] >> (2 - column % 4)) & 1U) != 0;
    }
};

}  // namespace

// A square RGB picture of one colour (RRGGBB) with a darker frame, so that it shows as a tile, and
// the number in white when one is given (the room's or the user's, to tell the pictures apart).
Bytes contentPicture(std::uint32_t size, std::uint32_t colour, std::optional<std::uint32_t> number) {
    const NumberLayout layout(size, number);
    Bytes header;
    pngU32(header, size);
    pngU32(header, size);
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, no interlace
    Bytes rows;
    for (std::uint32_t y = 0; y < size; ++y) {
        rows.push_back(0);  // no filter
        for (std::uint32_t x = 0; x < size; ++x) {
            const bool frame = x == 0 || y == 0 || x + 1 == size || y + 1 == size;
            const bool ink = layout.inked(x, y);
            for (int shift = 16; shift >= 0; shift -= 8) {
                const auto channel = static_cast<std::uint8_t>(colour >> shift);
                rows.push_back(ink     ? std::uint8_t{0xFF}
                               : frame ? static_cast<std::uint8_t>(channel / 2)
                                       : channel);
            }
        }
    }
    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    pngChunk(png, "IHDR", header);
    pngChunk(png, "IDAT", platform::zlibCompress(rows).value_or(Bytes{}));
    pngChunk(png, "IEND", {});
    return png;
}

namespace {

// The number a path segment holds, none for anything else.
std::optional<std::uint32_t> segmentNumber(std::string_view text) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

std::vector<std::string_view> pathSegments(std::string_view target) {
    target = target.substr(0, target.find('?'));
    std::vector<std::string_view> out;
    while (!target.empty()) {
        if (target.front() == '/') {
            target.remove_prefix(1);
            continue;
        }
        const auto slash = target.find('/');
        out.push_back(target.substr(0, slash));
        target = slash == std::string_view::npos ? std::string_view() : target.substr(slash);
    }
    return out;
}

struct WebPage {
    std::string_view path;
    std::string_view title;
};

// The pages' fixed paths; the forum is its host's front page.
constexpr std::array kWebPages = {
    WebPage{"/news/announce/list_1.shtml", "RV官方公告"},
    WebPage{"/", "RV官方论坛"},
    WebPage{"/account/recover/mobile_index", "找回密码"},
    WebPage{"/mobile/rv_m_license.html", "用户协议"},
};

// The page at the target's path (a query aside), none for another path.
std::optional<std::string> webPageFor(std::string_view target) {
    target = target.substr(0, target.find('?'));
    for (const WebPage& page : kWebPages) {
        if (page.path == target) {
            const std::string title(page.title);
            return "<html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body><h3>" +
                   title + "</h3><p>本机测试服务器的页面。</p></body></html>";
        }
    }
    return std::nullopt;
}

// A colour of its own for each room or user.
std::uint32_t colourOf(std::uint32_t id) {
    return ((id * 2654435761U) >> 8 & 0x7F7F7F) | 0x404040;
}

class ContentRole final : public SuiteRole {
public:
    explicit ContentRole(Suite& suite) : m_suite(suite) {
        m_peer = std::make_unique<peers::HttpPeer>(
            [this](const peers::HttpRequestRecord& request) { return serve(request); },
            suite.portToBind("content"), peers::HttpRecords::Counted);
        suite.publish("content", m_peer->port());
        suite.log().note("content", "listening " + std::to_string(m_peer->port()));
    }
    ~ContentRole() override { m_peer.reset(); }

    [[nodiscard]] std::size_t keptRecords() const override { return m_peer->requests().size(); }

private:
    peers::HttpReply serve(const peers::HttpRequestRecord& request) {
        LogExchange line;
        line.role = "content";
        line.direction = "in";
        line.command = request.method + " " + request.target;
        line.length = request.body.size();
        if (m_suite.strict()) {
            if (const auto broken =
                    checkContentRequest({request.method, request.target, request.body.size()})) {
                m_suite.log().refused("content", request.method + " " + request.target, *broken);
                line.summary = "400";
                m_suite.log().exchange(line);
                return badRequest();
            }
        }
        peers::HttpReply reply;
        if (auto page = request.method == "GET" ? webPageFor(request.target) : std::nullopt) {
            reply.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
            line.summary = "200 page len=" + std::to_string(page->size());
            reply.pieces.emplace_back(page->begin(), page->end());
            m_suite.log().exchange(line);
            return reply;
        }
        std::optional<Bytes> picture;
        if (request.method == "GET") {
            picture = pictureFor(pathSegments(request.target));
        }
        if (!picture) {
            reply.status = 404;
            reply.reason = "Not Found";
            line.summary = "404";
        } else {
            reply.headers.emplace_back("Content-Type", "image/png");
            line.summary = "200 picture len=" + std::to_string(picture->size());
            reply.pieces.push_back(std::move(*picture));
        }
        m_suite.log().exchange(line);
        return reply;
    }

    std::optional<Bytes> pictureFor(const std::vector<std::string_view>& path) const {
        const World& world = m_suite.world();
        // /images/rvtalk/gift_<id>_small.png and _big.png; /images/rvtalk/oss/rvx/room/<id>.jpg
        if (path.size() == 3 && path[0] == "images" && path[1] == "rvtalk") {
            for (const auto& [suffix, size] : {std::pair{std::string_view("_small.png"), 32U},
                                               std::pair{std::string_view("_big.png"), 96U}}) {
                const std::string_view name = path[2];
                if (name.starts_with("gift_") && name.ends_with(suffix)) {
                    const auto id = segmentNumber(name.substr(5, name.size() - 5 - suffix.size()));
                    const WorldGift* gift = id ? world.gift(*id) : nullptr;
                    if (gift != nullptr) {
                        return contentPicture(size, gift->colour, std::nullopt);
                    }
                }
            }
            return std::nullopt;
        }
        if (path.size() == 6 && path[0] == "images" && path[2] == "oss" && path[4] == "room" &&
            path[5].ends_with(".jpg")) {
            const auto id = segmentNumber(path[5].substr(0, path[5].size() - 4));
            if (id && world.room(*id) != nullptr) {
                return contentPicture(120, colourOf(*id), *id);
            }
            return std::nullopt;
        }
        // /nntalk_room/<id>/<id>/<size>
        if (path.size() == 4 && path[0] == "nntalk_room") {
            const auto id = segmentNumber(path[1]);
            if (id && world.room(*id) != nullptr) {
                return contentPicture(pictureSize(path[3]), colourOf(*id), *id);
            }
            return std::nullopt;
        }
        // /nntalk_user3/<uin>/<size> and /nntalk_user/<uin>/<size>
        if (path.size() == 3 && (path[0] == "nntalk_user3" || path[0] == "nntalk_user")) {
            const auto uin = segmentNumber(path[1]);
            if (uin && world.account(*uin) != nullptr) {
                // An uploaded head replaces the drawn one, at every size.
                if (auto uploaded = m_suite.accounts().head(*uin)) {
                    return uploaded;
                }
                return contentPicture(pictureSize(path[2]), colourOf(*uin), *uin);
            }
        }
        return std::nullopt;
    }

    // The size a URL asks for, kept within what a screen shows; 0 asks for the default picture.
    static std::uint32_t pictureSize(std::string_view text) {
        auto size = segmentNumber(text).value_or(100);
        if (size == 0) {
            size = 100;
        }
        return std::clamp<std::uint32_t>(size, 16, 640);
    }

    Suite& m_suite;
    std::unique_ptr<peers::HttpPeer> m_peer;
};

}  // namespace

std::unique_ptr<SuiteRole> makeContentRole(Suite& suite) {
    return std::make_unique<ContentRole>(suite);
}

}  // namespace servers
