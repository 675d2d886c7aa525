#include "login/Base64.h"

#include <array>

#include "client/Utf8.h"

namespace login {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 128> makeValues() {
    std::array<std::int8_t, 128> values{};
    values.fill(-1);
    for (int i = 0; i < 64; ++i) {
        values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    }
    return values;
}

constexpr auto kValues = makeValues();

}  // namespace

std::optional<std::string> Base64::base64EncodedDataWithWrapWidth(std::span<const std::uint8_t> data,
                                                                  std::size_t width) {
    width &= ~std::size_t{3};
    const bool wrap = width >= 4;
    std::string out;
    std::size_t reserve = data.size() / 3 * 4 + 4;
    if (wrap) {
        reserve += reserve / width * 2;
    }
    out.reserve(reserve);
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        const std::uint32_t group =
            (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += kAlphabet[(group >> 6) & 63];
        out += kAlphabet[group & 63];
        if (wrap && (out.size() + 2) % (width + 2) == 0) {
            out += "\r\n";
        }
    }
    const std::size_t rest = data.size() - i;
    if (rest == 2) {
        const std::uint32_t group = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8);
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += kAlphabet[(group >> 6) & 63];
        out += '=';
    } else if (rest == 1) {
        const std::uint32_t group = std::uint32_t{data[i]} << 16;
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += "==";
    }
    if (out.size() < 4) {
        return std::nullopt;
    }
    return out;
}

std::optional<std::string> Base64::base64EncodedStringWithWrapWidth(std::string_view text,
                                                                    std::size_t width) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    return base64EncodedDataWithWrapWidth({bytes, text.size()}, width);
}

std::optional<std::vector<std::uint8_t>> Base64::dataWithBase64EncodedString(std::string_view text) {
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3 + 3);
    std::uint32_t group = 0;
    int count = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Characters with no ASCII form are skipped like any other outside the alphabet.
        if (byte >= 128 || kValues[byte] < 0) {
            continue;
        }
        group = (group << 6) | static_cast<std::uint32_t>(kValues[byte]);
        if (++count == 4) {
            out.push_back(static_cast<std::uint8_t>(group >> 16));
            out.push_back(static_cast<std::uint8_t>(group >> 8));
            out.push_back(static_cast<std::uint8_t>(group));
            group = 0;
            count = 0;
        }
    }
    if (count == 2) {
        out.push_back(static_cast<std::uint8_t>(group >> 4));
    } else if (count == 3) {
        out.push_back(static_cast<std::uint8_t>(group >> 10));
        out.push_back(static_cast<std::uint8_t>(group >> 2));
    }
    if (out.empty()) {
        return std::nullopt;
    }
    return out;
}

std::optional<std::string> Base64::stringWithBase64EncodedString(std::string_view text) {
    auto bytes = dataWithBase64EncodedString(text);
    if (!bytes) {
        return std::nullopt;
    }
    std::string result(bytes->begin(), bytes->end());
    if (!client::isValidUtf8(result)) {
        return std::nullopt;
    }
    return result;
}

}  // namespace login
