#pragma once
// The kinds of file the client keeps in its home and caches, each with the most bytes a sound one
// holds. readFile refuses a larger one before reading it, so that a damaged or planted file can
// neither fill the memory nor hold up the start: no limit is below what the client itself writes,
// and each is far below what would hurt.

#include <array>
#include <cstddef>

#include "platform/Files.h"

namespace platform::homefile {

// Property lists: the user defaults, the keychain and the pasteboards, the login library's stores,
// the gift list and the head pictures' time stamps. The largest, the time stamps, take some 60
// bytes a picture seen: 8 MiB holds well over 100 000 of them.
inline constexpr FileKind kPropertyList{"property list", std::size_t{8} << 20};

// The pictures kept in the caches (gift icons, head pictures, room logos): PNG files, downloaded
// with a limit of 8 MiB at most (2 MiB for a gift icon).
inline constexpr FileKind kPicture{"picture", std::size_t{8} << 20};

// Identifiers kept in a file of their own (the device's, the advertising one): a UUID of 36
// characters and a line end.
inline constexpr FileKind kIdentifier{"identifier file", 256};

// The login library's signature file: each signed-in account's tickets and keys, enciphered, a few
// KiB an account.
inline constexpr FileKind kSignatures{"signature file", std::size_t{4} << 20};

// An RSA key in PEM: some 1.7 KiB for a 2048-bit private key.
inline constexpr FileKind kRsaKey{"RSA key file", std::size_t{64} << 10};

// The login process log: the last 20 login steps, each a small dictionary.
inline constexpr FileKind kProcessLog{"process log", std::size_t{1} << 20};

// A day's log of the login library: emptied once past 1 MiB, after the batch of at most 100
// compressed lines that passed it.
inline constexpr FileKind kDailyLog{"daily log", std::size_t{2} << 20};

// The room list caches (the categories, each category's rooms, the quick-join history): at most
// 65535 entries, of which a category's room is the largest, 534 bytes (two texts of up to 255
// bytes, and their numbers).
inline constexpr FileKind kRoomListCache{"room list cache", 6 + std::size_t{65535} * 534};

inline constexpr std::array kAll{kPropertyList, kPicture,    kIdentifier, kSignatures,
                                 kRsaKey,       kProcessLog, kDailyLog,   kRoomListCache};

}  // namespace platform::homefile
