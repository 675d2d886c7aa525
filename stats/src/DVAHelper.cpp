#include "stats/DVAHelper.h"

#include <algorithm>

#include <cctype>
#include <cstdio>
#include <ctime>

#include "platform/Files.h"
#include "platform/HomeFiles.h"
#include "stats/DVAPasteboard.h"
#include "stats/StatsContext.h"

namespace stats {

namespace {

constexpr const char* kDeviceIdFile = "dva-device-id";

std::optional<std::string> nonEmpty(std::string text) {
    if (text.empty()) {
        return std::nullopt;
    }
    return text;
}

// The device identifier: a random UUID made the first time and kept under the Library folder.
std::string deviceIdentifier(const platform::DataRoot& root, platform::Random& random) {
    const auto file = root.library() / kDeviceIdFile;
    if (auto kept = platform::readFile(file, platform::homefile::kIdentifier);
        kept.ok() && kept.value().size() == 36) {
        return std::string(kept.value().begin(), kept.value().end());
    }
    std::string made = platform::randomUuid(random);
    // Without a place to keep it the identifier lasts for this run only.
    if (platform::makeFolders(root.library()).ok()) {
        (void)platform::writeFileAtomically(
            file, std::span(reinterpret_cast<const std::uint8_t*>(made.data()), made.size()), 0600);
    }
    return made;
}

// Year, month and day of the time in the local time zone.
std::optional<std::tm> localDate(std::uint32_t seconds) {
    const std::time_t time = seconds;
    std::tm parts{};
    if (::localtime_r(&time, &parts) == nullptr) {
        return std::nullopt;
    }
    return parts;
}

bool sameLocalDate(std::uint32_t a, std::uint32_t b) {
    const auto first = localDate(a);
    const auto second = localDate(b);
    if (!first || !second) {
        return true;
    }
    return first->tm_year == second->tm_year && first->tm_mon == second->tm_mon &&
           first->tm_mday == second->tm_mday;
}

}  // namespace

DVAHelper::DVAHelper(StatsContext& context) : m_context(context), m_env(buildEnv()) {}

DVAEnv DVAHelper::buildEnv() const {
    const auto& services = m_context.services();
    const platform::DeviceInfo info = services.device.info();
    DVAEnv env;
    env.platform = nonEmpty(info.systemName);
    // The phone's gate compares its system version with "6.0"; a kernel release says nothing
    // of that, so every vendor identifier is sent.
    env.ifv = nonEmpty(info.vendorId);
    env.devicename = nonEmpty(info.machine);
    env.modulename = nonEmpty(info.model);
    env.os_version = nonEmpty(info.systemVersion);
    env.timezone = nonEmpty(info.timeZone);
    if (info.screenPixels) {
        char text[32];
        std::snprintf(text, sizeof text, "%dx%d", info.screenPixels->width, info.screenPixels->height);
        env.resolution = text;
    }
    env.deviceid = deviceIdentifier(services.dataRoot, services.random);
    env.language = nonEmpty(info.language);
    // A desktop has no carrier, so no mobile country and network code.
    const auto& application = services.application;
    if (application.shortVersion && !application.shortVersion->empty()) {
        env.app_version = *application.shortVersion;
    } else if (application.buildVersion && !application.buildVersion->empty()) {
        env.app_version = *application.buildVersion;
    }
    return env;
}

std::optional<DVAUser> DVAHelper::getUser() {
    std::unique_lock lock(m_userMutex);
    if (!m_user) {
        DVAStoreService* store = m_context.hooks().store;
        if (store == nullptr) {
            return std::nullopt;
        }
        // The store may take a while; events converted meanwhile on other loops see no user.
        lock.unlock();
        auto loaded = store->loadUser();
        lock.lock();
        if (!loaded) {
            return std::nullopt;
        }
        if (!m_user) {
            m_user = std::move(loaded);
        }
    }
    const std::uint32_t now = m_context.nowSeconds();
    const std::int32_t before = m_user->userType;
    // Returning: seen on another calendar date than the tag day (a clock set back changes nothing).
    if (m_user->tagTime < now && !sameLocalDate(m_user->tagTime, now)) {
        m_user->userType = 1;
    }
    if (m_user->appVer != m_env.app_version) {
        m_user->userType |= 2;
        m_user->appVer = m_env.app_version;
    }
    if (m_user->userType != before) {
        m_user->tagTime = now;
        const DVAUser changed = *m_user;
        lock.unlock();
        if (DVAStoreService* store = m_context.hooks().store) {
            store->storeUser(changed);
        }
        return changed;
    }
    return m_user;
}

bool DVAHelper::checkDVAEnable() const {
    if (DVAEnableFlag()) {
        return true;
    }
    m_context.debug("DVA is not enabled , because of the online config");
    return false;
}

std::string DVAHelper::fetchSSIDInfo() const {
    return getJson(nlohmann::json{{"ss", "Not Found"}, {"bs", "Not Found"}});
}

std::string DVAHelper::getJson(const nlohmann::json& object) const {
    try {
        return object.dump();
    } catch (const nlohmann::json::exception&) {
        // Text that is not UTF-8.
        m_context.log("error json format");
        return {};
    }
}

std::string DVAHelper::getMacAddress() const {
    // A desktop has no interface of a fixed name: the one that carries the traffic stands in.
    const auto interfaces = m_context.services().device.interfaces();
    const auto hasMac = [](const platform::NetInterface& entry) { return entry.mac.size() == 17; };
    auto chosen = std::find_if(
        interfaces.begin(), interfaces.end(),
        [&](const platform::NetInterface& entry) { return entry.defaultRoute && hasMac(entry); });
    if (chosen == interfaces.end()) {
        chosen = std::find_if(interfaces.begin(), interfaces.end(), [&](const platform::NetInterface& entry) {
            return !entry.loopback && hasMac(entry);
        });
    }
    if (chosen == interfaces.end()) {
        static constexpr const char* kNoInterface = "if_nametoindex failure";
        m_context.log(std::string("Error: ") + kNoInterface);
        return kNoInterface;
    }
    std::string text = chosen->mac;
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string DVAHelper::getMid() const {
    DVAPasteboard pasteboard(m_context.services().pasteboards,
                             m_context.services().application.bundleIdentifier);
    auto mid = pasteboard.get("wzDeviceToken");
    if (!mid || mid->empty()) {
        return "0";
    }
    return *mid;
}

void DVAHelper::saveMid(const std::string& mid) {
    DVAPasteboard pasteboard(m_context.services().pasteboards,
                             m_context.services().application.bundleIdentifier);
    if (!pasteboard.set("wzDeviceToken", mid)) {
        m_context.log("[WARN]Failed to keep the push token on the shared pasteboard.");
    }
}

}  // namespace stats
