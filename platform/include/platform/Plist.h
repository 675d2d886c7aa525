#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/Files.h"

namespace platform {

class PlistValue;
using PlistArray = std::vector<PlistValue>;
using PlistDict = std::map<std::string, PlistValue, std::less<>>;
using PlistData = std::vector<std::uint8_t>;

// A point in time as property lists keep it (whole microseconds are kept).
struct PlistDate {
    std::chrono::microseconds sinceEpoch{0};
    friend bool operator==(const PlistDate&, const PlistDate&) = default;
};

// One value of a property list: a boolean, an integer, a real, a text (UTF-8), bytes, a date, an
// array or a dictionary. (Plain members rather than a variant: GCC 12 reports false
// maybe-uninitialized warnings on a recursive variant in every user's code.)
class PlistValue {
public:
    enum class Kind { Boolean, Integer, Real, Text, Data, Date, Array, Dict };

    PlistValue() : m_kind(Kind::Dict) {}
    PlistValue(bool value) : m_kind(Kind::Boolean), m_boolean(value) {}
    PlistValue(int value) : m_kind(Kind::Integer), m_integer(value) {}
    PlistValue(std::int64_t value) : m_kind(Kind::Integer), m_integer(value) {}
    PlistValue(std::uint32_t value) : m_kind(Kind::Integer), m_integer(value) {}
    PlistValue(double value) : m_kind(Kind::Real), m_real(value) {}
    PlistValue(const char* value) : m_kind(Kind::Text), m_text(value) {}
    PlistValue(std::string value) : m_kind(Kind::Text), m_text(std::move(value)) {}
    PlistValue(PlistData value) : m_kind(Kind::Data), m_data(std::move(value)) {}
    PlistValue(PlistDate value) : m_kind(Kind::Date), m_date(value) {}
    PlistValue(PlistArray value) : m_kind(Kind::Array), m_array(std::move(value)) {}
    PlistValue(PlistDict value) : m_kind(Kind::Dict), m_dict(std::move(value)) {}

    [[nodiscard]] Kind kind() const { return m_kind; }

    // The value when it is of type T (bool, std::int64_t, double, std::string, PlistData,
    // PlistDate, PlistArray or PlistDict), else null.
    template <class T>
    [[nodiscard]] const T* as() const {
        return const_cast<PlistValue*>(this)->as<T>();
    }
    template <class T>
    [[nodiscard]] T* as() {
        if constexpr (std::is_same_v<T, bool>) {
            return m_kind == Kind::Boolean ? &m_boolean : nullptr;
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
            return m_kind == Kind::Integer ? &m_integer : nullptr;
        } else if constexpr (std::is_same_v<T, double>) {
            return m_kind == Kind::Real ? &m_real : nullptr;
        } else if constexpr (std::is_same_v<T, std::string>) {
            return m_kind == Kind::Text ? &m_text : nullptr;
        } else if constexpr (std::is_same_v<T, PlistData>) {
            return m_kind == Kind::Data ? &m_data : nullptr;
        } else if constexpr (std::is_same_v<T, PlistDate>) {
            return m_kind == Kind::Date ? &m_date : nullptr;
        } else if constexpr (std::is_same_v<T, PlistArray>) {
            return m_kind == Kind::Array ? &m_array : nullptr;
        } else {
            static_assert(std::is_same_v<T, PlistDict>, "not a property-list type");
            return m_kind == Kind::Dict ? &m_dict : nullptr;
        }
    }

    friend bool operator==(const PlistValue& a, const PlistValue& b);

private:
    Kind m_kind;
    bool m_boolean = false;
    std::int64_t m_integer = 0;
    double m_real = 0;
    std::string m_text;
    PlistData m_data;
    PlistDate m_date;
    PlistArray m_array;
    PlistDict m_dict;
};

// Reads XML or binary property lists. Zero bytes read as an empty dictionary.
[[nodiscard]] Result<PlistValue, StorageError> parsePlist(std::span<const std::uint8_t> bytes);
[[nodiscard]] Result<std::string, StorageError> toXmlPlist(const PlistValue& value);

// A file whose root must be a dictionary; an empty file is an empty dictionary.
[[nodiscard]] Result<PlistDict, StorageError> readPlistDict(const std::filesystem::path& path);
// A dictionary kept in a file of the home, read as the platform's own stores read theirs: a missing
// file is an empty dictionary, and so is a link, a folder, a FIFO or a file this user may not read in
// its place, which is moved aside to "<file>.damaged-<time>" with a line of the component naming
// what stood there and where it went (the caller makes the file anew). Any other failure (content
// that is no dictionary, a file larger than a property list holds, the disk) is the caller's.
[[nodiscard]] Result<PlistDict, StorageError> readPlistStore(const std::filesystem::path& path,
                                                             std::string_view component,
                                                             std::string_view what);
// Writes the value as an XML property list, atomically.
[[nodiscard]] Result<void, StorageError> writePlist(const std::filesystem::path& path,
                                                    const PlistValue& value, mode_t mode = 0644);

}  // namespace platform
