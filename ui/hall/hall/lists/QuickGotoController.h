#pragma once

#include <any>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Caches.h"
#include "core/RoomDirectory.h"
#include "core/SessionObjects.h"
#include "hall/hall/TabSwitch.h"
#include "hall/lists/ListController.h"
#include "hall/login/LoginService.h"
#include "kit/AsyncImageLoader.h"
#include "kit/ImageCaches.h"
#include "kit/Screens.h"
#include "platform/Clock.h"
#include "platform/Liveness.h"
#include "platform/Loop.h"
#include "platform/RepeatingTimer.h"
#include "room/RoomDelegates.h"
#include "room/RoomRecords.h"
#include "stats/RVDva.h"

namespace hall {

inline constexpr std::size_t kQuickInputLimit = 10;

// Reads a typed room number: white space, a sign and digits up to the first other character.
// None for no number, 0, a negative one or one past 32 bits (which would join another room).
[[nodiscard]] std::optional<std::uint32_t> parseRoomNumber(std::string_view text);
inline constexpr const char* kNumberPrompt = "请输入数字";

class QuickGotoDisplay {
public:
    virtual ~QuickGotoDisplay() = default;
    [[nodiscard]] virtual std::string text() const = 0;
    virtual void resignFocus() {}
    virtual void reloadData() {}
};

// The signed-in account's quick-join history, asked for at each use: a logout or a kick-out frees the
// one there was.
using QuickHistorySource = std::function<core::QuickHistory&()>;

// Join by number, with the numbers joined from here before.
class QuickGotoController final : public core::QuickHistoryListener,
                                  public std::enable_shared_from_this<QuickGotoController> {
public:
    [[nodiscard]] static std::shared_ptr<QuickGotoController> make(ListServices services,
                                                                   QuickHistorySource history,
                                                                   QuickGotoDisplay& view);
    ~QuickGotoController() override;

    void viewDidLoad() { loadQuickHistory(); }
    void loadQuickHistory();
    // An edit of the field: the current length and the replaced range in characters, and the text
    // put in. Return is refused and joins.
    [[nodiscard]] bool shouldChangeCharacters(std::size_t currentLength, std::size_t rangeLength,
                                              std::string_view replacement);
    void joinRoomWithTextId();
    void joinRoom(std::uint32_t number);
    void onClick();
    void didSelectRow(std::size_t row);
    void back() { m_services.navigator.pop(true); }
    [[nodiscard]] bool controllerCanBeDrag();

    void onChanged(core::QuickHistory& history) override;

    [[nodiscard]] const std::vector<core::QuickRoomInfo>& records() const { return m_records; }
    [[nodiscard]] std::uint32_t waitingJoinRoomId() const { return m_waitingJoinRoomId; }

private:
    QuickGotoController(ListServices services, QuickHistorySource history, QuickGotoDisplay& view)
        : m_services(services), m_history(std::move(history)), m_view(view) {}

    ListServices m_services;
    QuickHistorySource m_history;
    QuickGotoDisplay& m_view;
    std::vector<core::QuickRoomInfo> m_records;
    std::uint32_t m_waitingJoinRoomId = 0;
};

}  // namespace hall
