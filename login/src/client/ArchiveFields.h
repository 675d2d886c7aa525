#pragma once
// Reading and writing the fields of archived records. A missing key, a value of another type or a
// number out of the field's range reads as nothing or 0: the archive is read back from a file.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Plist.h"

namespace login::client {

inline const platform::PlistValue* field(const platform::PlistDict& dict, std::string_view key) {
    const auto it = dict.find(key);
    return it == dict.end() ? nullptr : &it->second;
}

template <class T>
T numberField(const platform::PlistDict& dict, std::string_view key) {
    const auto* value = field(dict, key);
    const auto* number = value == nullptr ? nullptr : value->as<std::int64_t>();
    if (number == nullptr || *number < 0 ||
        static_cast<std::uint64_t>(*number) > std::numeric_limits<T>::max()) {
        return 0;
    }
    return static_cast<T>(*number);
}

inline std::optional<std::string> textField(const platform::PlistDict& dict, std::string_view key) {
    const auto* value = field(dict, key);
    const auto* text = value == nullptr ? nullptr : value->as<std::string>();
    return text == nullptr ? std::nullopt : std::optional<std::string>(*text);
}

inline std::optional<std::vector<std::uint8_t>> dataField(const platform::PlistDict& dict,
                                                          std::string_view key) {
    const auto* value = field(dict, key);
    const auto* data = value == nullptr ? nullptr : value->as<platform::PlistData>();
    return data == nullptr ? std::nullopt : std::optional<std::vector<std::uint8_t>>(*data);
}

inline const platform::PlistDict* dictField(const platform::PlistDict& dict, std::string_view key) {
    const auto* value = field(dict, key);
    return value == nullptr ? nullptr : value->as<platform::PlistDict>();
}

inline void putNumber(platform::PlistDict& dict, const char* key, std::uint32_t value) {
    dict.emplace(key, platform::PlistValue(value));
}

inline void putText(platform::PlistDict& dict, const char* key, const std::optional<std::string>& value) {
    if (value) {
        dict.emplace(key, platform::PlistValue(*value));
    }
}

inline void putData(platform::PlistDict& dict, const char* key,
                    const std::optional<std::vector<std::uint8_t>>& value) {
    if (value) {
        dict.emplace(key, platform::PlistValue(*value));
    }
}

}  // namespace login::client
