#pragma once
// Reading helpers the room's handlers share: type-length-value item lists and the 403/42 envelope.
// Every read is bounded by what was received.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "WireCursor.h"
#include "core/RVXBuffer.h"
#include "core/Request.h"

namespace room::wire {

using detail::Reader;
using detail::Writer;

// An item of u8 type, u16 length and value.
struct Item {
    std::uint8_t type = 0;
    std::span<const std::uint8_t> value;

    [[nodiscard]] bool empty() const { return value.empty(); }
    // The value read as the server's numbers: big-endian from its first bytes.
    [[nodiscard]] core::TLV tlv() const { return core::TLV(type, core::Bytes(value.begin(), value.end())); }
    [[nodiscard]] std::string text() const { return {value.begin(), value.end()}; }
};

// Up to count items, type first; stops at the first item that was not received whole.
[[nodiscard]] inline std::vector<Item> readItems(Reader& in, std::size_t count) {
    std::vector<Item> items;
    for (std::size_t i = 0; i < count; ++i) {
        Reader probe = in;
        Item item;
        item.type = probe.u8();
        item.value = probe.wlen();
        if (!probe.ok()) {
            break;
        }
        in = probe;
        items.push_back(item);
    }
    return items;
}

// Items of a block, type first, until the block ends; a cut last item is dropped.
[[nodiscard]] inline std::vector<Item> readBlockItems(std::span<const std::uint8_t> block) {
    Reader in(block);
    std::vector<Item> items;
    while (in.left() > 0) {
        Item item;
        item.type = in.u8();
        item.value = in.wlen();
        if (!in.ok()) {
            break;
        }
        items.push_back(item);
    }
    return items;
}

// A list in which the type of each next item follows the item before it: the first type, then per
// item its length, value and the next type. The list ends with one type byte that names nothing.
// None when the list was not received whole.
[[nodiscard]] inline std::optional<std::vector<Item>> readChainedItems(Reader& in, std::size_t count) {
    std::vector<Item> items;
    std::uint8_t type = in.u8();
    for (std::size_t i = 0; i < count && in.ok(); ++i) {
        Item item;
        item.type = type;
        item.value = in.wlen();
        type = in.u8();
        items.push_back(item);
    }
    if (!in.ok()) {
        return std::nullopt;
    }
    return items;
}

// The items of a 403/42 envelope as broadcasts of command 390. None when an item is empty or runs
// past the payload: then none of them is applied.
[[nodiscard]] std::optional<std::vector<core::Message>> unpackMultiBroadcast(
    std::span<const std::uint8_t> payload);

}  // namespace room::wire
