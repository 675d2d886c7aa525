#pragma once
// The room screen's children (mode panel, action bar, chat list and input): the hooks the screen
// calls on each, and their makers by identifier. Main loop only.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "kit/MakerTable.h"
#include "roomui/room/RoomChildVisitor.h"

namespace room {
class VoiceDelegate;
}  // namespace room

namespace roomui {

class RoomViewController;
class VideoActionController;
class VoiceControllerDelegate;
class MicStatusDelegate;

// Storyboard identifiers of the room screen's children.
inline constexpr std::string_view kScreenVideoMode = "VideoMode";
inline constexpr std::string_view kScreenMicMode = "MicMode";
inline constexpr std::string_view kScreenFreeMode = "FreeMode";
inline constexpr std::string_view kScreenVideoAction = "VideoActionController";
inline constexpr std::string_view kScreenMicOrderAction = "MicOrderActionController";
inline constexpr std::string_view kScreenFreeAction = "FreeActionController";
inline constexpr std::string_view kScreenTextScreen = "TextScreenController";
inline constexpr std::string_view kScreenChatInput = "ChatInputController";

// A child controller of the room screen. Every hook is optional: a child answers those it has.
class RoomChild {
public:
    virtual ~RoomChild() = default;
    [[nodiscard]] virtual std::string_view identifier() const = 0;
    virtual void onShowView() {}
    virtual void onClosedView() {}
    virtual void showRoomId(const std::string& /*idText*/) {}
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void setRoomViewController(std::weak_ptr<RoomViewController> /*screen*/) {}
    // The video panel's action bar.
    virtual void setActionController(std::weak_ptr<RoomChild> /*bar*/) {}
    // The video action bar itself, for the video panel it is handed to.
    [[nodiscard]] virtual std::shared_ptr<VideoActionController> videoActions() { return nullptr; }
    // The mic-order panel's action bar.
    virtual void setMicControllerDelegate(std::weak_ptr<RoomChild> /*bar*/) {}
    // The mic-order bar itself, for the mic-order panel it is handed to.
    [[nodiscard]] virtual std::shared_ptr<MicStatusDelegate> micStatusDelegate() { return nullptr; }
    // The free and mic-order bars' mode panel.
    virtual void setVoiceDelegate(std::weak_ptr<RoomChild> /*panel*/) {}
    // The mode panel itself, for the bar it is handed to: it answers the talk panel.
    [[nodiscard]] virtual std::shared_ptr<VoiceControllerDelegate> voiceControllerDelegate() {
        return nullptr;
    }
    // The mode panels receive the speaking events.
    [[nodiscard]] virtual std::shared_ptr<room::VoiceDelegate> voiceDelegate() { return nullptr; }
    // The chat input's face table for the video room.
    virtual void setSysfaceForVideo(bool /*video*/) {}
    // The chat input's keyboard.
    virtual void initViews() {}
    virtual void showKeyboard() {}
    virtual void hideKeyBoard() {}
    // Hands the child, by its own type, to the visitor; the placeholders visit nothing.
    virtual void accept(RoomChildVisitor& /*visitor*/) {}
};

// Makes the children by identifier; later screens register theirs, the rest are placeholders.
class RoomChildFactory {
public:
    virtual ~RoomChildFactory() = default;
    [[nodiscard]] virtual std::shared_ptr<RoomChild> make(std::string_view identifier) = 0;
};

// The children by identifier as the screens register them; an identifier nobody registered makes
// a placeholder that answers none of the hooks, so the room screen works before every child exists.
class RoomChildRegistry final : public RoomChildFactory {
public:
    using Maker = std::function<std::shared_ptr<RoomChild>()>;
    // Replaces whatever was registered under the identifier.
    void add(std::string identifier, Maker maker);
    // Registered only while nobody registers the identifier itself, before or after: the features
    // install in any order.
    void addStandIn(std::string identifier, Maker maker);
    [[nodiscard]] std::shared_ptr<RoomChild> make(std::string_view identifier) override;

private:
    kit::MakerTable<Maker> m_makers;
};

}  // namespace roomui
