#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/RoomModels.h"

namespace core {

// The binary cache files: numbers big-endian, each the low bytes of its value in the field's
// width; texts as a length byte and UTF-8 bytes. Readers take bytes from the disk, which anyone
// may have damaged: they never read past the end. The category files are read whole: one that does
// not hold exactly its records, each well-formed (texts in UTF-8), is no cache at all, since a few
// records made of junk or of a file cut short would pass for a fresh list.

// The category inventory (rvx.cif). The categories before the first one without a name are kept,
// sorted by order (equal orders keep file order).
[[nodiscard]] std::vector<std::uint8_t> encodeCategoryInventory(const CategoryInventory& inventory);
[[nodiscard]] std::optional<CategoryInventory> decodeCategoryInventory(std::span<const std::uint8_t> bytes);

// The rooms of one category ("<type>_<subtype>.rc"); an empty name or brief is kept absent. The
// rooms come sorted by order.
struct CategoryRooms {
    std::uint32_t timestamp = 0;
    std::vector<RecommendRoomInfo> rooms;
};
[[nodiscard]] std::vector<std::uint8_t> encodeCategoryRooms(std::uint32_t timestamp,
                                                            const std::vector<RecommendRoomInfo>& rooms);
[[nodiscard]] std::optional<CategoryRooms> decodeCategoryRooms(std::span<const std::uint8_t> bytes);

// The quick-join history (quick.history): version 1 when written, 0 and 1 read. Nothing for
// another version or no records; records with ID 0 are skipped.
struct QuickRoomInfo {
    std::uint64_t ID = 0;  // a room number as typed, short or long
    std::optional<std::string> name;
    friend bool operator==(const QuickRoomInfo&, const QuickRoomInfo&) = default;
};
[[nodiscard]] std::vector<std::uint8_t> encodeQuickHistory(const std::vector<QuickRoomInfo>& records);
[[nodiscard]] std::optional<std::vector<QuickRoomInfo>> decodeQuickHistory(
    std::span<const std::uint8_t> bytes);

}  // namespace core
