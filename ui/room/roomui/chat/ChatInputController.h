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
#include "roomui/chat/SysfaceExController.h"

namespace roomui {

// The input bar and its face panel as the controller drives them.
class ChatInputDisplay {
public:
    virtual ~ChatInputDisplay() = default;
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

    ChatInputController(ChatPort& chat, ChatInputDisplay& view) : m_chat(chat), m_view(view) {}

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
    // Sends the typed text and empties the field; true when the room took the line (nothing typed,
    // or a line the room refused, is false).
    bool send();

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
    // Padless devices move the bar up with the keyboard. The desktop is none: its keyboard takes no
    // room on the screen (a height of 0), so the bar goes back to the bottom after the face panel.
    void setPadClass(bool pad) { m_padClass = pad; }

private:
    void setText(std::string text, std::size_t cursor);

    ChatPort& m_chat;
    ChatInputDisplay& m_view;
    int m_mode = kKeyboardMode;
    bool m_sysfacesLoaded = false;
    bool m_sysfaceForVideo = false;
    bool m_padClass = false;
    std::string m_text;
    std::size_t m_cursor = 0;
    std::vector<std::unique_ptr<SysfaceExController>> m_pages;
};

}  // namespace roomui
