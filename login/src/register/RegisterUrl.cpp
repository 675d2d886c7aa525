/*
 * Checks e-mail addresses and takes activation URLs apart without a regular expression or a URL
 * library. parseActivationUrl cuts the text at its delimiters first and percent-decodes only the
 * values it keeps, so an escaped "&" or "#" inside a value cannot split it. Nothing here throws on
 * malformed text by design of the code: a bad scheme gives an empty result, a bad escape an absent
 * value.
 */
#include "register/RegisterUrl.h"

#include <algorithm>
#include <cctype>

#include "client/Utf8.h"

namespace login::reg {

namespace {

// Plain ranges keep the answer independent of the C locale, which std::isalpha would follow.
bool isAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isAsciiLetterOrDigit(char c) {
    return isAsciiLetter(c) || (c >= '0' && c <= '9');
}

bool isNameChar(char c) {
    return isAsciiLetterOrDigit(c) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-';
}

bool isDomainChar(char c) {
    return isAsciiLetterOrDigit(c) || c == '.' || c == '-';
}

}  // namespace

// A check in one pass instead of a regular expression engine, whose recursion grows with the text
// and overflows the stack on long input. Neither class holds '@', so the name is all before the one
// sign; the domain's class holds the dot and the letters, so the domain only has to end in a dot and
// two to four letters with at least one character before that dot.
bool matchesEmailPattern(std::string_view text) {
    // The first sign is enough: a second one would land in the domain and fail isDomainChar.
    const auto at = text.find('@');
    if (at == 0 || at == std::string_view::npos) {
        return false;
    }
    for (const char c : text.substr(0, at)) {
        if (!isNameChar(c)) {
            return false;
        }
    }
    const std::string_view domain = text.substr(at + 1);
    for (const char c : domain) {
        if (!isDomainChar(c)) {
            return false;
        }
    }
    // The bound ending + 2 <= size keeps dot at 1 or more, which leaves a character before it. For
    // "a.com" an ending of 2 finds "c" at index 2, and 3 finds the dot at index 1 with "com"
    // behind it, a match. "a.b" is too short for any round.
    for (std::size_t ending = 2; ending <= 4 && ending + 2 <= domain.size(); ++ending) {
        const std::size_t dot = domain.size() - ending - 1;
        const std::string_view letters = domain.substr(dot + 1);
        if (domain[dot] == '.' && std::all_of(letters.begin(), letters.end(), isAsciiLetter)) {
            return true;
        }
    }
    return false;
}

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool isSchemeChar(char c) {
    // The cast is needed because std::isalnum is undefined for negative values, which a plain char
    // can hold.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
}

// The host of an authority: without user information and port.
std::string_view hostOf(std::string_view authority) {
    // The last sign ends the user information, so "u:p@reg_end:80" is cut to "reg_end:80" before
    // the port is removed.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    if (!authority.empty() && authority.front() == '[') {
        // A bracketed host contains colons, so it is cut at the bracket: "[::1]:80" gives "[::1]".
        // With no closing bracket, npos + 1 wraps to 0 and the host is empty.
        return authority.substr(0, authority.find(']') + 1);
    }
    return authority.substr(0, authority.find(':'));
}

}  // namespace

std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both digits must exist before they are read: "%4" has size 2 and fails, "%41" has size 3
        // and gives 4 * 16 + 1 = 65, "A". A "+" is copied as it is, not turned into a space.
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    // Checked on the whole result, since one character may be spread over several escapes, as in
    // "%C3%A9".
    if (!client::isValidUtf8(out)) {
        return std::nullopt;
    }
    return out;
}

ActivationUrl parseActivationUrl(std::string_view url) {
    ActivationUrl result;
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return result;
    }
    for (char c : url.substr(0, colon)) {
        if (!isSchemeChar(c)) {
            return result;
        }
    }
    std::string_view rest = url.substr(colon + 1);
    // The fragment goes first, so a "?" behind the "#" does not start a query.
    const auto fragment = rest.find('#');
    rest = rest.substr(0, fragment);
    const auto question = rest.find('?');
    const std::string_view beforeQuery = rest.substr(0, question);
    const std::string_view query =
        question == std::string_view::npos ? std::string_view() : rest.substr(question + 1);
    if (beforeQuery.substr(0, 2) == "//") {
        const std::string_view authority = beforeQuery.substr(2, beforeQuery.substr(2).find('/'));
        result.hostMatches = hostOf(authority) == "reg_end";
    }
    std::size_t start = 0;
    while (start <= query.size() && !query.empty()) {
        const auto amp = query.find('&', start);
        const std::string_view part = query.substr(start, amp == std::string_view::npos ? amp : amp - start);
        if (part.starts_with("uin=")) {
            // Assigned even when decoding fails: in "uin=1&uin=%ZZ" the second part clears the
            // first.
            result.uin = percentDecode(part.substr(4));
        } else if (part.starts_with("email=")) {
            result.email = percentDecode(part.substr(6));
        }
        if (amp == std::string_view::npos) {
            break;
        }
        start = amp + 1;
    }
    return result;
}

}  // namespace login::reg
