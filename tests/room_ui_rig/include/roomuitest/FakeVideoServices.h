/*
 * Doubles for the ports of the video screens, and a rig that runs the real panel and bar
 * controllers over them. Commands go to the shared log, while delegates, the chat colour and the
 * status bar are kept as state to inspect. The video manager counts as present between
 * makeVideoManager and dropVideoManager, and that span decides what videoManager returns. The rig
 * takes both controllers through loading, linking and appearing, so a test starts with them on
 * screen.
 */
#pragma once
// Recording fakes of what the video room's screens call beyond the room screen's services: the
// room's video and gift commands, the anchor service, the video manager and the status bar. They
// write to the shared call log and keep the delegates they were handed.

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FakeScreens.h"
#include "platform/ManualLoop.h"
#include "platform/NotificationCenter.h"
#include "roomui/video/VideoActionController.h"
#include "roomui/video/VideoModeController.h"
#include "roomui/video/VideoServices.h"
#include "roomuitest/FakeRoomServices.h"

namespace roomuitest {

inline std::string uinText(std::uint32_t uin) {
    return std::to_string(uin);
}

// The query methods log the question and return nothing; a test answers through the delegate kept
// in the matching slot.
class FakeVideoRoom final : public roomui::VideoRoomPort {
public:
    explicit FakeVideoRoom(CallLog& log) : m_log(log) {}
    void queryVideoStateNew() override { m_log.push_back("room.queryVideoStateNew"); }
    void queryGamePresentList() override { m_log.push_back("room.queryGamePresentList"); }
    void queryFreeGift() override { m_log.push_back("room.queryFreeGift"); }
    void presentFreeGift(std::uint32_t anchorUin, std::uint32_t count) override {
        // The 1000 and 2000 are fixed text, not taken from the call: three free gifts to anchor 5
        // log "room.presentFreeGift 5 1000 2000 3" whatever room the test is in.
        m_log.push_back("room.presentFreeGift " + uinText(anchorUin) + " 1000 2000 " + std::to_string(count));
    }
    void presentChargeGift(std::uint32_t anchorUin, std::uint32_t giftId, std::uint32_t count) override {
        m_log.push_back("room.presentChargeGift " + uinText(anchorUin) + " 1000 2000 " +
                        std::to_string(giftId) + " " + std::to_string(count));
    }
    std::vector<room::GiftInfo> giftArray() const override { return gifts; }
    void setVideoDelegate(std::weak_ptr<room::VideoDelegate> delegate) override { videoDelegate = delegate; }
    void setPresentDelegate(std::weak_ptr<room::PresentGiftDelegate> delegate) override {
        presentDelegate = delegate;
    }
    // Free gifts have a slot apart from presentDelegate although the type is the same, so a test
    // can fire either path alone.
    void setFreeGiftDelegate(std::weak_ptr<room::PresentGiftDelegate> delegate) override {
        freeGiftDelegate = delegate;
    }
    void setSessionDelegate(std::weak_ptr<room::RoomSessionDelegate> delegate) override {
        sessionDelegate = delegate;
    }
    // Not logged: a test sees the last colour set, but not how often or when it was set.
    void setChatColor(std::uint32_t color) override { chatColor = color; }

    std::vector<room::GiftInfo> gifts;
    // The colour of the lines said from now on; none until a screen sets it.
    std::optional<std::uint32_t> chatColor;
    std::weak_ptr<room::VideoDelegate> videoDelegate;
    std::weak_ptr<room::PresentGiftDelegate> presentDelegate;
    std::weak_ptr<room::PresentGiftDelegate> freeGiftDelegate;
    std::weak_ptr<room::RoomSessionDelegate> sessionDelegate;

private:
    CallLog& m_log;
};

class FakeAnchors final : public roomui::AnchorPort {
public:
    explicit FakeAnchors(CallLog& log) : m_log(log) {}
    void subcribeAnchor(std::uint32_t uin) override {
        m_log.push_back("anchors.subcribeAnchor " + uinText(uin));
    }
    void unSubcribeAnchor(std::uint32_t uin) override {
        m_log.push_back("anchors.unSubcribeAnchor " + uinText(uin));
    }
    void queryAnchorSubscriber(std::uint32_t uin, std::uint32_t subRoomId) override {
        m_log.push_back("anchors.queryAnchorSubscriber " + uinText(uin) + " " + std::to_string(subRoomId));
    }
    void queryAnchorProfile(std::uint32_t uin, const std::vector<std::uint32_t>& ids) override {
        // The ids are joined with commas and later put in brackets, so 1 and 2 read "[1,2]" and an
        // empty list still shows as "[]".
        std::string text;
        for (auto id : ids) {
            text += (text.empty() ? "" : ",") + std::to_string(id);
        }
        m_log.push_back("anchors.queryAnchorProfile " + uinText(uin) + " [" + text + "]");
    }
    void addSubcribeAnchor(const core::UserInfo& anchor) override {
        // A missing nickname is written as "-", which keeps the number of fields in the line the
        // same. The status is logged here but not on removal.
        m_log.push_back("anchors.addSubcribeAnchor " + uinText(anchor.uin) + " " +
                        anchor.nickname.value_or("-") + " " + std::to_string(anchor.status));
    }
    void removeSubcribeAnchor(const core::UserInfo& anchor) override {
        m_log.push_back("anchors.removeSubcribeAnchor " + uinText(anchor.uin) + " " +
                        anchor.nickname.value_or("-"));
    }
    void addDelegate(std::weak_ptr<core::AnchorDelegate> delegate) override { delegates.push_back(delegate); }
    void removeDelegate(const core::AnchorDelegate* delegate) override {
        // Matches by address after locking, and clears out delegates that have died as well.
        std::erase_if(delegates, [delegate](const auto& weak) {
            auto strong = weak.lock();
            return !strong || strong.get() == delegate;
        });
    }

    std::vector<std::weak_ptr<core::AnchorDelegate>> delegates;

private:
    CallLog& m_log;
};

// Keeps no playing state and accepts the calls in any order; whether start, play and stop came in
// the right order is for the test to read from the log.
class FakePipeline final : public roomui::VideoPipelinePort {
public:
    explicit FakePipeline(CallLog& log) : m_log(log) {}
    void start(std::uint32_t uin) override { m_log.push_back("video.start " + uinText(uin)); }
    void play() override { m_log.push_back("video.play"); }
    void stop() override { m_log.push_back("video.stop"); }

private:
    CallLog& m_log;
};

// Holds the last value of each setting and writes no log line, so repeated calls with the same
// value leave no trace.
class FakeStatusBar final : public roomui::StatusBarPort {
public:
    void setHidden(bool value) override { hidden = value; }
    void setOrientation(std::int64_t value) override { orientation = value; }
    void setStyle(std::int32_t value) override { style = value; }
    bool hidden = false;
    std::int64_t orientation = 1;
    std::int32_t style = 0;
};

class FakeVideoServices final : public roomui::VideoServices {
public:
    FakeVideoServices(CallLog& log, platform::Loop& loop)
        : roomFake(log),
          anchorsFake(log),
          pipeline(log),
          notificationCenter(loop),
          followsHub(loop),
          m_log(log) {}
    roomui::VideoRoomPort* videoRoom() override { return &roomFake; }
    roomui::AnchorPort* anchors() override { return &anchorsFake; }
    // Null until a manager has been made and again after it is dropped, so code that finds no
    // manager can be tested as well.
    roomui::VideoPipelinePort* videoManager() override { return hasManager ? &pipeline : nullptr; }
    // Hands out the same pipeline member each time, so making a manager twice shows as two log
    // lines rather than two objects. The view is kept as a raw pointer: it must stay alive for as
    // long as a test uses player.
    roomui::VideoPipelinePort& makeVideoManager(video::VideoViewDelegate& view) override {
        m_log.push_back("video.make");
        player = &view;
        hasManager = true;
        return pipeline;
    }
    // The pipeline object itself survives, so a reference obtained earlier stays valid and calls
    // made through it after the drop still reach the log.
    void dropVideoManager() override {
        m_log.push_back("video.drop");
        player = nullptr;
        hasManager = false;
    }
    platform::NotificationCenter& notifications() override { return notificationCenter; }
    std::optional<roomui::VideoSize> decoderVideoSize(const std::any& payload) const override {
        // The pointer form of any_cast gives null for an empty payload or one of another type
        // instead of throwing, and that becomes an empty result.
        const auto* size = std::any_cast<roomui::VideoSize>(&payload);
        return size != nullptr ? std::optional<roomui::VideoSize>(*size) : std::nullopt;
    }
    hall::AnchorFollows& follows() override { return followsHub; }
    roomui::StatusBarPort& statusBar() override { return bar; }

    FakeVideoRoom roomFake;
    FakeAnchors anchorsFake;
    FakePipeline pipeline;
    platform::NotificationCenter notificationCenter;
    hall::AnchorFollows followsHub;
    FakeStatusBar bar;
    // Null while there is no manager; otherwise the view a test calls to act as the decoder's
    // side.
    video::VideoViewDelegate* player = nullptr;
    bool hasManager = false;

private:
    CallLog& m_log;
};

// The video panel and its bar over the fakes, loaded and on screen in a room of the mode, with
// a lock-button memory of their own.
struct VideoRoomFakes {
    // The mode is set before the views load, so loading already sees it, though the controllers
    // themselves were constructed earlier, with the members. The bar is loaded and given to the
    // panel before either appears, so the panel has it when it comes on screen.
    explicit VideoRoomFakes(std::int32_t mode) {
        services.roomFake.roomMode = mode;
        panel->viewDidLoad();
        bar->viewDidLoad();
        panel->setActionController(bar);
        panel->viewWillAppear(false);
        bar->viewWillAppear(false);
    }

    // The order of these members matters. The video services take the log of services and the
    // loop, and both controllers take the members above them, so each must be declared after what
    // it uses. Destruction runs in reverse, releasing the rig's hold on the controllers first; a
    // test that keeps its own pointer to one must let go of it before the rig ends.
    platform::ManualLoop loop;
    FakeServices services;
    FakeVideoServices video{services.log, loop};
    uitest::FakeDialogs dialogs;
    roomui::LockOrientationMemory lockMemory;
    std::shared_ptr<roomui::VideoModeController> panel =
        std::make_shared<roomui::VideoModeController>(roomui::VideoModeController::Environment{
            loop, services, video, dialogs, roomui::plainTextSize, {320, 480}, {0, 64}, lockMemory});
    std::shared_ptr<roomui::VideoActionController> bar = roomui::VideoActionController::create(
        roomui::VideoActionController::Environment{loop, services, video, dialogs});
};

}  // namespace roomuitest
