/*
 * Turns what is typed, or a tapped history row, into a join by short number. The field's text goes
 * through parseRoomNumber and the number on to joinRoom, which counts the join and pushes the room
 * screen with a callback that records the number on success. The history reports its changes back
 * through onChanged, which refreshes the copy the table reads.
 */
#include "hall/lists/QuickGotoController.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "hall/HallRoutes.h"
#include "hall/lists/ListControllerParts.h"
#include "stats/RVDva.h"

namespace hall {

using namespace listcontrol;

namespace {

// Characters of UTF-8 text (continuation bytes are not counted).
std::size_t utf8Characters(std::string_view text) {
    // Counts the bytes that do not have the form 10xxxxxx: "房号" is six bytes and counts as 2.
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U; }));
}

}  // namespace

// " +123abc" gives 123; "-5", "0" and "abc" give none.
std::optional<std::uint32_t> parseRoomNumber(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])) != 0) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    std::uint64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + static_cast<std::uint64_t>(text[at] - '0');
        // Checked after each digit, so the 64-bit value cannot wrap however long the text:
        // 4294967295 passes, 4294967296 does not.
        if (value > std::numeric_limits<std::uint32_t>::max()) {
            return std::nullopt;
        }
    }
    if (value == 0 || negative) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::shared_ptr<QuickGotoController> QuickGotoController::make(ListServices services,
                                                               QuickHistorySource history,
                                                               QuickGotoDisplay& view) {
    // The constructor is private, so make_shared cannot reach it. The history is not joined here,
    // since weak_from_this works only once a shared_ptr owns the object.
    return std::shared_ptr<QuickGotoController>(new QuickGotoController(services, std::move(history), view));
}

QuickGotoController::~QuickGotoController() {
    m_services.loop.cancelTimers(this);
}

void QuickGotoController::loadQuickHistory() {
    core::QuickHistory& history = m_history();
    m_records = history.records();
    // The history gets a weak reference and so does not keep the controller alive.
    history.setDelegate(weak_from_this());
}

void QuickGotoController::onChanged(core::QuickHistory& history) {
    // The copy is renewed before the reload, because the table takes its rows from it.
    m_records = history.records();
    m_view.reloadData();
}

bool QuickGotoController::shouldChangeCharacters(std::size_t currentLength, std::size_t rangeLength,
                                                 std::string_view replacement) {
    if (replacement == "\n") {
        m_view.resignFocus();
        joinRoomWithTextId();
        return false;
    }
    // The min keeps the unsigned subtraction from wrapping when the range is longer than the text.
    // With 9 characters and 2 replaced, 7 stay: 3 new ones make 10 and pass, 4 are refused.
    const std::size_t kept = currentLength - std::min(rangeLength, currentLength);
    return kept + utf8Characters(replacement) <= kQuickInputLimit;
}

void QuickGotoController::joinRoomWithTextId() {
    const std::string text = m_view.text();
    if (text.empty()) {
        return;
    }
    // "9999999999" fits the field's ten characters but not 32 bits, so it brings up the prompt
    // too.
    const auto number = parseRoomNumber(text);
    if (!number) {
        kit::ConfirmDialogRequest request;
        request.message = kNumberPrompt;
        request.cancelTitle = "确定";
        m_services.dialogs.showModel(std::move(request), {});
        return;
    }
    joinRoom(*number);
}

void QuickGotoController::joinRoom(std::uint32_t number) {
    m_waitingJoinRoomId = number;
    room::OperationBundle bundle;
    bundle.op = room::OperationBundle::kJoinByShortNumber;
    // Keeps the 32 bits but not the sign: a number above 2147483647 travels as a negative value.
    bundle.value = static_cast<std::int32_t>(number);
    // The screen may be gone (the stack torn down) when the join succeeds: then nothing is kept.
    bundle.callback = [weak = weak_from_this()] {
        if (const auto screen = weak.lock()) {
            screen->m_history().addRecord(screen->m_waitingJoinRoomId);
        }
    };
    m_services.dva.trackCustomKeyValueEvent(
        kEnterEvent, stats::IDva::Properties{{"enter_type", "输入房号"},
                                             {"uid", stats::eventUid(m_services.session.uin())}});
    m_services.counters.reportEvent(kJoinCounterQuick);
    m_services.navigator.push(RoomRoute{std::move(bundle)});
}

void QuickGotoController::onClick() {
    m_services.dva.trackCustomKeyValueEvent("搜索房间进房",
                                            stats::IDva::Properties{{"enter_type", "输入数字进房"}});
    joinRoomWithTextId();
}

void QuickGotoController::didSelectRow(std::size_t row) {
    // The tapped row may be older than the current records.
    if (row >= m_records.size()) {
        return;
    }
    joinRoom(static_cast<std::uint32_t>(m_records[row].ID));
    m_services.dva.trackCustomKeyValueEvent("搜索房间进房",
                                            stats::IDva::Properties{{"enter_type", "最近列表进房"}});
}

bool QuickGotoController::controllerCanBeDrag() {
    m_view.resignFocus();
    return true;
}

}  // namespace hall
