/*
 * Turns room lists and quick-join records into byte strings and back. Each encode function fills a
 * Writer with big-endian numbers and length-prefixed texts, and its decode function takes the same
 * fields, with the same widths and in the same order, from a Reader. Nothing in the bytes names a
 * field, so a change on one side needs its match on the other. The category and room decoders
 * accept only data that is whole and used up to its last byte, and sort the result by order; the
 * quick history decoder keeps the records it can read before the data breaks off.
 */
#include "core/CacheFormats.h"

#include <algorithm>
#include <string_view>

#include "platform/TextCodec.h"

namespace core {

namespace {

constexpr std::size_t kInitialCapacity = 1024;
constexpr std::uint16_t kHistoryVersion = 1;

// Fields carry no tag or padding, so the order of the calls is the format.
class Writer {
public:
    Writer() { m_bytes.reserve(kInitialCapacity); }
    // The low `width` bytes of the value, most significant first.
    void number(std::uint64_t value, int width) {
        // The shift must be signed, for it ends the loop by falling below zero. With width 2 and
        // value 0x1234 it is 8, then 0, and the bytes 0x12 and 0x34 are pushed.
        for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) {
            m_bytes.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }
    // A length byte cannot count past 255: a longer text is cut at a character boundary, so the
    // length always matches the bytes that follow and the next field stays where readers look.
    void text(const std::optional<std::string>& text) {
        // An absent text and an empty one are both written as the single byte 0, and
        // Reader::text() gives both back as absent.
        const std::string_view value = text ? std::string_view(*text) : std::string_view();
        const std::size_t length = platform::utf8PrefixLength(value, 255);
        m_bytes.push_back(static_cast<std::uint8_t>(length));
        m_bytes.insert(m_bytes.end(), value.begin(), value.begin() + static_cast<std::ptrdiff_t>(length));
    }
    [[nodiscard]] std::vector<std::uint8_t> take() { return std::move(m_bytes); }

private:
    std::vector<std::uint8_t> m_bytes;
};

// Walks over bytes it does not own, which must outlive it. A number or text that runs past the end
// moves m_at to the end, so each later read fails too; the record readers count on this and let
// the last number of a record vouch for those before it.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    // Nothing when fewer than `width` bytes are left.
    [[nodiscard]] std::optional<std::uint64_t> number(int width) {
        // m_at never passes the size, so the subtraction cannot wrap.
        if (m_bytes.size() - m_at < static_cast<std::size_t>(width)) {
            m_at = m_bytes.size();
            return std::nullopt;
        }
        std::uint64_t value = 0;
        for (int i = 0; i < width; ++i) {
            value = (value << 8) | m_bytes[m_at++];
        }
        return value;
    }
    // A length byte and UTF-8 bytes, absent for length 0. Nothing when it runs past the end (which
    // also ends the data) or its bytes are not UTF-8: the writer never makes either.
    [[nodiscard]] std::optional<std::optional<std::string>> text() {
        // The result has two layers: the outer optional is empty for bad data, the inner one for a
        // text that is absent.
        const auto length = number(1);
        if (!length) {
            return std::nullopt;
        }
        if (m_bytes.size() - m_at < *length) {
            m_at = m_bytes.size();
            return std::nullopt;
        }
        const auto piece = m_bytes.subspan(m_at, *length);
        // Moved on before the bytes are checked, so a text that is not UTF-8 still leaves the
        // reader at the next field.
        m_at += *length;
        if (piece.empty()) {
            return std::optional<std::string>();
        }
        if (!platform::isValidUtf8(piece)) {
            return std::nullopt;
        }
        return std::optional<std::string>(std::string(piece.begin(), piece.end()));
    }
    [[nodiscard]] bool atEnd() const { return m_at == m_bytes.size(); }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_at = 0;
};

// Nothing when the record is not whole and well-formed.
std::optional<RoomCategory> readCategory(Reader& in) {
    RoomCategory category;
    const auto type = in.number(2);
    const auto subType = in.number(2);
    auto name = in.text();
    if (!type || !subType || !name) {
        return std::nullopt;
    }
    const auto orderMode = in.number(1);
    const auto order = in.number(2);
    const auto maxRoomCount = in.number(2);
    const auto maxUserCount = in.number(4);
    const auto refreshTime = in.number(1);
    const auto logoStyle = in.number(1);
    const auto flag = in.number(4);
    if (!flag) {
        return std::nullopt;  // every field before it was there too
    }
    category.type = static_cast<std::int64_t>(*type);
    category.sub_type = static_cast<std::int64_t>(*subType);
    category.name = std::move(*name);
    category.order_mode = static_cast<std::int64_t>(*orderMode);
    category.order = static_cast<std::uint16_t>(*order);
    category.max_room_count = static_cast<std::uint16_t>(*maxRoomCount);
    category.max_user_count = *maxUserCount;
    category.refresh_time = static_cast<std::int64_t>(*refreshTime);
    category.logo_style = static_cast<std::int64_t>(*logoStyle);
    category.flag = *flag;
    return category;
}

// Nothing when the record is not whole and well-formed.
std::optional<RecommendRoomInfo> readRoom(Reader& in) {
    const auto id = in.number(4);
    const auto shortId = in.number(4);
    const auto order = in.number(4);
    auto name = in.text();
    auto brief = in.text();
    const auto type = in.number(1);
    const auto onlineCount = in.number(4);
    const auto logoTimestampType = in.number(1);
    const auto logoTimestamp = in.number(4);
    // The last number answers for the other numbers. The texts are tested apart, because invalid
    // UTF-8 does not end the data and the numbers after it can still succeed.
    if (!logoTimestamp || !name || !brief) {
        return std::nullopt;
    }
    RecommendRoomInfo room;
    room.ID = *id;
    room.shortID = *shortId;
    room.order = *order;
    room.name = std::move(*name);
    room.setBrief(std::move(*brief));
    room.type = static_cast<std::int64_t>(*type);
    room.onlineCount = *onlineCount;
    room.logoTimestampType = static_cast<std::int64_t>(*logoTimestampType);
    room.logoTimestamp = *logoTimestamp;
    return room;
}

}  // namespace

std::vector<std::uint8_t> encodeCategoryInventory(const CategoryInventory& inventory) {
    Writer out;
    // The timestamp is split in decimal, not in bits: 1234567890 is written as 1234 and 567890,
    // and decoding computes 1234 * 1000000 + 567890.
    out.number(inventory.timestamp / 1000000, 4);
    out.number(inventory.timestamp % 1000000, 4);
    const auto& categories = inventory.categories ? *inventory.categories : std::vector<RoomCategory>();
    // The count field has two bytes: a longer list keeps its first 65535 categories.
    const std::size_t count = std::min<std::size_t>(categories.size(), 0xffff);
    out.number(count, 2);
    for (std::size_t i = 0; i < count; ++i) {
        const auto& category = categories[i];
        // Signed fields go through uint64_t and just their low bytes are kept, so only values that
        // fit the width unsigned, here 0 to 65535, come back unchanged from readCategory.
        out.number(static_cast<std::uint64_t>(category.type), 2);
        out.number(static_cast<std::uint64_t>(category.sub_type), 2);
        out.text(category.name);
        out.number(static_cast<std::uint64_t>(category.order_mode), 1);
        out.number(category.order, 2);
        out.number(category.max_room_count, 2);
        out.number(category.max_user_count, 4);
        out.number(static_cast<std::uint64_t>(category.refresh_time), 1);
        out.number(static_cast<std::uint64_t>(category.logo_style), 1);
        out.number(category.flag, 4);
    }
    return out.take();
}

std::optional<CategoryInventory> decodeCategoryInventory(std::span<const std::uint8_t> bytes) {
    Reader in(bytes);
    const auto high = in.number(4);
    const auto low = in.number(4);
    const auto count = in.number(2);
    if (!count) {
        return std::nullopt;
    }
    CategoryInventory inventory;
    inventory.timestamp = *high * 1000000 + *low;
    // Every record is read, so that bytes that only start like an inventory (junk, a file cut
    // short) are no inventory at all, rather than a few categories made of them.
    std::vector<RoomCategory> categories;
    bool ended = false;
    for (std::uint64_t i = 0; i < *count; ++i) {
        auto category = readCategory(in);
        if (!category) {
            return std::nullopt;
        }
        // A category without a name ends the list.
        ended = ended || !category->name;
        if (!ended) {
            category->timestamp = inventory.timestamp;
            categories.push_back(std::move(*category));
        }
    }
    if (!in.atEnd()) {
        return std::nullopt;
    }
    // A count of 0 leaves categories unset, whereas a list whose first record has no name comes
    // back set but empty.
    if (*count == 0) {
        return inventory;
    }
    // The sort is stable, so categories with equal order stay in the order of the file.
    std::stable_sort(categories.begin(), categories.end(),
                     [](const RoomCategory& a, const RoomCategory& b) { return a.order < b.order; });
    inventory.categories = std::move(categories);
    return inventory;
}

// Writes time and count, then the rooms with their fields in the order readRoom takes them. The
// time is one 4-byte number here, unlike the split one of the inventory.
std::vector<std::uint8_t> encodeCategoryRooms(std::uint32_t timestamp,
                                              const std::vector<RecommendRoomInfo>& rooms) {
    Writer out;
    out.number(timestamp, 4);
    const std::size_t count = std::min<std::size_t>(rooms.size(), 0xffff);
    out.number(count, 2);
    for (std::size_t i = 0; i < count; ++i) {
        const auto& room = rooms[i];
        out.number(room.ID, 4);
        out.number(room.shortID, 4);
        out.number(room.order, 4);
        out.text(room.name);
        out.text(room.brief());
        out.number(static_cast<std::uint64_t>(room.type), 1);
        out.number(room.onlineCount, 4);
        out.number(static_cast<std::uint64_t>(room.logoTimestampType), 1);
        out.number(room.logoTimestamp, 4);
    }
    return out.take();
}

// One bad room or one byte left over gives no result at all. A count of 0 is valid and gives an
// empty list with its timestamp.
std::optional<CategoryRooms> decodeCategoryRooms(std::span<const std::uint8_t> bytes) {
    Reader in(bytes);
    const auto timestamp = in.number(4);
    if (!timestamp) {
        return std::nullopt;
    }
    const auto count = in.number(2);
    if (!count) {
        return std::nullopt;
    }
    CategoryRooms result;
    result.timestamp = static_cast<std::uint32_t>(*timestamp);
    for (std::uint64_t i = 0; i < *count; ++i) {
        auto room = readRoom(in);
        if (!room) {
            return std::nullopt;
        }
        result.rooms.push_back(std::move(*room));
    }
    if (!in.atEnd()) {
        return std::nullopt;
    }
    std::stable_sort(
        result.rooms.begin(), result.rooms.end(),
        [](const RecommendRoomInfo& a, const RecommendRoomInfo& b) { return a.order < b.order; });
    return result;
}

std::vector<std::uint8_t> encodeQuickHistory(const std::vector<QuickRoomInfo>& records) {
    Writer out;
    out.number(kHistoryVersion, 2);
    const std::size_t count = std::min<std::size_t>(records.size(), 0xffff);
    out.number(count, 2);
    for (std::size_t i = 0; i < count; ++i) {
        out.number(records[i].ID, 4);
        out.text(records[i].name);
    }
    return out.take();
}

// More lenient than the other two decoders: it does not ask for the end of the data, and a record
// cut short does not cost those before it. A version above kHistoryVersion or a count of 0 gives
// nothing.
std::optional<std::vector<QuickRoomInfo>> decodeQuickHistory(std::span<const std::uint8_t> bytes) {
    Reader in(bytes);
    const auto version = in.number(2);
    if (!version || *version > kHistoryVersion) {
        return std::nullopt;
    }
    const auto count = in.number(2);
    if (!count || *count == 0) {
        return std::nullopt;
    }
    std::vector<QuickRoomInfo> records;
    for (std::uint64_t i = 0; i < *count; ++i) {
        const auto id = in.number(4);
        if (!id) {
            break;
        }
        // The text is taken even for an ID of 0, so that skipping the record leaves the reader at
        // the next one.
        auto name = in.text();
        if (*id == 0) {
            continue;
        }
        // An unreadable name does not cost the record, which is kept without one. If the text ran
        // past the end, the next ID is missing and the loop stops.
        records.push_back(QuickRoomInfo{*id, name ? std::move(*name) : std::nullopt});
    }
    return records;
}

}  // namespace core
