#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace stats {

// RC4 in place with a fresh key schedule over the whole buffer; the key's bytes are used as they
// are. Answers false, leaving the data untouched, when the cipher is not available here (it
// comes from OpenSSL's legacy provider) or the key is empty or longer than 256 bytes.
[[nodiscard]] bool chiperRC4(std::string_view key, std::span<std::uint8_t> data);

// The JSON array of the event texts: "[" + the texts joined by "," + "]".
[[nodiscard]] std::string joinEventTexts(const std::vector<std::string>& texts);

// One upload's body and its "Content-Encoding".
struct DVARequestBody {
    std::vector<std::uint8_t> bytes;
    std::string encoding;
};

// Bodies from this size on are compressed.
inline constexpr std::size_t kGzipThreshold = 256;

// Below the threshold RC4(P) with "rc4"; from it on RC4(L || gzip(P)) with "rc4,gzip", where L is
// P's length as 32-bit big-endian. Nothing when compression or the cipher fails.
[[nodiscard]] std::optional<DVARequestBody> buildRequestBody(std::string_view plain, std::string_view key);

// A reply body: deciphered when the "Content-Encoding" mentions rc4 in any case, else as it came.
// Replies are never decompressed. Nothing when it must be deciphered and the cipher fails.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> readReplyBody(
    std::vector<std::uint8_t> body, const std::optional<std::string>& encoding, std::string_view key);

// One gzip member of the data: 0, or -1 for empty data or when the compressor cannot start.
[[nodiscard]] int GZip(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out);
// Inflates a gzip or zlib stream: 0, or -1 for a damaged or unfinished one, or one that would
// inflate past maxOutput bytes.
[[nodiscard]] int GUnzip(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out,
                         std::size_t maxOutput = 64u << 20);

}  // namespace stats
