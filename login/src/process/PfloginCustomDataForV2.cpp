/*
 * Holds the caller's settings for one login, tidying the account and the list of further app ids
 * as they are set, and renders them as a line of text.
 */
#include "login/process/PfloginCustomDataForV2.h"

#include <algorithm>
#include <cstdio>

namespace login {

// Trims white space at both ends only: "  ab c " has first 2 and last 5, giving "ab c". A blank
// account becomes empty.
void PfloginCustomDataForV2::setLoginUserAccount(const std::string& account) {
    const char* const space = " \t\n\r\f\v";
    const auto first = account.find_first_not_of(space);
    if (first == std::string::npos) {
        m_loginUserAccount.clear();
        return;
    }
    const auto last = account.find_last_not_of(space);
    m_loginUserAccount = account.substr(first, last - first + 1);
}

void PfloginCustomDataForV2::setLoginOtherAppids(std::uint32_t count, std::span<const std::uint32_t> appids) {
    m_dwLoginOtherNum = count;
    adwLoginOtherAppid.fill(0);
    // The smallest of the three bounds keeps the copy inside both source and array: a count of 3
    // with two ids copies two, and the other slots stay zero.
    const std::size_t kept = std::min({static_cast<std::size_t>(count), appids.size(), kMaxOtherAppids});
    std::copy_n(appids.begin(), kept, adwLoginOtherAppid.begin());
}

std::string PfloginCustomDataForV2::description() const {
    char delegate[32];
    const auto current = loginDelegate();
    if (current == nullptr) {
        std::snprintf(delegate, sizeof delegate, "(null)");
    } else {
        std::snprintf(delegate, sizeof delegate, "%p", static_cast<const void*>(current.get()));
    }
    char head[160];
    std::snprintf(head, sizeof head,
                  "********dd*******  dwLoginAppid=%u, dwLoginOtherNum=%u, dwLoginBitmap=%x, ",
                  m_dwLoginAppid, m_dwLoginOtherNum, m_dwLoginBitmap);
    return std::string(head) + "loginUserAccount=" + m_loginUserAccount +
           ", LoginType=" + std::to_string(m_cSmsVerifyLoginFlag) + ", delegate=" + delegate;
}

}  // namespace login
