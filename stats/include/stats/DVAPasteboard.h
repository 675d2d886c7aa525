#pragma once

#include <optional>
#include <string>

#include "platform/Pasteboard.h"

namespace stats {

// Short texts on the pasteboard that every application of the same maker shares, named after the
// bundle identifier without its last component.
class DVAPasteboard {
public:
    DVAPasteboard(platform::Pasteboards& pasteboards, std::string bundleIdentifier)
        : m_pasteboards(pasteboards), m_bundleIdentifier(std::move(bundleIdentifier)) {}

    // Answers whether the text was kept.
    bool set(const std::string& key, const std::string& value);
    [[nodiscard]] std::optional<std::string> get(const std::string& key) const;

    // "com.example.app" gives "com.example"; an identifier without a dot names itself.
    [[nodiscard]] static std::string getCompanyDomain(const std::string& bundleIdentifier);

private:
    platform::Pasteboards& m_pasteboards;
    const std::string m_bundleIdentifier;
};

}  // namespace stats
