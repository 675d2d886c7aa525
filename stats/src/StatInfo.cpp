/*
 * Gathers timing, network state and outcome for login, room entry and account requests, and sends
 * each as one analytics event. The shared base records the start and end and builds the common
 * properties, to which the subclasses add their own. Login and room entry also keep a chain of
 * step nodes, each timed from the end of the one before. Login and account records clear
 * themselves after reporting, while a room entry record keeps its values until cleared.
 */
#include "stats/StatInfo.h"

#include <cstdio>
#include <ctime>

namespace stats {

EStatInfo::EStatInfo(StatsContext& context, IDva& dva) : m_context(context), m_dva(dva) {
    beginTime = endTime = now();
}

std::int32_t EStatInfo::networkStatus() const {
    return static_cast<std::int32_t>(m_context.services().reachability.status());
}

std::string EStatInfo::networkText(std::int32_t status) {
    switch (status) {
        case 0:
            return "None";
        case 1:
            return "3G/2G";
        case 2:
            return "Wifi";
        default:
            return "Unknwon";
    }
}

std::string EStatInfo::timeText(StatTime time) {
    // Rounding down instead of towards zero keeps the remainder from going negative for times
    // before the epoch.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
    const auto millis = (time - seconds).count();
    const std::time_t whole = seconds.count();
    std::tm parts{};
    ::localtime_r(&whole, &parts);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<int>(millis));
    return text;
}

// Takes the "before" network state; the "after" state is taken in end().
void EStatInfo::begin() {
    beginTime = endTime = now();
    failNode = 0;
    networkStatusBefore = networkStatus();
}

// The end time and network state must be set before report(), because stat() reads them from
// there.
void EStatInfo::end() {
    endTime = now();
    networkStatusAfter = networkStatus();
    report();
}

// The uin is left as it is, so it carries over to the next record.
void EStatInfo::clear() {
    beginTime = endTime = now();
    failNode = 0;
    networkStatusBefore = networkStatusAfter = 0;
}

IDva::Properties EStatInfo::stat() const {
    const auto& application = m_context.services().application;
    // A uin of 0 is reported as empty text, not as "0".
    return {{"uin", uin == 0 ? std::string() : std::to_string(uin)},
            {"beginTime", timeText(beginTime)},
            {"endTime", timeText(endTime)},
            {"version", application.shortVersion.value_or("")},
            {"buildVersion", application.buildVersion.value_or("")},
            {"NSBefore", networkText(networkStatusBefore)},
            {"NSAfter", networkText(networkStatusAfter)},
            {"failNode", std::to_string(failNode)},
            {"elapsed", std::to_string(static_cast<std::int32_t>((endTime - beginTime).count()))}};
}

// Resets the node to its defaults before linking it. It keeps plain pointers to its parent and to
// the previous node, so both must outlive it and stay at the same address.
void StepNodeStatInfo::initWithParentAndTag(const EStatInfo* parent, std::string name,
                                            const StepNodeStatInfo* previous) {
    *this = StepNodeStatInfo{};
    m_parent = parent;
    m_previous = previous;
    tag = std::move(name);
    endTime = parent->now();
}

// Time is measured from the previous node's end, or from the parent's start for the first node.
// With a start at 1000 and results at 1200 and 1500, the nodes get 200 and 300.
void StepNodeStatInfo::setResult(std::int32_t code, const std::optional<std::string>& cause) {
    isValid = true;
    sucess = code == 0;
    endTime = m_parent->now();
    const StatTime from = m_previous != nullptr ? m_previous->endTime : m_parent->beginTime;
    // If the clock has moved backwards the result is 0, since a negative difference would wrap in
    // the unsigned field.
    elapsedTime = endTime > from ? static_cast<std::uint32_t>((endTime - from).count()) : 0;
    errCode = code;
    errCause = cause.value_or("");
}

std::string StepNodeStatInfo::getResult() const {
    // A node that never received a result is reported as a timeout.
    if (!isValid) {
        return "timeout";
    }
    return sucess ? "sucess" : "fail";
}

void StepNodeStatInfo::addReportInfo(IDva::Properties& object) const {
    // The tag prefixes the keys so that several nodes can share one object, as in DirCode and
    // ProxyCode.
    object[tag + "Result"] = getResult();
    object[tag + "Code"] = std::to_string(errCode);
    object[tag + "Elapsed"] = std::to_string(static_cast<std::int32_t>(elapsedTime));
    object[tag + "Cause"] = errCause;
    object[tag + "Node"] = extra;
}

LoginStatInfo::LoginStatInfo(StatsContext& context, IDva& dva) : EStatInfo(context, dva) {
    makeNodes();
}

void LoginStatInfo::makeNodes() {
    m_nodes[0].initWithParentAndTag(this, "NN", nullptr);
    m_nodes[1].initWithParentAndTag(this, "Dir", &m_nodes[0]);
    m_nodes[2].initWithParentAndTag(this, "Proxy", &m_nodes[1]);
}

void LoginStatInfo::begin() {
    EStatInfo::begin();
    // Step 0 means no login is running; from there this moves to step 1, the first node.
    ++m_step;
}

// Takes successes as well as failures, despite its name. Code 0 moves on to the next step, and the
// third success ends the record with failNode 0. A success followed by code 7 ends it with
// failNode 2, and the untouched third node reads "timeout". Calls outside steps 1 to 3 are
// ignored.
void LoginStatInfo::fail(std::int32_t code, const std::optional<std::string>& cause) {
    if (m_step < 1 || m_step > 3) {
        return;
    }
    m_nodes[static_cast<std::size_t>(m_step - 1)].setResult(code, cause);
    failNode = m_step;
    if (code == 0 && m_step < 3) {
        ++m_step;
        return;
    }
    if (code == 0) {
        failNode = 0;
    }
    end();
}

void LoginStatInfo::report() {
    m_dva.trackCustomKeyValueEvent("用户登录", stat());
    // Clearing must come after stat(), which reads the fields being reset.
    clear();
}

void LoginStatInfo::clear() {
    EStatInfo::clear();
    m_step = 0;
    stateBeforeLogin = 0;
    autoLogin = false;
    // Rebuilding the nodes drops old results, which would otherwise show up in the next login's
    // report.
    makeNodes();
}

IDva::Properties LoginStatInfo::stat() const {
    auto object = EStatInfo::stat();
    object["stateBeforeLogin"] = std::to_string(stateBeforeLogin);
    object["autoLogin"] = autoLogin ? "YES" : "NO";
    for (const auto& node : m_nodes) {
        node.addReportInfo(object);
    }
    return object;
}

JoinRoomStatInfo::JoinRoomStatInfo(StatsContext& context, IDva& dva) : EStatInfo(context, dva) {
    makeNodes();
}

void JoinRoomStatInfo::makeNodes() {
    m_nodes[0].initWithParentAndTag(this, "proxyLogin", nullptr);
    m_nodes[1].initWithParentAndTag(this, "queryRoomSta", &m_nodes[0]);
}

// A failure reports at once because the room query will not decide the outcome any more; a success
// waits for setQueryRoomResult() or setTimeOut().
void JoinRoomStatInfo::setProxyLoginResult(std::int32_t code, const std::optional<std::string>& cause) {
    m_nodes[0].setResult(code, cause);
    if (!m_nodes[0].sucess) {
        reportToDva();
    }
}

void JoinRoomStatInfo::setQueryRoomResult(std::int32_t code, const std::optional<std::string>& cause) {
    m_nodes[1].setResult(code, cause);
    reportToDva();
}

void JoinRoomStatInfo::setTimeOut() {
    reportToDva();
}

// A failed proxy login outweighs the query. Otherwise the query decides, even if no proxy result
// came in, and a missing query result counts as a timeout.
std::string JoinRoomStatInfo::totalResult() const {
    const auto& proxy = m_nodes[0];
    const auto& query = m_nodes[1];
    if (!proxy.isValid && !query.isValid) {
        return "timeout";
    }
    if (proxy.isValid && !proxy.sucess) {
        return "fail";
    }
    if (!query.isValid) {
        return "timeout";
    }
    return query.sucess ? "sucess" : "fail";
}

void JoinRoomStatInfo::reportToDva() {
    // This path does not go through end(), so the end time is set here and the "after" network
    // state is not refreshed.
    endTime = now();
    auto object = stat();
    object["totalResult"] = totalResult();
    m_dva.trackCustomKeyValueEvent("用户进房", object);
}

void JoinRoomStatInfo::clear() {
    EStatInfo::clear();
    roomid = roomtype = 0;
    makeNodes();
}

IDva::Properties JoinRoomStatInfo::stat() const {
    auto object = EStatInfo::stat();
    object["roomid"] = std::to_string(roomid);
    object["roomtype"] = std::to_string(roomtype);
    for (const auto& node : m_nodes) {
        node.addReportInfo(object);
    }
    return object;
}

// One result completes the record, whatever the code; failNode is 1 for a nonzero code and 0 for
// success.
void AccountStatInfo::fail(std::int32_t code, const std::optional<std::string>& cause) {
    errCode = code;
    errCause = cause.value_or("");
    failNode = code != 0 ? 1 : 0;
    end();
}

void AccountStatInfo::report() {
    // The created flag picks the event name, so it has to be read before clear() resets it.
    m_dva.trackCustomKeyValueEvent(created ? "创建个人帐号" : "查询个人信息", stat());
    clear();
}

void AccountStatInfo::clear() {
    EStatInfo::clear();
    errCode = 0;
    errCause.clear();
    created = false;
    createName.reset();
}

IDva::Properties AccountStatInfo::stat() const {
    auto object = EStatInfo::stat();
    object["ErrorCode"] = std::to_string(errCode);
    object["ErrorCause"] = errCause;
    // The name is added only for a creation that has one; a query leaves the key out.
    if (created && createName) {
        object["NickName"] = *createName;
    }
    return object;
}

}  // namespace stats
