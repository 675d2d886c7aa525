/*
 * Replaces the room screen's display and child views with objects that only record. A test passes
 * FakeRoomSets::sets() to the screen; when the screen asks a set for children, the set makes
 * fakes, keeps a shared pointer to each in made and returns them without a view. The hooks called
 * on a child gather in its own hooks list, so order can be compared within one child but not
 * between two. FakeRoomDisplay instead keeps the current state of the display, with lists for
 * alerts and failures and counters for pops.
 */
#pragma once
// The room screen's display and children as the tests see them: the display records what it was
// asked to show; the sets make children that record what the screen calls on them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Loop.h"
#include "room/VoiceManager.h"
#include "roomui/chat/ChatSet.h"
#include "roomui/panel/RoomModeSet.h"
#include "roomui/room/RoomViewController.h"

namespace roomuitest {

// A child that records the hooks the room screen calls, under its name.
struct RecordedChild {
    explicit RecordedChild(std::string name) : name(std::move(name)) {}
    // Virtual, which also makes the type polymorphic: a test can dynamic_cast an entry of
    // FakeRoomSets::made to FakePanel or FakeChatInput.
    virtual ~RecordedChild() = default;
    std::string name;
    std::vector<std::string> hooks;
};

class FakePanel final : public roomui::RoomModeController, public RecordedChild {
public:
    FakePanel(platform::Loop& loop, roomui::InterfaceManagerPort& services, std::string name)
        : RoomModeController(loop, services), RecordedChild(std::move(name)) {}
    void onShowView() override { hooks.push_back("onShowView"); }
    void onClosedView() override { hooks.push_back("onClosedView"); }
    // The text is part of the hook, so a check has to match it too, as in "showRoomId 1000".
    void showRoomId(const std::string& text) override { hooks.push_back("showRoomId " + text); }
    void viewWillAppear(bool) override { hooks.push_back("viewWillAppear"); }
    // Hands out the same object on each call, so a test can compare it with the delegate that
    // reached the voice manager.
    std::shared_ptr<room::VoiceDelegate> voiceDelegate() override { return speaking; }

    struct Speaking final : room::VoiceDelegate {
        void onVoiceUin(std::uint32_t) override {}
        void onEOSUin(std::uint32_t) override {}
    };
    std::shared_ptr<Speaking> speaking = std::make_shared<Speaking>();
};

// An action bar or a chat list.
class FakeChild final : public roomui::RoomScreenChild, public RecordedChild {
public:
    using RecordedChild::RecordedChild;
    void viewWillAppear(bool) override { hooks.push_back("viewWillAppear"); }
    void onClosedView() override { hooks.push_back("onClosedView"); }
};

class FakeChatInput final : public roomui::RoomChatInput, public RecordedChild {
public:
    using RecordedChild::RecordedChild;
    // The flag shows in the text: "sysface video" for true, plain "sysface" for false.
    void setSysfaceForVideo(bool video) override { hooks.push_back(video ? "sysface video" : "sysface"); }
    void initViews() override { hooks.push_back("initViews"); }
    void showKeyboard() override { hooks.push_back("showKeyboard"); }
    void hideKeyBoard() override { hooks.push_back("hideKeyBoard"); }
};

// The sets of the three modes and of the chat: each child they make is named after its set ("free
// panel", "micOrder bar", "video panel", "chat list", "chat input") and kept in the order made.
class FakeRoomSets {
public:
    // Refers back to its owner for the loop, the services and the shared made list. As a nested
    // class it may read the owner's private members.
    class ModeSet final : public roomui::RoomModeSet {
    public:
        ModeSet(FakeRoomSets& owner, std::string name) : m_owner(owner), m_name(std::move(name)) {}
        // Each call makes a fresh pair and records the panel before the bar, so the first call on
        // free adds "free panel" and then "free bar" to made.
        roomui::ModeChildren make(const std::weak_ptr<roomui::RoomScreen>& screen) override {
            auto panel = std::make_shared<FakePanel>(m_owner.m_loop, m_owner.m_services, m_name + " panel");
            auto bar = std::make_shared<FakeChild>(m_name + " bar");
            m_owner.made.push_back(panel);
            m_owner.made.push_back(bar);
            // Held weakly, so the record does not keep a screen alive. Entry n belongs to the nth
            // call on this set, whereas made mixes the children of all sets.
            screens.push_back(screen);
            return {{panel, nullptr}, {bar, nullptr}};
        }
        // The screen each pair was made for.
        std::vector<std::weak_ptr<roomui::RoomScreen>> screens;

    private:
        FakeRoomSets& m_owner;
        std::string m_name;
    };

    class ChatSet final : public roomui::RoomChatSet {
    public:
        explicit ChatSet(FakeRoomSets& owner) : m_owner(owner) {}
        roomui::ShownChild<roomui::RoomScreenChild> makeList() override {
            auto list = std::make_shared<FakeChild>("chat list");
            m_owner.made.push_back(list);
            // The null second part means the child comes with no view; FakeRoomDisplay::place
            // ignores the view anyway.
            return {list, nullptr};
        }
        roomui::ShownChild<roomui::RoomChatInput> makeInput() override {
            auto input = std::make_shared<FakeChatInput>("chat input");
            m_owner.made.push_back(input);
            return {input, nullptr};
        }

    private:
        FakeRoomSets& m_owner;
    };

    // The panels take the loop and the services; both outlive the sets.
    FakeRoomSets(platform::Loop& loop, roomui::InterfaceManagerPort& services)
        : m_loop(loop), m_services(services) {}
    // The four sets hold a reference to this object, and in a copy they would still point at the
    // original.
    FakeRoomSets(const FakeRoomSets&) = delete;
    FakeRoomSets& operator=(const FakeRoomSets&) = delete;

    // The first three are of the same type, so swapping them would still compile and give a mode
    // the wrong panel.
    [[nodiscard]] roomui::RoomChildSets sets() { return {free, micOrder, video, chat}; }

private:
    platform::Loop& m_loop;
    roomui::InterfaceManagerPort& m_services;

public:
    ModeSet free{*this, "free"};
    ModeSet micOrder{*this, "micOrder"};
    ModeSet video{*this, "video"};
    ChatSet chat{*this};
    // Owning pointers, so the hooks of a child can still be read after the screen has let it go.
    std::vector<std::shared_ptr<RecordedChild>> made;
};

class FakeRoomDisplay final : public roomui::RoomViewDisplay {
public:
    void setTitle(const std::string& text) override { title = text; }
    // Also takes back an earlier showCancel, so a cancel button counts as shown only if showCancel
    // comes after this call.
    void showLoading() override {
        loading = true;
        cancelShown = false;
        barRight = barLeft = false;
        containersHidden = true;
    }
    // Turns both bar items on and reveals the containers, so a setBarItems or setContainersHidden
    // meant to last has to come after it.
    void hideLoading() override {
        loading = false;
        cancelShown = false;
        barRight = barLeft = true;
        containersHidden = false;
    }
    void showCancel() override { cancelShown = true; }
    void setBarItems(bool right, bool left) override {
        barRight = right;
        barLeft = left;
    }
    void setContainersHidden(bool hidden) override { containersHidden = hidden; }
    void place(roomui::RoomContainer container, const roomui::ViewMaker* /*view*/,
               std::optional<kit::Rect> frame) override {
        // The Screen container stands for the chat input: it is tracked by two flags instead of an
        // entry in placed, its frame is not kept, and placing it makes it visible again.
        if (container == roomui::RoomContainer::Screen) {
            inputPlaced = true;
            inputHidden = false;
            return;
        }
        // Drops the earlier entry first, so placed holds at most one per container, and a
        // container placed again moves to the end.
        remove(container);
        placed.push_back({container, frame});
    }
    void remove(roomui::RoomContainer container) override {
        std::erase_if(placed, [&](const Placed& p) { return p.container == container; });
    }
    void showAlert(const std::string& alertTitle, const std::string& message, const std::string& button,
                   std::uint32_t tag) override {
        // Title, message and button are joined with "|" into one string; the tag is kept apart as
        // a number.
        alerts.push_back({alertTitle + "|" + message + "|" + button, tag});
    }
    void setIdleTimerDisabled(bool disabled) override { awake = disabled; }
    bool isLoadingShown() const override { return loading; }
    void showPendingView(kit::Rect frame, std::weak_ptr<hall::RoomPendingDelegate> delegate) override {
        pendingFrame = frame;
        pendingDelegate = std::move(delegate);
    }
    // Only the frame is cleared, so pendingFrame tells whether the view is up. The delegate stays,
    // and a test can still fire it after hiding.
    void hidePendingView() override { pendingFrame.reset(); }
    bool hasInputView() const override { return inputPlaced; }
    // Needs both flags: before the input is placed this is false whatever setInputViewHidden was
    // told.
    bool isInputViewVisible() const override { return inputPlaced && !inputHidden; }
    void setInputViewHidden(bool hidden) override { inputHidden = hidden; }
    void popToSelf() override { ++popsToSelf; }
    void popToRoot(bool) override { ++popsToRoot; }
    void setUpFailed(const std::string& reason) override { failures.push_back(reason); }

    struct Placed {
        roomui::RoomContainer container;
        std::optional<kit::Rect> frame;
    };
    struct Alert {
        std::string text;
        std::uint32_t tag;
    };
    std::string title;
    bool loading = false;
    bool cancelShown = false;
    bool barRight = false;
    bool barLeft = false;
    bool containersHidden = false;
    bool awake = false;
    int popsToSelf = 0;
    int popsToRoot = 0;
    bool inputPlaced = false;
    bool inputHidden = false;
    std::optional<kit::Rect> pendingFrame;
    std::weak_ptr<hall::RoomPendingDelegate> pendingDelegate;
    std::vector<Placed> placed;
    std::vector<Alert> alerts;
    std::vector<std::string> failures;
};

}  // namespace roomuitest
