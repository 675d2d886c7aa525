#pragma once
// Reading and writing of the transfer roles' packets, the fake's own: bounded big-endian numbers
// and counted fields.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace peers::role {

using Bytes = std::vector<std::uint8_t>;

// A bounded reader of its own; a short read sets bad and answers zeros.
struct Reader {
    const Bytes& data;
    std::size_t pos = 0;
    bool bad = false;

    bool need(std::size_t n) {
        if (bad || data.size() - pos < n) {
            bad = true;
            return false;
        }
        return true;
    }
    std::uint64_t number(std::size_t width) {
        if (!need(width)) {
            return 0;
        }
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < width; ++i) {
            v = v << 8 | data[pos++];
        }
        return v;
    }
    Bytes take(std::size_t n) {
        if (!need(n)) {
            return {};
        }
        Bytes out(data.begin() + static_cast<std::ptrdiff_t>(pos),
                  data.begin() + static_cast<std::ptrdiff_t>(pos + n));
        pos += n;
        return out;
    }
    Bytes counted(std::size_t width) { return take(number(width)); }
    std::string text8() {
        const Bytes b = counted(1);
        return {b.begin(), b.end()};
    }
};

struct Writer {
    Bytes out;
    void number(std::uint64_t v, std::size_t width) {
        for (std::size_t i = width; i > 0; --i) {
            out.push_back(static_cast<std::uint8_t>(v >> (8 * (i - 1))));
        }
    }
    void raw(const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); }
    void counted(const Bytes& b, std::size_t width) {
        number(b.size(), width);
        raw(b);
    }
    void text(const std::string& t, std::size_t width) { counted(Bytes(t.begin(), t.end()), width); }
};

}  // namespace peers::role
