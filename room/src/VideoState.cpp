/*
 * Reads and writes binary video-state messages and decides whether a video stream may be
 * reconnected. The reply and live-video parsers pass their nested record to
 * applyLegacyAnchorRecord, which fills an AnchorInfo entry by entry, while the presenter message
 * numbers its entries differently and is parsed on its own. videoReconnectDecision checks the
 * reachability of the host that urlHost cuts from the URL.
 */
#include "room/VideoState.h"

#include "Utf16.h"
#include "WireCursor.h"

namespace room::videowire {

namespace {

using detail::Reader;

constexpr std::int32_t kMobileDataAllowedSetting = 3;
constexpr int kWwanNotAsked = 0;
constexpr int kWwanAllowed = 2;

// A value of the legacy record read by its fixed width, when the entry's length covers it.
std::optional<std::uint32_t> fixedWidthValue(std::span<const std::uint8_t> value, std::size_t width) {
    // Longer values pass and their surplus is ignored; width has to be 1 or 4, as anything but 1
    // reads four bytes.
    if (value.size() < width) {
        return std::nullopt;
    }
    Reader in(value);
    return width == 1 ? in.u8() : in.u32();
}

}  // namespace

std::optional<std::string> streamUrl(const AnchorInfo& anchor,
                                     const std::optional<core::CdnUrlInfo>& cdnUrl) {
    if (anchor.videoResList.empty() || !cdnUrl) {
        return std::nullopt;
    }
    return cdnUrl->formatUrl(anchor.videoResList.front().videoId);
}

// Entries are a type byte and a length-prefixed value. A repeated type overwrites the earlier one,
// and fields without an entry keep what the caller had set, such as the uin.
void applyLegacyAnchorRecord(AnchorInfo& anchor, std::span<const std::uint8_t> record) {
    Reader in(record);
    const std::uint8_t count = in.u8();
    for (unsigned i = 0; i < count && in.ok(); ++i) {
        const std::uint8_t type = in.u8();
        const auto value = in.wlen();
        // Tested before the switch, so a cut entry changes nothing while the entries before it
        // stay applied.
        if (!in.ok()) {
            return;
        }
        switch (type) {
            case 1:
                if (auto v = fixedWidthValue(value, 1)) {
                    anchor.sex = static_cast<std::int32_t>(*v);
                }
                break;
            case 2:
                if (auto v = fixedWidthValue(value, 1)) {
                    anchor.userType = static_cast<std::int32_t>(*v);
                }
                break;
            case 3:
                if (auto v = fixedWidthValue(value, 4)) {
                    anchor.headtimestamp = *v;
                }
                break;
            case 4:
                anchor.username = detail::utf16leToUtf8(value);
                break;
            case 5:
                if (auto v = fixedWidthValue(value, 4)) {
                    anchor.curtime = *v;
                }
                break;
            case 6:
                if (auto v = fixedWidthValue(value, 4)) {
                    anchor.videoId = *v;
                }
                break;
            case 7:
                if (auto v = fixedWidthValue(value, 4)) {
                    anchor.gameId = *v;
                }
                break;
            // The value has already been consumed, so an unknown type is skipped and the next
            // entry still lines up.
            default:
                break;
        }
    }
}

LegacyVideoStateReply parseLegacyVideoState(std::span<const std::uint8_t> payload) {
    LegacyVideoStateReply reply;
    Reader in(payload);
    const std::uint8_t result = in.u8();
    if (!in.ok()) {
        return reply;
    }
    reply.result = result;
    // Anything but 0 ends the parsing here, with only the result filled in.
    if (result != 0) {
        return reply;
    }
    AnchorInfo anchor;
    anchor.uin = in.u32();
    (void)in.u8();
    applyLegacyAnchorRecord(anchor, in.clen());
    reply.anchor = std::move(anchor);
    return reply;
}

Bytes legacyVideoStateQuery(std::uint32_t value, std::uint32_t subRoomId,
                            std::span<const std::uint8_t> tptm) {
    // 12 is the fixed part: two four-byte numbers, a two-byte length and two single bytes.
    detail::Writer out(12 + tptm.size());
    out.u32(value).u32(subRoomId);
    // A ticket longer than its length field holds is sent empty rather than cut.
    if (!out.wlen(tptm)) {
        out.u16(0);
    }
    out.u8(1).u8(1);
    return out.take();
}

std::optional<LegacyLiveVideo> parseLegacyLiveVideo(std::span<const std::uint8_t> payload) {
    Reader in(payload);
    LegacyLiveVideo live;
    live.anchor.uin = in.u32();
    live.roomId = in.u32();
    (void)in.u8();
    live.operation = in.u8();
    live.liveType = in.u8();
    (void)in.u8();
    const auto record = in.clen();
    // Checked before the record is applied: a short message is rejected whole, whereas a cut entry
    // inside the record only ends the record.
    if (!in.ok()) {
        return std::nullopt;
    }
    applyLegacyAnchorRecord(live.anchor, record);
    return live;
}

std::optional<PresenterBroadcast> parsePresenterBroadcast(std::span<const std::uint8_t> payload) {
    Reader in(payload);
    (void)in.u32();
    const std::uint16_t count = in.u16();
    if (!in.ok()) {
        return std::nullopt;
    }
    PresenterBroadcast broadcast;
    // Records after the second are still parsed, but their contents are dropped.
    for (unsigned record = 0; record < count; ++record) {
        AnchorInfo user;
        user.uin = in.u32();
        const std::uint8_t items = in.u8();
        for (unsigned i = 0; i < items && in.ok(); ++i) {
            const std::uint8_t type = in.u8();
            const auto value = in.wlen();
            // Here type 1 is the name, its bytes copied unconverted, and type 4 the sex; in
            // applyLegacyAnchorRecord 4 is the name and 1 the sex.
            if (type == 1) {
                user.username.assign(value.begin(), value.end());
            } else if (type == 4 && !value.empty()) {
                user.sex = value[0];
            }
        }
        // A cut record is discarded, while the complete ones before it are still returned.
        if (!in.ok()) {
            break;
        }
        if (record == 0) {
            broadcast.source = std::move(user);
        } else if (record == 1) {
            broadcast.destination = std::move(user);
        }
    }
    return broadcast;
}

int videoReconnectDecision(std::string_view videoUrl, const platform::Reachability& reachability,
                           std::int32_t videoNetworkMode, int wwanAnswer) {
    if (videoUrl.empty()) {
        return 0;
    }
    switch (reachability.statusForHost(urlHost(videoUrl))) {
        case platform::NetworkStatus::WiFi:
            return 1;
        case platform::NetworkStatus::MobileData:
            // The setting wins over the answer: 3 gives 1 whatever wwanAnswer is. With another
            // setting, answer 2 gives 1, answer 0 gives 2 and the rest give 0.
            if (videoNetworkMode == kMobileDataAllowedSetting) {
                return 1;
            }
            if (wwanAnswer == kWwanAllowed) {
                return 1;
            }
            return wwanAnswer == kWwanNotAsked ? 2 : 0;
        default:
            return 0;
    }
}

std::string urlHost(std::string_view url) {
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos) {
        return std::string(url);
    }
    std::string_view rest = url.substr(scheme + 3);
    // The path goes first, so that an '@' or ':' in it is not taken for user info or a port:
    // u:p@h:80/x shrinks to u:p@h:80, then h:80, then h.
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) {
        rest = rest.substr(at + 1);
    }
    // A bracketed IPv6 host holds colons itself, so it is taken up to ']' before the port cut;
    // without ']' the whole remainder is returned.
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        return std::string(
            rest.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    }
    return std::string(rest.substr(0, rest.find(':')));
}

}  // namespace room::videowire
