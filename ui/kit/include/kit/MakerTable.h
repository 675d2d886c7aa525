#pragma once
// Makers by identifier as the features install them. A feature's own maker replaces the stand-in
// another feature put under its identifier, whichever installs first, so installs run in any order.

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kit {

template <class Maker>
class MakerTable {
public:
    // Replaces whatever was registered under the identifier.
    void add(std::string identifier, Maker maker) {
        std::erase_if(m_entries, [&](const Entry& entry) { return entry.identifier == identifier; });
        m_entries.push_back({std::move(identifier), std::move(maker), false});
    }
    // Registered only while nobody registers the identifier itself, before or after.
    void addStandIn(std::string identifier, Maker maker) {
        const auto registered = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& entry) {
            return entry.identifier == identifier;
        });
        if (registered == m_entries.end()) {
            m_entries.push_back({std::move(identifier), std::move(maker), true});
        } else if (registered->standIn) {
            registered->maker = std::move(maker);
        }
    }
    // The maker under the identifier; none when nobody registered one.
    [[nodiscard]] const Maker* find(std::string_view identifier) const {
        const auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                        [&](const Entry& entry) { return entry.identifier == identifier; });
        return found != m_entries.end() ? &found->maker : nullptr;
    }

private:
    struct Entry {
        std::string identifier;
        Maker maker;
        bool standIn = false;
    };
    std::vector<Entry> m_entries;
};

}  // namespace kit
