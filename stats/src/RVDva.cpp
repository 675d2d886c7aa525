/*
 * Translates app events such as start, room entry and microphone mode changes into named analytics
 * events with text properties. Numeric codes are range-checked against tables and then replaced by
 * the table's text; codes outside a table are dropped. Timed events are sent as a begin and an end
 * call. The current microphone mode is remembered between calls, so that a change can end the old
 * period before starting the new one.
 */
#include "stats/RVDva.h"

#include <array>

namespace stats {

namespace {

// The position in each table is the numeric code callers pass in, so reordering entries changes
// what is reported.
const std::array<const char*, 3> kMicModes = {"自由模式", "管理者模式", "排麦模式"};
const std::array<const char*, 5> kRoomTypes = {"普通模式", "视频模式", "小队模式", "主持模式", "游戏模式"};
const std::array<const char*, 2> kJoinResults = {"失败", "成功"};
const std::array<const char*, 2> kStartTypes = {"自启动", "PUSH启动"};

// N is deduced from the table, so adding an entry widens the accepted range by itself. The sign is
// tested before the cast, which would turn -1 into a huge index.
template <std::size_t N>
bool inRange(int index, const std::array<const char*, N>&) {
    return index >= 0 && static_cast<std::size_t>(index) < N;
}

}  // namespace

RVDva::RVDva(DVA& dva, StatsContext& context, RVDvaHooks hooks, RVDvaSettings settings)
    : m_dva(dva), m_context(context), m_hooks(std::move(hooks)) {
    // The settings are stored before the start call below, so they are already in place when it
    // runs.
    m_context.config().update([](DVASettings& s) {
        s.debugEnable = false;
        // Send at once on Wi-Fi, else store.
        s.reportStrategy = 4;
        s.smartReporting = false;
        s.minBatchReportCount = 20;
    });
    (void)m_dva.startWithAppkey(settings.appKey, DVA::kSdkVersion);
}

std::string RVDva::uid() const {
    return eventUid(m_hooks.uin ? m_hooks.uin() : 0);
}

// Indexes the table without a check, so callers must pass roomType through inRange() first.
IDva::Properties RVDva::roomKeys(int roomId, int subRoomId, int roomType) const {
    return {{"room_id", std::to_string(roomId)},
            {"sub_room_id", std::to_string(subRoomId)},
            {"room_type", kRoomTypes[static_cast<std::size_t>(roomType)]},
            {"uid", uid()}};
}

IDva::Properties RVDva::micKeys(int mode) const {
    return {{"mic_mode", kMicModes[static_cast<std::size_t>(mode)]}, {"uid", uid()}};
}

void RVDva::notifyStartApp(int startType) {
    if (!inRange(startType, kStartTypes)) {
        return;
    }
    // Without the hook the user is reported as new.
    const bool known = m_hooks.hasLastLoginUser && m_hooks.hasLastLoginUser();
    m_dva.trackCustomKeyValueEvent(
        "启动模式", Properties{{"is_newuser", known ? "老用户" : "新用户"},
                               {"start_type", kStartTypes[static_cast<std::size_t>(startType)]}});
}

void RVDva::notifyEnterRoomBegin(int roomId, int subRoomId, int roomType) {
    if (inRange(roomType, kRoomTypes)) {
        m_dva.trackCustomKeyValueEventBegin("房间使用", roomKeys(roomId, subRoomId, roomType));
    }
}

void RVDva::notifyEnterRoomEnd(int roomId, int subRoomId, int roomType) {
    if (inRange(roomType, kRoomTypes)) {
        m_dva.trackCustomKeyValueEventEnd("房间使用", roomKeys(roomId, subRoomId, roomType));
    }
}

// Repeating the current mode is ignored, so its running period is not restarted. Going from 0 to 2
// ends the period for 0 and then begins one for 2; -1 means no period is open.
void RVDva::notifyRoomTypeBegin(int micMode) {
    if (micMode == m_currentMicMode || !inRange(micMode, kMicModes)) {
        return;
    }
    if (m_currentMicMode != -1) {
        m_dva.trackCustomKeyValueEventEnd("麦序模式", micKeys(m_currentMicMode));
    }
    m_dva.trackCustomKeyValueEventBegin("麦序模式", micKeys(micMode));
    m_currentMicMode = micMode;
}

// The argument only decides whether the call is accepted. The period that ends is the remembered
// one, so ending with 1 while 2 is current closes 2.
void RVDva::notifyRoomTypeEnd(int micMode) {
    if (!inRange(m_currentMicMode, kMicModes) || micMode >= 3) {
        return;
    }
    m_dva.trackCustomKeyValueEventEnd("麦序模式", micKeys(m_currentMicMode));
    // Back to -1, so that the same mode can begin again later.
    m_currentMicMode = -1;
}

void RVDva::notifyAttemptEnterRoomBegin() {
    m_dva.trackCustomKeyValueEventBegin("进房时延", std::nullopt);
}

void RVDva::notifyAttemptEnterRoomEnd(int result) {
    // The delay is closed for every result, while the success event needs a result of 0 (failed)
    // or 1 (succeeded).
    m_dva.trackCustomKeyValueEventEnd("进房时延", std::nullopt);
    if (inRange(result, kJoinResults)) {
        m_dva.trackCustomKeyValueEvent("进房成功率",
                                       Properties{{"is_ok", kJoinResults[static_cast<std::size_t>(result)]}});
    }
}

void RVDva::reportNN(std::uint32_t uin) {
    // The number is written as signed 32-bit, so 3000000000 is sent as -1294967296.
    m_dva.reportNN(std::to_string(static_cast<std::int32_t>(uin)));
}

void RVDva::trackCustomKeyValueEvent(const std::string& eventID, const std::optional<Properties>& props) {
    m_dva.trackCustomKeyValueEvent(eventID, props);
}

void RVDva::trackCustomKeyValueEventBegin(const std::string& eventID,
                                          const std::optional<Properties>& props) {
    m_dva.trackCustomKeyValueEventBegin(eventID, props);
}

void RVDva::trackCustomKeyValueEventEnd(const std::string& eventID, const std::optional<Properties>& props) {
    m_dva.trackCustomKeyValueEventEnd(eventID, props);
}

}  // namespace stats
