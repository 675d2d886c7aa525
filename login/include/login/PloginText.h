#pragma once
// Small text helpers of the login library: hex for log lines, base64 in the standard and the URL
// alphabet, and random texts.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "login/RandomSource.h"

namespace login {

// Upper-case hex of count bytes from offset, no separators; bytes outside data are not read. Cut to
// the whole bytes that fit the 4096-byte log field.
std::string hex_string(std::span<const std::uint8_t> data, std::size_t offset, std::size_t count);

// 16 bytes a line, "%04hX: " offsets, " - " after the 4th and 12th byte, " | " after the 8th; cut to
// the 10240-byte log field. For log lines only, and never with key material.
std::string hex_dump(std::span<const std::uint8_t> data);

// Pairs of hex digits to bytes, at most maxCount of them; empty on an odd length or a non-hex digit.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> hex_to_bytes(std::string_view text,
                                                                    std::size_t maxCount);

// Standard alphabet with "=" padding.
std::string base64_encode(std::span<const std::uint8_t> data);

// The URL form: A-Z a-z 0-9, "*" for 62, "-" for 63, "_" as padding; a blank reads as "*", other
// characters are skipped, a zero byte ends the text. Empty when a group ends after one character.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> base64_decode_url(std::string_view text);

// n secure random bytes; empty when the source fails (there is no weaker fallback).
[[nodiscard]] std::optional<std::vector<std::uint8_t>> random_key_bytes(RandomSource& random, std::size_t n);
// n characters of A-Z a-z 1-9 0 (a source byte b picks position b mod 63, where 62 gives "1").
[[nodiscard]] std::optional<std::string> random_alnum_string(RandomSource& random, std::size_t n);
// n characters of 1-9 0.
[[nodiscard]] std::optional<std::string> random_digit_string(RandomSource& random, std::size_t n);

}  // namespace login
