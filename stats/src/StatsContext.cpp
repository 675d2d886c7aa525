/*
 * Holds the services and settings shared by the statistics code and gives it a clock, custom
 * properties and logging.
 */
#include "stats/StatsContext.h"

#include "platform/Log.h"

namespace stats {

nlohmann::json DVAConfig::getCustomProperty(const std::string& key, nlohmann::json fallback) const {
    // The fallback is used only when the key has no stored value.
    if (auto value = m_holder.getAppProperty(key)) {
        return *std::move(value);
    }
    return fallback;
}

StatsContext::StatsContext(StatsServices services, StatsHooks hooks)
    : m_services(std::move(services)), m_hooks(hooks), m_config(m_holder), m_holder(*this), m_helper(*this) {}

std::uint32_t StatsContext::nowSeconds() const {
    return static_cast<std::uint32_t>(m_services.wallClock.unixSeconds());
}

// A log function supplied with the services replaces the platform log entirely, and then receives
// the line with its tag and no level.
void StatsContext::log(std::string_view line) const {
    if (m_services.log) {
        m_services.log(line);
        return;
    }
    // The lines mark their weight with a leading tag.
    const platform::LogLevel level = line.starts_with("[ERROR]")  ? platform::LogLevel::error
                                     : line.starts_with("[WARN]") ? platform::LogLevel::warn
                                                                  : platform::LogLevel::info;
    platform::log(level, "stats", line);
}

// Dropped unless debugEnable is set, which is looked up on each call.
void StatsContext::debug(std::string_view line) const {
    if (m_config.get(&DVASettings::debugEnable)) {
        log(line);
    }
}

}  // namespace stats
