#pragma once
// A tips message of a successful reply, posted as a notification named kPloginTipsNotification on
// the main loop's notification centre. The library shows nothing and opens nothing itself: the host
// shows an alert with the title, the content and one button, and opens sOtherInfo as a link when the
// button is pressed on a message of type 1.

#include <cstdint>
#include <string>

namespace login {

inline constexpr const char* kPloginTipsNotification = "PloginTips";
inline constexpr std::uint16_t kPloginTipsOpensLink = 1;

struct PloginTips {
    std::uint16_t wTipsType = 0;
    std::string sTipsTitle;
    std::string sTipsContent;
    std::string sOtherInfo;
    // The button's text in the library's language.
    std::string sButtonTitle;
};

}  // namespace login
