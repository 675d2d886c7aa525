#pragma once

#include <any>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace core {

// The parameters of one event, handed from a service to its listeners. Numbers keep the width
// they were stored with; every numeric getter converts whatever number is stored to its own type
// as a C cast would (a value stored unsigned and read signed gives the same bits). A missing key,
// or one that holds no number, reads 0. Used on one thread.
class TransferData {
public:
    void setIntValue(std::int32_t value, std::string_view key) { set(key, value); }
    void setUIntValue(std::uint32_t value, std::string_view key) { set(key, value); }
    void setInt64Value(std::int64_t value, std::string_view key) { set(key, value); }
    void setUInt64Value(std::uint64_t value, std::string_view key) { set(key, value); }
    void setFloatValue(float value, std::string_view key) { set(key, value); }
    void setDoubleValue(double value, std::string_view key) { set(key, value); }
    // Any other value (a text, a list, a record). An empty value removes the key.
    void setValue(std::any value, std::string_view key);

    [[nodiscard]] std::int32_t intValueForKey(std::string_view key) const;
    [[nodiscard]] std::uint32_t uintValueForKey(std::string_view key) const;
    [[nodiscard]] std::int64_t int64ValueForKey(std::string_view key) const;
    [[nodiscard]] std::uint64_t uint64ValueForKey(std::string_view key) const;
    [[nodiscard]] float floatValueForKey(std::string_view key) const;
    [[nodiscard]] double doubleValueForKey(std::string_view key) const;
    // The value stored with setValue, or null (also for a number).
    [[nodiscard]] const std::any* valueForKey(std::string_view key) const;
    // The value stored with setValue when it is a T, else null.
    template <class T>
    [[nodiscard]] const T* valueForKeyAs(std::string_view key) const {
        const std::any* value = valueForKey(key);
        return value != nullptr ? std::any_cast<T>(value) : nullptr;
    }
    [[nodiscard]] bool hasValueForKey(std::string_view key) const;

private:
    using Value =
        std::variant<std::int32_t, std::uint32_t, std::int64_t, std::uint64_t, float, double, std::any>;
    void set(std::string_view key, Value value);
    template <class T>
    [[nodiscard]] T number(std::string_view key) const;

    std::map<std::string, Value, std::less<>> m_values;
};

}  // namespace core
