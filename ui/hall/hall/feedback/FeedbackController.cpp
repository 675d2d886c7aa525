/*
 * Runs the sending of a suggestion: it holds the input to the limit, encodes the text, sends it in
 * request headers and turns the answer into a dialog. send() goes from the text through the
 * sequence and the network check to the HTTP request; onReply() then picks onSuccess() or
 * onError(), and onClick() retries or leaves by the dialog's tag. m_request is set while a request
 * is under way and blocks a second one. Callbacks pass through m_liveness, so they do nothing once
 * the controller is gone.
 */
#include "hall/feedback/FeedbackController.h"

#include <array>
#include <cstdlib>
#include <utility>
#include <vector>

namespace hall {

namespace {

constexpr std::uint8_t kSuggestionKind = 100;
// The largest length that the record's two-byte length field can hold.
constexpr std::size_t kRecordTextLimit = 0xFFFF;
constexpr const char* kFeedbackKnownButton = "知道了";
constexpr const char* kFeedbackWarningIcon = "dialog_icon_warning";

// True for bytes of the form 10xxxxxx, which follow the lead byte in UTF-8.
bool continuation(unsigned char byte) {
    return (byte & 0xC0U) == 0x80U;
}

// The code points of the text; a byte that starts no valid sequence reads as U+FFFD.
std::vector<char32_t> codePoints(std::string_view text) {
    std::vector<char32_t> points;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        char32_t point = 0xFFFD;
        if (lead < 0x80U) {
            point = lead;
        } else if ((lead & 0xE0U) == 0xC0U) {
            length = 2;
            point = lead & 0x1FU;
        } else if ((lead & 0xF0U) == 0xE0U) {
            length = 3;
            point = lead & 0x0FU;
        } else if ((lead & 0xF8U) == 0xF0U) {
            length = 4;
            point = lead & 0x07U;
        } else {
            points.push_back(0xFFFD);
            ++i;
            continue;
        }
        // A sequence cut off by the end of the text: only its lead byte is replaced, and the bytes
        // after it are read on their own.
        if (i + length > text.size()) {
            points.push_back(0xFFFD);
            ++i;
            continue;
        }
        bool valid = true;
        // Each following byte adds six bits. E4 BD A0 starts with 0x04, becomes 0x13D and ends as
        // U+4F60.
        for (std::size_t k = 1; k < length; ++k) {
            const auto byte = static_cast<unsigned char>(text[i + k]);
            valid = valid && continuation(byte);
            point = (point << 6) | (byte & 0x3FU);
        }
        // Surrogates and values above U+10FFFF stand for no character. Only one byte is skipped,
        // so decoding picks up again at the next possible lead byte.
        if (!valid || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
            points.push_back(0xFFFD);
            ++i;
            continue;
        }
        points.push_back(point);
        i += length;
    }
    return points;
}

// Low byte first: 0x4F60 is written as 60 4F.
void appendUnit(std::vector<std::uint8_t>& out, std::uint32_t unit) {
    out.push_back(static_cast<std::uint8_t>(unit & 0xFFU));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
}

// UTF-16 little-endian, whole characters only, at most limit bytes.
std::vector<std::uint8_t> utf16le(std::string_view text, std::size_t limit) {
    std::vector<std::uint8_t> out;
    for (char32_t point : codePoints(text)) {
        const std::size_t size = point >= 0x10000 ? 4 : 2;
        // Stops at the first character that does not fit instead of trying later ones, so the
        // result is a prefix of the text. Units are two bytes, so a limit of 65535 gives at most
        // 65534.
        if (out.size() + size > limit) {
            break;
        }
        if (point >= 0x10000) {
            // A surrogate pair: U+1F600 leaves 0xF600, whose upper bits give D83D and lower ten
            // bits DE00.
            const std::uint32_t v = point - 0x10000;
            appendUnit(out, 0xD800 + (v >> 10));
            appendUnit(out, 0xDC00 + (v & 0x3FFU));
        } else {
            appendUnit(out, point);
        }
    }
    return out;
}

// The host of a URL: between "://" and the port, path or end; an IPv6 literal without brackets.
std::string hostOf(const std::string& url) {
    // Without "://" the host starts at the beginning, so "host:8080/path" gives "host". A bracket
    // that is never closed gives an empty host.
    const auto scheme = url.find("://");
    std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    if (start < url.size() && url[start] == '[') {
        const auto close = url.find(']', start);
        return close == std::string::npos ? std::string() : url.substr(start + 1, close - start - 1);
    }
    const auto end = url.find_first_of(":/?#", start);
    return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

// Room 5 with the text "A" gives the bytes 00 00 00 05, 64, 00 02 and 41 00, so the result is
// "000000056400024100". The length counts the bytes of the encoded text, not its characters.
std::string encodeSuggestionText(std::string_view text, std::uint32_t /*user*/, std::uint32_t room) {
    const auto body = utf16le(text, kRecordTextLimit);
    std::vector<std::uint8_t> record = {static_cast<std::uint8_t>(room >> 24),
                                        static_cast<std::uint8_t>(room >> 16),
                                        static_cast<std::uint8_t>(room >> 8),
                                        static_cast<std::uint8_t>(room),
                                        kSuggestionKind,
                                        static_cast<std::uint8_t>(body.size() >> 8),
                                        static_cast<std::uint8_t>(body.size())};
    record.insert(record.end(), body.begin(), body.end());
    static constexpr std::array<char, 16> kDigits = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                     '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
    std::string hex;
    hex.reserve(record.size() * 2);
    for (std::uint8_t byte : record) {
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 0x0FU]);
    }
    return hex;
}

// "hi" with version "1.2" becomes "hi_rvmobile_1.2_ios". The suffixes are added after the input
// was limited, so they do not use up its 999 characters.
std::string suggestionText(std::string_view typed, std::string_view shortVersion) {
    std::string text(typed);
    text += "_rvmobile_";
    text += shortVersion;
    text += "_ios";
    return text;
}

std::size_t characterCount(std::string_view utf8) {
    return codePoints(utf8).size();
}

// Counts the bytes that start a character and cuts just before the one past the count, which keeps
// the last character's following bytes. One character of a three-byte character followed by "a" is
// cut at index 3.
std::string firstCharacters(std::string_view utf8, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (!continuation(static_cast<unsigned char>(utf8[i]))) {
            if (seen == count) {
                return std::string(utf8.substr(0, i));
            }
            ++seen;
        }
    }
    return std::string(utf8);
}

FeedbackSequence& FeedbackSequence::shared() {
    static FeedbackSequence sequence;
    return sequence;
}

// Zero means not started, so after a value of 0, drawn or reached by wrapping round, the next call
// draws a random one again.
std::uint32_t FeedbackSequence::next(platform::Random& random) {
    if (m_value == 0) {
        std::array<std::uint8_t, 4> bytes{};
        random.fill(bytes);
        m_value = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
                  (std::uint32_t{bytes[2]} << 8) | bytes[3];
    } else {
        ++m_value;
    }
    return m_value;
}

// The constructor is private so that a shared pointer owns each controller; weak_from_this() needs
// one to give the dialogs a usable delegate.
std::shared_ptr<FeedbackController> FeedbackController::create(Services services, FeedbackDisplay& view) {
    return std::shared_ptr<FeedbackController>(new FeedbackController(std::move(services), view));
}

FeedbackController::FeedbackController(Services services, FeedbackDisplay& view)
    : m_services(std::move(services)), m_view(view) {}

// Liveness ends first, so neither a reply nor a posted network error can run on a controller being
// destroyed; cancel() then takes down the request and its waiting dialog.
FeedbackController::~FeedbackController() {
    m_liveness.end();
    cancel();
}

void FeedbackController::viewDidLoad() {
    if (m_services.track) {
        m_services.track(kFeedbackOpenedEvent);
    }
    // Shows the counter before the first edit.
    textDidChange();
}

bool FeedbackController::shouldChangeText(std::size_t rangeLength, std::string_view replacement) {
    if (replacement == "\n") {
        m_view.hideKeyboard();
        send();
        return false;
    }
    const std::size_t added = characterCount(replacement);
    // An edit that does not lengthen the text passes without a look at the total, so deleting
    // works at the limit.
    if (added <= rangeLength) {
        return true;
    }
    // With 998 characters and 2 selected, 3 new ones make 999 and are let in; 4 would make 1000
    // and are refused.
    return characterCount(m_view.text()) + added - rangeLength <= kFeedbackLimit;
}

void FeedbackController::textDidChange() {
    std::string text = m_view.text();
    std::size_t length = characterCount(text);
    // Catches text that came in without shouldChangeText() being asked, and cuts it at the end.
    if (length > kFeedbackLimit) {
        text = firstCharacters(text, kFeedbackLimit);
        length = kFeedbackLimit;
        m_view.setText(text);
    }
    m_view.setLeftCount(std::to_string(static_cast<int>(kFeedbackLimit) - static_cast<int>(length)));
}

void FeedbackController::doSend() {
    m_view.hideKeyboard();
    send();
}

void FeedbackController::back() {
    cancel();
    m_services.navigator.pop(true);
}

void FeedbackController::cancel() {
    if (m_request) {
        // The exchange empties m_request before the cancel call, so a second cancel() does
        // nothing. The waiting dialog is hidden only if there was a request.
        m_services.http.cancel(*std::exchange(m_request, std::nullopt));
        m_services.dialogs.hideWaiting();
    }
}

void FeedbackController::send() {
    const std::string typed = m_view.text();
    // Sending nothing just leaves the screen.
    if (typed.empty()) {
        m_services.navigator.pop(true);
        return;
    }
    if (m_request) {
        return;
    }
    m_services.dialogs.showWaiting();
    // The number is taken before the network check, so a send stopped there uses one up too.
    const std::uint32_t seq = m_services.sequence.next(m_services.random);
    const std::string& url = m_services.settings.url;
    if (!checkNetworkAvailable(url)) {
        // Reported like a reply, after this call, as the background send would.
        m_liveness.post(m_services.loop, [this] { onError(kFeedbackNetworkText, true); });
        return;
    }
    // Read here on the main loop, where the account and the room live.
    const std::uint32_t uin = m_services.uin ? m_services.uin() : 0;
    const std::uint32_t room = m_services.subRoomId ? m_services.subRoomId() : 0;
    platform::HttpRequest request;
    request.url = url;
    // Hexadecimal keeps line breaks and non-ASCII characters of the typed text out of the header
    // value.
    request.headers = {
        {"rvSeq", std::to_string(seq)},
        {"Version", "861"},
        {"BuildVer", m_services.settings.application.buildVersion.value_or("")},
        {"MODULE_ID", "100"},
        {"ROOM_ID", std::to_string(room)},
        {"USER", std::to_string(uin)},
        {"COMM",
         encodeSuggestionText(
             suggestionText(typed, m_services.settings.application.shortVersion.value_or("")), uin, room)},
    };
    m_request = m_services.http.send(
        std::move(request), m_services.loop,
        m_liveness.wrap([this](platform::Result<platform::HttpResponse, platform::NetError> result) {
            // Cleared before the reply is handled, so the retry offered by the error dialog is not
            // turned away as a second send.
            m_request.reset();
            onReply(std::move(result));
        }));
}

bool FeedbackController::checkNetworkAvailable(const std::string& url) const {
    return m_services.reachability.statusForHost(hostOf(url)) != platform::NetworkStatus::NotReachable;
}

// The checks run from the outside in: transport and status first, then the presence of the header,
// then its value.
void FeedbackController::onReply(platform::Result<platform::HttpResponse, platform::NetError> result) {
    if (!result.ok() || result.value().status != 200) {
        onError(kFeedbackNetworkText, false);
        return;
    }
    const auto value = platform::findHeader(result.value().headers, "RESULT");
    if (!value) {
        onError(kFeedbackServerErrorText, false);
        return;
    }
    // strtol gives 0 for a value that does not start with a number, so such an answer ends as the
    // unknown error.
    if (std::strtol(value->c_str(), nullptr, 10) == 1) {
        onSuccess();
    } else {
        onError(kFeedbackUnknownErrorText, false);
    }
}

void FeedbackController::onSuccess() {
    m_services.dialogs.hideWaiting();
    kit::ConfirmDialogRequest request;
    request.message = kFeedbackSentText;
    request.cancelTitle = kFeedbackKnownButton;
    request.tag = kTagFeedbackSent;
    m_services.dialogs.showModel(std::move(request), weak_from_this());
}

void FeedbackController::onError(const std::string& message, bool invalidNetwork) {
    m_services.dialogs.hideWaiting();
    kit::ConfirmDialogRequest request;
    request.message = message.empty() ? kFeedbackNetworkText : message;
    // The network warning has one button and no delegate, so closing it does nothing here. The
    // other errors offer a retry and need the tag and delegate for onClick().
    if (invalidNetwork) {
        request.iconName = kFeedbackWarningIcon;
        request.cancelTitle = kFeedbackKnownButton;
        m_services.dialogs.showModel(std::move(request), {});
        return;
    }
    request.cancelTitle = "取消";
    request.confirmTitle = "重试";
    request.tag = kTagFeedbackRetry;
    m_services.dialogs.showModel(std::move(request), weak_from_this());
}

// A retry goes through send() again and so reads the input afresh, with a new sequence number. The
// dialog after a successful send leaves the screen whichever button is pressed.
void FeedbackController::onClick(kit::DialogController& dialog, std::int32_t button) {
    if (dialog.tag() == kTagFeedbackRetry && button == 0) {
        send();
    } else if (dialog.tag() == kTagFeedbackSent) {
        m_services.navigator.pop(true);
    }
}

}  // namespace hall
