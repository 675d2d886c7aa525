#pragma once
// The room screen's display and children as the tests see them: the display records what it was
// asked to show; the factory makes placeholder children that record their hooks.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "roomui/room/RoomViewController.h"

namespace roomuitest {

class PlaceholderChild final : public roomui::RoomChild {
public:
    explicit PlaceholderChild(std::string_view id) : id(id) {}
    std::string_view identifier() const override { return id; }
    void onShowView() override { hooks.push_back("onShowView"); }
    void onClosedView() override { hooks.push_back("onClosedView"); }
    void showRoomId(const std::string& text) override { hooks.push_back("showRoomId " + text); }
    void viewWillAppear(bool) override { hooks.push_back("viewWillAppear"); }
    void setRoomViewController(std::weak_ptr<roomui::RoomViewController>) override {
        hooks.push_back("setRoomViewController");
    }
    void setActionController(std::weak_ptr<roomui::RoomChild> bar) override {
        hooks.push_back("setActionController " + name(bar));
    }
    void setMicControllerDelegate(std::weak_ptr<roomui::RoomChild> bar) override {
        hooks.push_back("setMicControllerDelegate " + name(bar));
    }
    void setVoiceDelegate(std::weak_ptr<roomui::RoomChild> panel) override {
        hooks.push_back("setVoiceDelegate " + name(panel));
    }
    std::shared_ptr<room::VoiceDelegate> voiceDelegate() override { return speaking; }
    void setSysfaceForVideo(bool video) override { hooks.push_back(video ? "sysface video" : "sysface"); }
    void initViews() override { hooks.push_back("initViews"); }
    void showKeyboard() override { hooks.push_back("showKeyboard"); }
    void hideKeyBoard() override { hooks.push_back("hideKeyBoard"); }

    static std::string name(const std::weak_ptr<roomui::RoomChild>& child) {
        auto strong = child.lock();
        return strong ? std::string(strong->identifier()) : "none";
    }

    struct Speaking final : room::VoiceDelegate {
        void onVoiceUin(std::uint32_t) override {}
        void onEOSUin(std::uint32_t) override {}
    };
    std::string id;
    std::vector<std::string> hooks;
    std::shared_ptr<Speaking> speaking = std::make_shared<Speaking>();
};

class FakeChildFactory final : public roomui::RoomChildFactory {
public:
    std::shared_ptr<roomui::RoomChild> make(std::string_view id) override {
        auto child = std::make_shared<PlaceholderChild>(id);
        made.push_back(child);
        return child;
    }
    std::vector<std::shared_ptr<PlaceholderChild>> made;
};

class FakeRoomDisplay final : public roomui::RoomViewDisplay {
public:
    void setTitle(const std::string& text) override { title = text; }
    void showLoading() override {
        loading = true;
        cancelShown = false;
        barRight = barLeft = false;
        containersHidden = true;
    }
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
    void place(const std::shared_ptr<roomui::RoomChild>& child, roomui::RoomContainer container,
               std::optional<kit::Rect> frame) override {
        if (container == roomui::RoomContainer::Screen) {
            inputPlaced = true;
            inputHidden = false;
            return;
        }
        placed.push_back({std::string(child->identifier()), container, frame});
    }
    void remove(const std::shared_ptr<roomui::RoomChild>& child) override {
        std::erase_if(placed, [&](const Placed& p) { return p.id == child->identifier(); });
    }
    void showAlert(const std::string& alertTitle, const std::string& message, const std::string& button,
                   std::uint32_t tag) override {
        alerts.push_back({alertTitle + "|" + message + "|" + button, tag});
    }
    void setIdleTimerDisabled(bool disabled) override { awake = disabled; }
    bool isLoadingShown() const override { return loading; }
    void showPendingView(kit::Rect frame, std::weak_ptr<hall::RoomPendingDelegate> delegate) override {
        pendingFrame = frame;
        pendingDelegate = std::move(delegate);
    }
    void hidePendingView() override { pendingFrame.reset(); }
    bool hasInputView() const override { return inputPlaced; }
    bool isInputViewVisible() const override { return inputPlaced && !inputHidden; }
    void setInputViewHidden(bool hidden) override { inputHidden = hidden; }
    void popToSelf() override { ++popsToSelf; }
    void popToRoot(bool) override { ++popsToRoot; }
    void setUpFailed(const std::string& reason) override { failures.push_back(reason); }

    struct Placed {
        std::string id;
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
