#pragma once
// The room's chat: the list of the sub-room's lines (TextScreenController), the input bar with its
// face pages (ChatInputController, SysfaceExController). Plain C++ logic over view interfaces that
// the widgets implement and the tests fake; everything on the main loop.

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

// Receives what a face page picks.
class InputDelegate {
public:
    virtual ~InputDelegate() = default;
    virtual void input(std::string_view text) = 0;
    virtual void escape() = 0;
};

// One page of the face picker: up to 24 faces of the grid, from `from` on.
class SysfaceExController {
public:
    static constexpr std::size_t kFacesPerPage = 24;
    static constexpr int kColumns = 8;
    static constexpr double kFaceSize = 26;
    static constexpr double kColumnPitch = 38;
    static constexpr double kRowPitch = 49;

    SysfaceExController(InputDelegate& inputDelegate, bool forVideo)
        : m_inputDelegate(inputDelegate), m_forVideo(forVideo) {}

    // Answers whether the page changed (and must be shown again).
    bool setSysFaces(std::uint64_t from, std::uint64_t count);
    [[nodiscard]] std::uint64_t from() const { return m_from; }
    [[nodiscard]] std::uint64_t count() const { return m_count; }
    [[nodiscard]] bool forVideo() const { return m_forVideo; }

    // Where the i-th face (0 to 23) of a page sits.
    [[nodiscard]] static kit::Rect faceFrame(std::size_t i);
    // The face index shown by the i-th view of the page; -1 for an empty one.
    [[nodiscard]] std::int32_t faceIndexAt(std::size_t i) const;
    // The picture of the i-th view; none for an empty one.
    [[nodiscard]] std::optional<std::string> imageNameAt(std::size_t i) const;
    // A tap on the i-th view enters the face's bracketed name.
    void onClick(std::size_t i);

    // The table position of a grid position: the video-only faces follow the classic ones.
    [[nodiscard]] static std::uint32_t tablePosition(std::uint64_t gridPosition);

private:
    InputDelegate& m_inputDelegate;
    bool m_forVideo = false;
    std::uint64_t m_from = 0;
    std::uint64_t m_count = 0;
};

// The input bar and its face panel as the controller drives them.
class ChatInputView {
public:
    virtual ~ChatInputView() = default;
    [[nodiscard]] virtual kit::Size viewSize() const = 0;
    [[nodiscard]] virtual double textFieldHeight() const = 0;
    // Focus in brings up the keyboard (will-show, then begin editing); focus out puts it away
    // (will-hide).
    virtual void setTextFocused(bool focused) = 0;
    virtual void showText(const std::string& text, std::size_t cursor) = 0;
    virtual void setModeButton(std::string_view normal, std::string_view pressed) = 0;
    virtual void setFacePanelShown(bool shown) = 0;
    [[nodiscard]] virtual kit::Rect barFrame() const = 0;
    virtual void setBarFrame(const kit::Rect& frame) = 0;
    [[nodiscard]] virtual kit::Rect facePanelFrame() const = 0;
    virtual void setFacePanelFrame(const kit::Rect& frame) = 0;
    // Moves the bar (and the panel, when given) over the time; a named animation reports its end
    // through ChatInputController::animationDidStop.
    virtual void animate(std::string_view name, const kit::Rect& bar, const std::optional<kit::Rect>& panel,
                         double seconds) = 0;
    virtual void setViewHidden(bool hidden) = 0;
    // The face pages, built anew; the view lays them out side by side and shows page 0.
    virtual void showFacePages(const std::vector<SysfaceExController*>& pages) = 0;
};

class ChatInputController final : public InputDelegate {
public:
    static constexpr int kKeyboardMode = 0;
    static constexpr int kFaceMode = 1;
    static constexpr double kBarWidth = 320;
    static constexpr double kAnimationSeconds = 0.2;
    static constexpr std::size_t kClassicFaces = 105;
    static constexpr std::size_t kVideoFaces = 109;
    static constexpr const char* kHide = "hide";

    ChatInputController(ChatPort& chat, ChatInputView& view) : m_chat(chat), m_view(view) {}

    // Video rooms pick faces by their extended indexes, as the room parses them in such rooms.
    void setSysfaceForVideo(bool forVideo) { m_sysfaceForVideo = forVideo; }
    // The face set of the room's mode, by the rule the room parses typed lines with.
    void setSysfaceForRoomMode(std::int32_t mode) { m_sysfaceForVideo = core::room_mode::isVideoRoom(mode); }
    [[nodiscard]] bool sysfaceForVideo() const { return m_sysfaceForVideo; }

    void initViews();
    void showKeyboard() { m_view.setTextFocused(true); }
    void hideKeyBoard();
    void toggleMode() { changeMode(m_mode == kKeyboardMode ? kFaceMode : kKeyboardMode); }
    void changeMode(int mode);
    void initSysfaces();
    void send();

    void input(std::string_view text) override;
    void escape() override;

    // From the view.
    void keyboardWillShow(double keyboardHeight);
    void keyboardWillHide();
    void animationDidStop(std::string_view name);
    void textDidBeginEditing() { changeMode(kKeyboardMode); }
    // The user changed the text or moved the cursor (a byte offset into the text).
    void textChanged(std::string text, std::size_t cursor);
    // Answers whether the typed replacement is taken; a line feed sends instead.
    bool shouldChangeText(std::string_view replacement);
    void willChangeTextHeight(double height);
    void touchesEnded(int tapCount, bool onClearArea);
    // The page a scroll that came to rest at the offset shows.
    [[nodiscard]] static int pageForOffset(double offsetX, double pageWidth);

    [[nodiscard]] int mode() const { return m_mode; }
    [[nodiscard]] const std::string& text() const { return m_text; }
    [[nodiscard]] std::size_t cursor() const { return m_cursor; }
    [[nodiscard]] double barHeight() const { return m_view.textFieldHeight() + 10; }
    [[nodiscard]] const std::vector<std::unique_ptr<SysfaceExController>>& pages() const { return m_pages; }
    // Padless devices move the bar up with the keyboard; the desktop counts as a pad.
    void setPadClass(bool pad) { m_padClass = pad; }

private:
    void setText(std::string text, std::size_t cursor);

    ChatPort& m_chat;
    ChatInputView& m_view;
    int m_mode = kKeyboardMode;
    bool m_sysfacesLoaded = false;
    bool m_sysfaceForVideo = false;
    bool m_padClass = true;
    std::string m_text;
    std::size_t m_cursor = 0;
    std::vector<std::unique_ptr<SysfaceExController>> m_pages;
};

// Inserts the text into a responder through the general pasteboard: the pasteboard's text item
// is put aside, the text pasted with the responder's paste action, and the item put back (empty
// when there was none). Answers whether the text reached the pasteboard.
inline constexpr const char* kGeneralPasteboard = "general";
inline constexpr const char* kPlainTextType = "text/plain;charset=utf-8";
bool insertText(platform::Pasteboards& pasteboards, std::string_view text,
                const std::function<void()>& paste);

}  // namespace roomui
