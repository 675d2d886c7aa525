/*
 * Holds values by key, each a number or an opaque std::any, and converts a number on reading to
 * the type asked for. A missing key and a std::any both read as 0, so hasValueForKey() is needed
 * to tell a stored zero from no entry. valueForKey() in turn answers only for std::any entries.
 */
#include "core/TransferData.h"

#include <cmath>
#include <type_traits>

namespace core {

namespace {

// A floating value read as an integer: truncated toward zero; what no 64-bit integer holds
// reads 0 rather than being undefined.
template <class T, class F>
T integerFromFloating(F value) {
    const double wide = static_cast<double>(value);
    // The limits are -2^63 and 2^64, the joint range of the signed and unsigned 64-bit types; both
    // ends are excluded.
    if (!std::isfinite(wide) || wide <= -9223372036854775808.0 || wide >= 18446744073709551616.0) {
        return 0;
    }
    // Negatives go through the signed type, since casting a negative double to an unsigned one is
    // undefined. -1.5 becomes -1, which reads as 4294967295 when T is 32-bit unsigned.
    if (wide < 0) {
        return static_cast<T>(static_cast<std::int64_t>(wide));
    }
    return static_cast<T>(static_cast<std::uint64_t>(wide));
}

}  // namespace

void TransferData::set(std::string_view key, Value value) {
    auto found = m_values.find(key);
    if (found != m_values.end()) {
        found->second = std::move(value);
    } else {
        m_values.emplace(std::string(key), std::move(value));
    }
}

// An empty value removes the key, so no empty std::any is stored through this call.
void TransferData::setValue(std::any value, std::string_view key) {
    if (!value.has_value()) {
        if (auto found = m_values.find(key); found != m_values.end()) {
            m_values.erase(found);
        }
        return;
    }
    set(key, std::move(value));
}

template <class T>
T TransferData::number(std::string_view key) const {
    const auto found = m_values.find(key);
    if (found == m_values.end()) {
        return T{};
    }
    return std::visit(
        [](const auto& stored) -> T {
            using S = std::decay_t<decltype(stored)>;
            if constexpr (std::is_same_v<S, std::any>) {
                return T{};
            } else if constexpr (std::is_floating_point_v<S> && std::is_integral_v<T>) {
                return integerFromFloating<T>(stored);
            } else {
                // A narrower integer keeps the low bits: 4294967297 read as 32 bits gives 1.
                return static_cast<T>(stored);
            }
        },
        found->second);
}

std::int32_t TransferData::intValueForKey(std::string_view key) const {
    return number<std::int32_t>(key);
}
std::uint32_t TransferData::uintValueForKey(std::string_view key) const {
    return number<std::uint32_t>(key);
}
std::int64_t TransferData::int64ValueForKey(std::string_view key) const {
    return number<std::int64_t>(key);
}
std::uint64_t TransferData::uint64ValueForKey(std::string_view key) const {
    return number<std::uint64_t>(key);
}
float TransferData::floatValueForKey(std::string_view key) const {
    return number<float>(key);
}
double TransferData::doubleValueForKey(std::string_view key) const {
    return number<double>(key);
}

// A key that holds a number gives nullptr, as a missing one does. The pointer leads into the
// stored entry, so it must not be used after that entry is replaced or removed.
const std::any* TransferData::valueForKey(std::string_view key) const {
    const auto found = m_values.find(key);
    return found != m_values.end() ? std::get_if<std::any>(&found->second) : nullptr;
}

bool TransferData::hasValueForKey(std::string_view key) const {
    return m_values.find(key) != m_values.end();
}

}  // namespace core
