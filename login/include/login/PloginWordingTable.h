#pragma once
// The login library's message table: 22 keys, each with a simplified Chinese, a traditional Chinese
// and an English text. The language is read at every lookup, so a change takes effect at once.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "login/PloginWording.h"

namespace login {

class PloginWordingTable final : public PloginWording {
public:
    // language answers the current language id: 1033 English, 1028 traditional Chinese, any other
    // simplified Chinese.
    explicit PloginWordingTable(std::function<std::int32_t()> language);

    // The text of key in the current language, or key itself when the table has none.
    std::string wording(std::string_view key) const override;

    // The suffix of a language id: "EN", "ZHTW" or "ZHCN".
    [[nodiscard]] static std::string_view languageSuffix(std::int32_t language);
    // Every (key + suffix) entry of the table.
    [[nodiscard]] const std::map<std::string, std::string, std::less<>>& dict() const { return m_dict; }

private:
    std::function<std::int32_t()> m_language;
    std::map<std::string, std::string, std::less<>> m_dict;
};

}  // namespace login
