/*
 * Keeps the last 100 chat lines with their layout and drives the view that shows them. The
 * listener delivers lines in batches, which are filtered by sub-room, or singly as chat events;
 * append() lays them out and stores them. Batches are redrawn through the loop, at once or after a
 * quiet wait, while single events redraw directly; both end in doRefresh(). The view reads the
 * rows back by number. viewWillAppear() has to come first, as it supplies the view and the
 * sub-room id.
 */
#include "roomui/chat/TextScreenController.h"
#include "roomui/chat/InsertText.h"

namespace roomui {

// Forwards the room's chat callbacks; the room holds it weakly, the controller owns it.
class TextScreenController::Listener final : public room::RoomEventListener {
public:
    explicit Listener(TextScreenController& owner) : m_owner(owner) {}
    void onChatEvent(const room::ChatEvent& event) override { m_owner.onChatEvent(event); }
    void onChatInRoom(std::uint32_t roomId, const std::vector<room::ChatMessage>& lines) override {
        m_owner.onChatInRoom(roomId, lines);
    }

private:
    TextScreenController& m_owner;
};

namespace {
constexpr const char* kRefreshTimer = "doRefresh";
}  // namespace

TextScreenController::TextScreenController(platform::Loop& loop, ChatPort& chat, ChatLineLayout& layout)
    : m_loop(loop), m_chat(chat), m_layout(layout), m_listener(std::make_shared<Listener>(*this)) {}

// The listener holds a plain reference to this controller, so it is removed here too, in case
// onClosedView() was never called.
TextScreenController::~TextScreenController() {
    m_liveness.end();
    m_loop.cancelTimers(this);
    m_chat.removeListener(m_listener.get());
}

void TextScreenController::viewWillAppear(TextScreenDisplay& view) {
    m_view = &view;
    m_view->transparentTableView();
    // The ids are read before the listener is added, so the first batch is already compared with
    // the current sub-room.
    m_mainRoomId = m_chat.mainRoomId();
    m_subRoomId = m_chat.subRoomId();
    m_chat.addListener(m_listener);
    m_uin = m_chat.uin();
}

void TextScreenController::onClosedView() {
    collapse();
    m_chat.removeListener(m_listener.get());
}

void TextScreenController::append(const room::ChatMessage& message) {
    auto textinfo = m_layout.initTextInfo(message.content() ? &*message.content() : nullptr);
    if (textinfo && !message.speaker) {
        textinfo->msgType = TextInfo::kSystemLine;
    }
    m_messages.push_back({message, std::move(textinfo)});
    while (m_messages.size() > kKeptLines) {
        m_messages.pop_front();
    }
}

void TextScreenController::onChatInRoom(std::uint32_t subRoomId,
                                        const std::vector<room::ChatMessage>& lines) {
    if (subRoomId != m_subRoomId) {
        return;
    }
    for (const auto& line : lines) {
        ++m_waitingRefreshMessages;
        append(line);
    }
    // Decided now, because the count may be reset before the posted task runs. Three lines start
    // the quiet wait; two more make five and redraw at once.
    const bool atOnce = m_waitingRefreshMessages >= kRefreshAtOnce;
    m_liveness.post(m_loop, [this, atOnce] { atOnce ? refresh() : waitingRefresh(); });
}

void TextScreenController::onChatEvent(const room::ChatEvent& event) {
    if (event.param == nullptr) {
        return;
    }
    append(*event.param);
    doRefresh();
}

void TextScreenController::refresh() {
    m_loop.cancelTimers(this, kRefreshTimer);
    doRefresh();
}

void TextScreenController::waitingRefresh() {
    m_loop.cancelTimers(this, kRefreshTimer);
    // A new batch restarts the 2000 ms wait, so the redraw comes once the lines pause or five have
    // gathered.
    m_loop.startTimer(kRefreshQuiet, m_liveness.wrap([this] { doRefresh(); }), {this, kRefreshTimer});
}

void TextScreenController::doRefresh() {
    if (m_view != nullptr) {
        m_view->reloadTable();
        m_view->scrollToBottom();
    }
    m_waitingRefreshMessages = 0;
}

void TextScreenController::open() {
    // A second open() must not run: it would overwrite m_oldHeight with the full height, and
    // collapse() could no longer restore the old size.
    if (m_mode == 1 || m_view == nullptr) {
        return;
    }
    m_mode = 1;
    const kit::Rect frame = m_view->containerFrame();
    m_oldHeight = frame.height;
    // Up to the top of the parent, keeping the bottom edge.
    m_view->setContainerFrame({0, 0, frame.width, frame.y + frame.height});
    m_view->reloadTable();
    m_view->scrollToBottom();
}

void TextScreenController::collapse() {
    if (m_mode == 0 || m_view == nullptr) {
        return;
    }
    m_mode = 0;
    const kit::Rect frame = m_view->containerFrame();
    // Undoes open() with the bottom edge kept: a container at y 300 with height 100 was opened to
    // y 0, height 400, and goes back to y 400 - 100 = 300.
    m_view->setContainerFrame({0, frame.y + frame.height - m_oldHeight, frame.width, m_oldHeight});
    m_view->transparentTableView();
    m_view->reloadTable();
    m_view->scrollToBottom();
}

void TextScreenController::toggle() {
    if (m_mode != 0) {
        collapse();
    } else {
        open();
    }
}

void TextScreenController::touchesEnded(int tapCount) {
    if (tapCount == 1) {
        toggle();
    }
}

double TextScreenController::rowHeight(std::size_t row) const {
    if (row >= kKeptLines || row >= m_messages.size()) {
        return 1;
    }
    const auto& textinfo = m_messages[row].textinfo;
    if (!textinfo) {
        return 0;
    }
    // A system line's row is 10 shorter than its layout: 40 gives 30.
    return textinfo->height - (textinfo->msgType == TextInfo::kSystemLine ? kSystemRowLift : 0);
}

ChatCellContent TextScreenController::cellContent(std::size_t row) const {
    ChatCellContent cell;
    if (row >= kKeptLines || row >= m_messages.size()) {
        return cell;
    }
    const auto& entry = m_messages[row];
    if (entry.textinfo) {
        // Points into m_messages, so it holds only until append() drops this entry; the cell must
        // be used before then.
        cell.elements = &entry.textinfo->textDetail;
        cell.msgType = entry.textinfo->msgType;
        const auto& speaker = entry.content.speaker;
        if (speaker && isUserSelf(speaker->uin)) {
            cell.name = kSelfName;
            cell.nameColour = ChatColours::kNameSelf;
        } else {
            const std::string nickname = speaker ? speaker->nickname.value_or("") : "";
            cell.name = nickname.empty() ? kNoName : nickname;
            cell.nameColour = ChatColours::kNameOther;
        }
    }
    return cell;
}

}  // namespace roomui
