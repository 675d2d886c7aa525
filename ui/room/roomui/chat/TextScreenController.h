#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/RoomWireIds.h"
#include "kit/Geometry.h"
#include "platform/Liveness.h"
#include "platform/Loop.h"
#include "platform/Pasteboard.h"
#include "room/Chat.h"
#include "room/RoomDelegates.h"
#include "roomui/chat/ChatLineLayout.h"
#include "roomui/chat/ChatPort.h"

namespace roomui {

// Colours as 0xRRGGBB.
struct ChatColours {
    static constexpr std::uint32_t kNameSelf = 0x236eab;
    static constexpr std::uint32_t kNameOther = 0x757c7f;
    static constexpr std::uint32_t kText = 0xe2e7ea;
};

// What a row's cell shows.
struct ChatCellContent {
    const std::vector<CharElement>* elements = nullptr;  // none: an empty cell
    int msgType = TextInfo::kNormalLine;
    std::string name;
    std::uint32_t nameColour = 0;
    std::uint32_t textColour = ChatColours::kText;
};

// The list's panel as the controller drives it.
class TextScreenDisplay {
public:
    virtual ~TextScreenDisplay() = default;
    // The frame of the chat container (the panel's parent) in its own parent.
    [[nodiscard]] virtual kit::Rect containerFrame() const = 0;
    // Moves the container; the panel then fills it.
    virtual void setContainerFrame(const kit::Rect& frame) = 0;
    virtual void transparentTableView() = 0;
    virtual void reloadTable() = 0;
    virtual void scrollToBottom() = 0;
};

class TextScreenController {
public:
    static constexpr std::size_t kKeptLines = 100;
    static constexpr std::size_t kRefreshAtOnce = 5;
    static constexpr platform::Millis kRefreshQuiet{2000};
    static constexpr double kSystemRowLift = 10;
    static constexpr const char* kSelfName = "我";
    static constexpr const char* kNoName = " - ";

    struct Entry {
        room::ChatMessage content;
        std::optional<TextInfo> textinfo;
    };

    TextScreenController(platform::Loop& loop, ChatPort& chat, ChatLineLayout& layout);
    ~TextScreenController();
    TextScreenController(const TextScreenController&) = delete;
    TextScreenController& operator=(const TextScreenController&) = delete;

    // Binds the list to the room's current sub-room and starts receiving its lines.
    void viewWillAppear(TextScreenDisplay& view);
    // Before the panel goes: back to the normal size, and no more lines.
    void onClosedView();

    void onChatInRoom(std::uint32_t subRoomId, const std::vector<room::ChatMessage>& lines);
    void onChatEvent(const room::ChatEvent& event);

    void open();
    void collapse();
    void toggle();
    // A touch on the list ended; only a single tap switches the size.
    void touchesEnded(int tapCount);

    void refresh();
    void waitingRefresh();
    void doRefresh();

    [[nodiscard]] std::size_t rowCount() const { return m_messages.size(); }
    [[nodiscard]] double rowHeight(std::size_t row) const;
    [[nodiscard]] ChatCellContent cellContent(std::size_t row) const;
    [[nodiscard]] bool isUserSelf(std::uint32_t uin) const { return uin == m_uin; }

    [[nodiscard]] int mode() const { return m_mode; }
    [[nodiscard]] std::size_t waitingRefreshMessages() const { return m_waitingRefreshMessages; }
    [[nodiscard]] const std::deque<Entry>& messages() const { return m_messages; }

private:
    class Listener;

    void append(const room::ChatMessage& message);

    platform::Loop& m_loop;
    ChatPort& m_chat;
    ChatLineLayout& m_layout;
    TextScreenDisplay* m_view = nullptr;
    std::shared_ptr<Listener> m_listener;
    std::deque<Entry> m_messages;
    int m_mode = 0;
    std::uint32_t m_uin = 0;
    std::uint32_t m_mainRoomId = 0;
    std::uint32_t m_subRoomId = 0;
    double m_oldHeight = 0;
    std::size_t m_waitingRefreshMessages = 0;
    platform::Liveness m_liveness;
};

}  // namespace roomui
