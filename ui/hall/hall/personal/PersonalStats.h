#pragma once
// The statistics the personal centre reports. Main loop only.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace hall {

// The statistics the screen reports: the account record (query and creation), plain events and
// the join-event counter.
class PersonalStats {
public:
    virtual ~PersonalStats() = default;
    virtual void beginAccount(std::uint32_t uin) = 0;
    // Marks the running record as a creation under the name and begins it again.
    virtual void beginCreation(const std::string& name) = 0;
    virtual void closeAccount(std::int32_t code, const std::string& cause) = 0;
    virtual void event(const std::string& name,
                       const std::vector<std::pair<std::string, std::string>>& properties) = 0;
    virtual void joinCounter(std::int32_t counter) = 0;
    virtual void timedEvent(const std::string& name, bool begin) = 0;
};

}  // namespace hall
