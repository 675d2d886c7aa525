#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace platform {

// Deflates the bytes into one gzip stream (15-bit window, memory level 8, default strategy) at
// the default level. The empty input gives a valid gzip stream of nothing. Nothing only when zlib
// cannot start.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> gzipCompress(std::span<const std::uint8_t> data);

// Deflates the bytes into one zlib stream (zlib header, default level), as zlib's compress() does,
// into a buffer sized by compressBound(). Nothing when zlib fails or the input exceeds what one call
// of compress() takes.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> zlibCompress(std::span<const std::uint8_t> data);

// Inflates one zlib or gzip stream, whichever header it has. Bytes after the end of the stream
// are ignored. Nothing for a damaged or unfinished stream, or when the output would pass
// maxOutput bytes (the stream comes from outside; its announced size is not trusted).
[[nodiscard]] std::optional<std::vector<std::uint8_t>> inflateAny(std::span<const std::uint8_t> data,
                                                                  std::size_t maxOutput);

}  // namespace platform
