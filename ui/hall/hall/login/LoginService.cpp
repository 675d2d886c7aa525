#include "hall/login/LoginService.h"

#include "platform/UserDefaults.h"

namespace hall {

bool UserDefaultsLaunch::boolean(std::string_view key) const {
    return m_defaults.boolean(key);
}

void UserDefaultsLaunch::setBoolean(const std::string& key, bool value) {
    // A flag that cannot be written is logged by the defaults; the launch goes on.
    (void)m_defaults.set(key, platform::PlistValue(value));
}

}  // namespace hall
