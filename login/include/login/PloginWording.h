#pragma once
// The message table the login records take user-visible texts from. The real table (texts for each
// language) implements this interface when it is built.

#include <string>
#include <string_view>

namespace login {

class PloginWording {
public:
    virtual ~PloginWording() = default;
    // The text stored for a "kWording..." key in the current language, or the key itself.
    virtual std::string wording(std::string_view key) const = 0;
};

}  // namespace login
