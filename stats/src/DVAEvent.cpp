/*
 * Turns statistics events into JSON objects with short keys. toJson writes the keys common to the
 * events and then passes the same object to the event type's encode, which adds its own keys or
 * overwrites common ones. Settings are read from a config snapshot, while device, user and network
 * values come from the context's helper and services at conversion time, so converting an event
 * later can give other text. Optional values that are unset leave their key out. DVATestSpeed
 * stands apart: it converts only its own fields and needs no context.
 */
#include "stats/DVAEvent.h"

#include <cstdio>

#include "stats/StatsContext.h"
#include "stats/StatsText.h"

namespace stats {

namespace {

using nlohmann::json;

constexpr int kPlatformCode = 2;
constexpr std::size_t kMaxErrorLines = 100;

// An unset value writes no key at all, not a null, and leaves an entry already under that key
// untouched. A string that is set but empty is still written.
void put(json& object, const char* key, const std::optional<std::string>& value) {
    if (value) {
        object[key] = *value;
    }
}

// "WIFI", "CellNetwork" or nothing, as the network is at conversion time.
std::optional<std::string> networkKind(const StatsContext& context) {
    switch (context.services().reachability.status()) {
        case platform::NetworkStatus::WiFi:
            return "WIFI";
        case platform::NetworkStatus::MobileData:
            return "CellNetwork";
        case platform::NetworkStatus::NotReachable:
            break;
    }
    return std::nullopt;
}

// Not a plain read: getUser may load the user from the store, change its type and store it again.
// 0 also stands for no user, as when there is no store or loading failed.
std::int32_t userTypeOf(StatsContext& context) {
    const auto user = context.helper().getUser();
    return user ? user->userType : 0;
}

// Device keys shared by the environment event's "ev" and the error event's "errkv".
void putDevice(json& object, const DVAEnv& env, const DVASettings& settings, const StatsContext& context) {
    put(object, "pl", env.platform);
    put(object, "tz", env.timezone);
    put(object, "ov", env.os_version);
    object["av"] = env.app_version;
    object["os"] = kPlatformCode;
    object["sv"] = env.sdk_version;
    put(object, "lg", env.language);
    put(object, "sr", env.resolution);
    put(object, "op", env.mccmnc);
    put(object, "md", env.devicename);
    put(object, "mf", env.modulename);
    put(object, "ch", settings.channel);
    put(object, "cn", networkKind(context));
}

}  // namespace

// With count the index comes from nextEventIndex, otherwise from currentEventIndex.
// DVAStore::storeEvent passes false.
json DVAEvent::toJson(StatsContext& context, bool count) {
    const DVASettings settings = context.config().snapshot();
    // The event's own key goes before the configured one.
    const std::optional<std::string> key = appkey ? appkey : settings.appkey;
    const std::int64_t index = count ? context.nextEventIndex() : context.currentEventIndex();
    const DVAEnv& env = context.helper().getEnv();
    const std::int32_t type = getType();

    json object = json::object();
    object["ts"] = ts;
    object["si"] = sid;
    object["idx"] = index;
    // Type 2 gets none of these four keys here, so its encode has to supply what is needed, in the
    // way DVASessionEnv sets ut itself and puts the other three inside ev.
    if (type != 2) {
        object["sv"] = env.sdk_version;
        object["ut"] = userTypeOf(context);
        put(object, "ch", settings.channel);
        object["av"] = env.app_version;
    }
    object["mc"] = context.helper().getMacAddress();
    put(object, "cui", settings.customerUserID);
    put(object, "cav", settings.customerAppVersion);
    put(object, "ui", env.deviceid);
    put(object, "ifa", settings.ifa);
    // Unlike the other optional settings this key is present even without a value, as "none".
    object["mid"] = settings.pushDeviceToken.value_or("none");
    put(object, "ifv", env.ifv);
    object["et"] = type;
    put(object, "ky", key);
    // Has to come last: encode may overwrite common keys, as DVAErrorEvent does with ut.
    encode(object, context);
    return object;
}

// Gives an empty string when the object holds text that is not UTF-8, because getJson catches that
// error. DVAStore::storeEvent refuses such text.
std::string DVAEvent::toJsonString(StatsContext& context, bool count) {
    return context.helper().getJson(toJson(context, count));
}

// The default for event types that have no keys of their own.
void DVAEvent::encode(json& /*object*/, StatsContext& /*context*/) {}

void DVAPageView::encode(json& object, StatsContext& /*context*/) {
    object["pi"] = page;
    object["du"] = duration;
    // A page that refers to itself is reported as "-": page "Home" with refer "Home" gives rf "-".
    // The member itself is changed, so the original refer is lost after the first conversion.
    if (refer && *refer == page) {
        refer = "-";
    }
    put(object, "rf", refer);
}

void DVASessionEnv::encode(json& object, StatsContext& context) {
    const DVASettings settings = context.config().snapshot();
    json ev = json::object();
    putDevice(ev, context.helper().getEnv(), settings, context);
    // JSON text inside a string, not a nested object, since fetchSSIDInfo returns serialized text.
    ev["wf"] = context.helper().fetchSSIDInfo();
    object["ev"] = std::move(ev);
    object["ut"] = userTypeOf(context);
    context.holder().encode(object);
}

void DVAErrorEvent::encode(json& object, StatsContext& context) {
    const DVASettings settings = context.config().snapshot();
    const DVAEnv& env = context.helper().getEnv();
    object["er"] = firstLines(error, kMaxErrorLines);
    object["ea"] = attr;
    object["ut"] = userTypeOf(context);
    json kv = json::object();
    putDevice(kv, env, settings, context);
    put(kv, "cui", settings.customerUserID);
    put(kv, "ui", env.deviceid);
    // The account stands in when no nn is configured.
    put(kv, "nn", settings.nn ? settings.nn : settings.account);
    put(kv, "pcn", processName);
    if (availableMemory) {
        kv["fram"] = leadingInteger(*availableMemory);
    }
    if (freeDiskSpace) {
        kv["from"] = leadingInteger(*freeDiskSpace);
    }
    // Sent as serialized text, unlike the nested ev of DVASessionEnv. If a value is not UTF-8,
    // errkv becomes an empty string and the rest of the event stays.
    object["errkv"] = context.helper().getJson(kv);
}

void DVACustomEvent::encode(json& object, StatsContext& /*context*/) {
    object["ei"] = eventID;
    if (args) {
        object["ar"] = *args;
    }
    if (kvs) {
        object["kv"] = *kvs;
    }
    // A duration of 0 counts as none and is left out.
    if (duration != 0) {
        object["du"] = duration;
    }
}

void DVAAdditionEvent::encode(json& object, StatsContext& context) {
    put(object, "nn", context.config().get(&DVASettings::nn));
}

void DVAAccountEvent::encode(json& object, StatsContext& context) {
    const DVASettings settings = context.config().snapshot();
    json acc = json::object();
    put(acc, "a", settings.account);
    acc["t"] = settings.accountType;
    put(acc, "e", settings.accountExt);
    object["acc"] = std::move(acc);
    // Here nn carries the account, whereas DVAAdditionEvent sends the nn setting.
    put(object, "nn", settings.account);
}

void DVAMonitorStatEvent::encode(json& object, StatsContext& context) {
    // The event then goes out with the common keys alone.
    if (!stat || !stat->interface) {
        return;
    }
    // The 1 is written into stat itself, so sp is not sent as 0 and later readers of stat see 1
    // too.
    if (stat->sampling == 0) {
        stat->sampling = 1;
    }
    // The service reads every number as a signed 32-bit value.
    const auto s32 = [](auto value) { return static_cast<std::int32_t>(value); };
    object["na"] = *stat->interface;
    // Larger values wrap around: 3000000000 is written as -1294967296.
    object["rq"] = s32(stat->requestPackageSize);
    object["rp"] = s32(stat->responsePackageSize);
    object["tm"] = s32(stat->consumedMilliseconds);
    object["rc"] = s32(stat->returnCode);
    object["sp"] = s32(stat->sampling);
    object["rt"] = s32(stat->resultType);
    put(object, "op", context.helper().getEnv().mccmnc);
    put(object, "cn", networkKind(context));
}

void DVAGameUserEvent::encode(json& object, StatsContext& /*context*/) {
    put(object, "gid", uid);
    put(object, "wod", world);
    put(object, "lev", level);
}

void DVATestSpeedEvent::encode(json& object, StatsContext& /*context*/) {
    put(object, "sp", sp);
    put(object, "op", op);
    put(object, "cn", cn);
}

json DVATestSpeed::toJson() const {
    json object = json::object();
    put(object, "dm", dm);
    if (pt) {
        object["pt"] = *pt;
    }
    put(object, "rip", rip);
    if (st) {
        object["st"] = *st;
    }
    if (ts) {
        object["ts"] = *ts;
    }
    if (tm) {
        object["tm"] = *tm;
    }
    return object;
}

// Bytes that are not UTF-8 are replaced in the output instead of raising an exception, so unlike
// DVAHelper::getJson one bad field does not cost the whole text.
std::string DVATestSpeed::toJsonString() const {
    return toJson().dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string DVATestSpeed::description() const {
    const auto text = [](const auto& value) -> std::string {
        if (!value) {
            return "(null)";
        }
        // The choice must be made at compile time, because std::to_string does not accept a
        // std::string.
        if constexpr (std::is_same_v<std::decay_t<decltype(*value)>, std::string>) {
            return *value;
        } else {
            return std::to_string(*value);
        }
    };
    return "DVATestSpeed info is dm:" + text(dm) + " , pt:" + text(pt) + " , rip:" + text(rip) +
           " , st:" + text(st) + " , ts:" + text(ts) + " , tm:" + text(tm) + " ";
}

}  // namespace stats
