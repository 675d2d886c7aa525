#pragma once
// The room's chat: the list of the sub-room's lines (TextScreenController), the input bar with its
// face pages (ChatInputController, SysfaceExController). Plain C++ logic over view interfaces that
// the widgets implement and the tests fake; everything on the main loop.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hall/Geometry.h"
#include "platform/Liveness.h"
#include "platform/Loop.h"
#include "room/Chat.h"
#include "room/RoomDelegates.h"
#include "roomui/ChatLayout.h"

namespace roomui {

// What the chat screens need of the room session.
class ChatPort {
public:
    virtual ~ChatPort() = default;
    [[nodiscard]] virtual std::uint32_t mainRoomId() const = 0;
    [[nodiscard]] virtual std::uint32_t subRoomId() const = 0;
    // The signed-in user's uin.
    [[nodiscard]] virtual std::uint32_t uin() const = 0;
    // The room's fan-out of chat lines; held weakly.
    virtual void addListener(const std::shared_ptr<room::RoomEventListener>& listener) = 0;
    virtual void removeListener(const room::RoomEventListener* listener) = 0;
    // Sends a typed line; the room checks and refuses it with a system line of its own.
    virtual int say(std::string_view text) = 0;
};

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
class TextScreenView {
public:
    virtual ~TextScreenView() = default;
    // The frame of the chat container (the panel's parent) in its own parent.
    [[nodiscard]] virtual hall::Rect containerFrame() const = 0;
    // Moves the container; the panel then fills it.
    virtual void setContainerFrame(const hall::Rect& frame) = 0;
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
    void viewWillAppear(TextScreenView& view);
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
    TextScreenView* m_view = nullptr;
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
