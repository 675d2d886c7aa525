/*
 * Keeps text as bytes on a shared pasteboard whose name is the bundle identifier without its last
 * part, so identifiers that differ only in that part use the same one.
 */
#include "stats/DVAPasteboard.h"

namespace stats {

bool DVAPasteboard::set(const std::string& key, const std::string& value) {
    return m_pasteboards
        .setData(getCompanyDomain(m_bundleIdentifier), key,
                 std::vector<std::uint8_t>(value.begin(), value.end()))
        .ok();
}

std::optional<std::string> DVAPasteboard::get(const std::string& key) const {
    auto bytes = m_pasteboards.data(getCompanyDomain(m_bundleIdentifier), key);
    if (!bytes) {
        return std::nullopt;
    }
    return std::string(bytes->begin(), bytes->end());
}

std::string DVAPasteboard::getCompanyDomain(const std::string& bundleIdentifier) {
    // "com.example.app" gives "com.example"; an identifier without a dot is used whole.
    const auto lastDot = bundleIdentifier.rfind('.');
    if (lastDot == std::string::npos) {
        return bundleIdentifier;
    }
    return bundleIdentifier.substr(0, lastDot);
}

}  // namespace stats
