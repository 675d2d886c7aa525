/*
 * Takes versioned configuration objects, keeps the latest accepted one for each of two types, and
 * turns keys of the SDK one into settings. A server reply enters at updateOnlineConfig, which
 * passes each part on to be decoded, compared by version, set and then stored. At start,
 * initSingleton feeds stored configurations into the same setConfig without the version
 * comparison. Setting an SDK configuration applies its keys and may post a speed test; setting an
 * app configuration makes its properties readable by key. One mutex guards both configurations,
 * the app properties and the initialised flag.
 */
#include "stats/DVADataConfig.h"

#include <cmath>
#include <limits>

#include "stats/StatsContext.h"
#include "stats/StatsText.h"

namespace stats {

namespace {

constexpr const char* kLibraryVersion = "1.4.1";

// A JSON number as a 64-bit integer, fraction dropped; nothing for what is not a finite number.
std::optional<std::int64_t> integerOf(const nlohmann::json& value) {
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_unsigned()) {
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // The bound lies just below 2^63, because casting a double outside the 64-bit range is
        // undefined behaviour. Within it the cast truncates toward zero: 3.9 gives 3 and -3.9
        // gives -3.
        if (!std::isfinite(number) || std::fabs(number) >= 9.2e18) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(number);
    }
    return std::nullopt;
}

const char* kindOf(const nlohmann::json& value) {
    return value.type_name();
}

}  // namespace

// Members are assigned only after all three checks have passed, so a rejected object leaves this
// one unchanged. A missing key returns false without a log line; only a present key of the wrong
// kind is logged. The type is not part of the JSON read here, so the caller sets it.
bool DVADataConfig::decode(const nlohmann::json& object, const std::function<void(std::string)>& log) {
    if (!object.is_object() || !object.contains("c") || !object.contains("v") || !object.contains("m")) {
        return false;
    }
    const auto& c = object["c"];
    const auto& v = object["v"];
    const auto& m = object["m"];
    if (!c.is_object()) {
        log(std::string("Not NSDictionary for decoded config content:") + kindOf(c));
        return false;
    }
    const auto number = integerOf(v);
    if (!number) {
        log(std::string("Not NSDictionary for decoded config version:") + kindOf(c));
        return false;
    }
    if (!m.is_string()) {
        log(std::string("Not NSDictionary for decoded config md5:") + kindOf(c));
        return false;
    }
    md5 = m.get<std::string>();
    // The content is kept as JSON text, which setConfig parses again; this gives received and
    // stored configurations the same path.
    content = c.dump();
    version = static_cast<std::uint32_t>(*number);
    return true;
}

// Only the version is written; content and md5 stay out of the result.
void DVADataConfig::encodeWithNoContent(nlohmann::json* object) const {
    if (object != nullptr) {
        (*object)["v"] = version;
    }
}

DVADataConfigHolder::DVADataConfigHolder(StatsContext& context) : m_context(context) {}

void DVADataConfigHolder::initSingleton(const std::function<void()>& completion) {
    {
        // The flag is tested and set under one lock, so of two concurrent calls only one loads.
        // The other returns at once and its completion is not run.
        std::lock_guard lock(m_mutex);
        if (m_initialised) {
            return;
        }
        m_initialised = true;
    }
    if (DVAStoreService* store = m_context.hooks().store) {
        // Configurations are gathered first and applied once loadConfig has returned, so setConfig
        // never runs inside the store's callback.
        std::vector<DVADataConfig> stored;
        store->loadConfig([&stored](const DVADataConfig& config) { stored.push_back(config); });
        for (const auto& config : stored) {
            setConfig(config);
        }
    }
    if (completion) {
        completion();
    }
}

void DVADataConfigHolder::updateOnlineConfig(const nlohmann::json* reply) {
    // A reply carrying "mid" is ignored as a whole, even if it also has a "cfg" object.
    if (reply == nullptr || !reply->is_object() || reply->contains("mid")) {
        return;
    }
    const auto cfg = reply->find("cfg");
    if (cfg == reply->end() || !cfg->is_object()) {
        return;
    }
    // Parts are keyed by the type number written as text. Either may be absent, and the SDK part
    // is handled first.
    for (const std::uint32_t type : {kSdkConfig, kAppConfig}) {
        const auto part = cfg->find(std::to_string(type));
        if (part != cfg->end() && part->is_object()) {
            updateConfig(*part, type);
        }
    }
}

void DVADataConfigHolder::updateConfig(const nlohmann::json& object, std::uint32_t type) {
    m_context.debug("Start update configuration from DVA's reponse content");
    DVADataConfig received;
    if (!received.decode(object, [this](const std::string& line) { m_context.log(line); })) {
        // The replace handler keeps dump from throwing on invalid UTF-8 while the failure is being
        // logged.
        m_context.log("[ERROR]Failed to decode config for " +
                      object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        return;
    }
    received.type = type;
    // With no configuration held, the version of a default-constructed one stands in for the local
    // version.
    const std::uint32_t local = getConfig(type).value_or(DVADataConfig{}).version;
    // Only a strictly newer version is taken: with 5 held, a received 5 or 4 just logs the
    // warning, while 6 is set and then stored.
    if (local < received.version) {
        setConfig(received);
        if (DVAStoreService* store = m_context.hooks().store) {
            store->storeConfig(received);
        }
        return;
    }
    m_context.debug("[WARN]Local has version:" + std::to_string(local) + " for config:" +
                    std::to_string(type) + ", while remote has version:" + std::to_string(received.version));
}

void DVADataConfigHolder::setConfig(const DVADataConfig& config) {
    // With exceptions switched off, bad text yields a discarded value instead of a throw. Content
    // from decode was dumped from an object, so these checks matter mainly for text loaded from
    // the store.
    const auto decoded = nlohmann::json::parse(config.content, nullptr, false);
    std::string failure;
    if (decoded.is_discarded()) {
        failure = "Decode response config JSON error :not JSON text";
    } else if (!decoded.is_object()) {
        failure = std::string("Not NSDictionary for decoded response config object:") + decoded.type_name();
    }
    if (!failure.empty()) {
        m_context.log(failure);
        if (DVAErrorReporter* reporter = m_context.hooks().errorReporter) {
            reporter->trackError(failure);
        }
        return;
    }
    if (config.type == kSdkConfig) {
        {
            // The lock ends before applySdkKeys, which calls into other components and must not do
            // so while holding this non-recursive mutex.
            std::lock_guard lock(m_mutex);
            m_sdkCfg = config;
        }
        applySdkKeys(decoded);
    } else if (config.type == kAppConfig) {
        // The configuration and its parsed properties change under one lock, so readers never see
        // the properties of one version beside the version number of another.
        std::lock_guard lock(m_mutex);
        m_appCfg = config;
        m_appProperties = decoded;
    }
}

void DVADataConfigHolder::applySdkKeys(const nlohmann::json& content) {
    if (const auto rs = content.find("rs"); rs != content.end()) {
        const auto strategy = integerOf(*rs);
        // Values outside 1 to the 32-bit maximum leave the strategy as it was: 2.7 is taken as 2,
        // while 0.5 truncates to 0 and is ignored.
        if (strategy && *strategy > 0 && *strategy <= std::numeric_limits<std::int32_t>::max()) {
            m_context.config().set(&DVASettings::reportStrategy, static_cast<std::int32_t>(*strategy));
        }
    }
    // Statistics are switched off when the given string compares equal to or above the library
    // version. Nothing in this method switches them on again.
    if (const auto hibernate = content.find("__HIBERNATE__");
        hibernate != content.end() && hibernate->is_string() &&
        compareNumeric(hibernate->get<std::string>(), kLibraryVersion) >= 0) {
        m_context.config().set(&DVASettings::statEnable, false);
    }
    if (const auto kill = content.find("__DVA_KILL__"); kill != content.end() && kill->is_object()) {
        const DVAEnv& env = m_context.helper().getEnv();
        // One matching field is enough to disable. A field absent from either side, or not a
        // string in the configuration, does not match.
        const auto equals = [&kill](const char* key, const std::optional<std::string>& ours) {
            const auto value = kill->find(key);
            return value != kill->end() && value->is_string() && ours && value->get<std::string>() == *ours;
        };
        if (equals("sv", env.sdk_version) || equals("md", env.modulename) || equals("av", env.app_version)) {
            m_context.helper().setDVAEnableFlag(false);
        }
    }
    // This key comes last because its absence ends the method; handling for a further key has to
    // go above it.
    const auto speed = content.find("__DVA_TEST_SPEED__");
    if (speed == content.end() || !speed->is_string() || speed->get_ref<const std::string&>().empty()) {
        m_context.log("__DVA_TEST_SPEED_ is not found");
        return;
    }
    // The text is copied into the task, since the parsed content may be gone by the time it runs.
    m_liveness.post(m_context.services().holderLoop,
                    [this, text = speed->get<std::string>()] { runSpeedTest(text); });
}

void DVADataConfigHolder::runSpeedTest(const std::string& text) {
    if (m_context.services().reachability.status() == platform::NetworkStatus::NotReachable) {
        m_context.log("taSocket event since no active network.");
        return;
    }
    if (DVASpeedTester* tester = m_context.hooks().speedTester) {
        tester->speedTest(text);
    }
    // The snapshot must follow the test: DVADispatcher::speedTest writes sp, op and cn into the
    // settings, and an earlier snapshot would report the previous values.
    const DVASettings settings = m_context.config().snapshot();
    auto event = std::make_shared<DVATestSpeedEvent>();
    event->ts = m_context.nowSeconds();
    event->sp = settings.sp;
    event->op = settings.op;
    event->cn = settings.cn;
    const std::string json = event->toJsonString(m_context, true);
    if (utf16Length(json) > settings.maxReportEventLength) {
        m_context.log("[ERROR]Too large event content length to report:" + std::to_string(utf16Length(json)));
        return;
    }
    // Through the store like every other event, so its count and capacity see it.
    if (DVAStoreService* store = m_context.hooks().store) {
        store->storeEvent(std::move(event), [] {});
    }
}

// Returns a copy made under the lock, so the caller can use it while a newer configuration
// replaces the held one. An unknown type yields nothing, as does a type not yet set.
std::optional<DVADataConfig> DVADataConfigHolder::getConfig(std::uint32_t type) const {
    std::lock_guard lock(m_mutex);
    if (type == kSdkConfig) {
        return m_sdkCfg;
    }
    if (type == kAppConfig) {
        return m_appCfg;
    }
    return std::nullopt;
}

std::optional<nlohmann::json> DVADataConfigHolder::getAppProperty(const std::string& key) const {
    std::lock_guard lock(m_mutex);
    // The properties are an object only once an app configuration has been set.
    if (!m_appProperties.is_object()) {
        return std::nullopt;
    }
    const auto found = m_appProperties.find(key);
    if (found == m_appProperties.end()) {
        return std::nullopt;
    }
    return *found;
}

void DVADataConfigHolder::encode(nlohmann::json& object) const {
    std::lock_guard lock(m_mutex);
    nlohmann::json cfg = nlohmann::json::object();
    // Both entries exist even when nothing is held, for example {"1":{"v":7},"2":{}} with only an
    // SDK configuration. An existing "cfg" in the target is replaced.
    cfg["1"] = nlohmann::json::object();
    cfg["2"] = nlohmann::json::object();
    if (m_sdkCfg) {
        m_sdkCfg->encodeWithNoContent(&cfg["1"]);
    }
    if (m_appCfg) {
        m_appCfg->encodeWithNoContent(&cfg["2"]);
    }
    object["cfg"] = std::move(cfg);
}

}  // namespace stats
