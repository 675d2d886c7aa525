#pragma once
// The sets of the room's modes and of its chat as the window makes them, with the window's views,
// over the recording fakes; the chat's set keeps the input it made last. GUI thread only.

#include <memory>

#include "kit/widgets/Shell.h"
#include "platform/Clock.h"
#include "platform/ManualLoop.h"
#include "platform/Random.h"
#include "roomui/chat/ChatInputChild.h"
#include "roomui/chat/ChatViews.h"
#include "roomui/free/FreeModeViews.h"
#include "roomui/micorder/MicOrderModeViews.h"
#include "roomui/room/RoomViewController.h"
#include "roomui/video/VideoModeViews.h"
#include "roomuitest/FakeChatPort.h"
#include "roomuitest/FakeRoomServices.h"
#include "roomuitest/FakeSpeakServices.h"
#include "roomuitest/FakeVideoServices.h"

namespace roomuitest {

// Everything given outlives the sets.
struct WindowSets {
    WindowSets(platform::Loop& loop, FakeServices& services, kit::Shell& shell,
               const platform::WallClock& wall)
        : free({{loop, services, speak, shell, wall}, {loop, services, speak, shell.dialogs(), host, random}},
               roomui::freeModeViews),
          micOrder({{loop, services, speak}, {loop, services, speak, shell.dialogs(), host, random}},
                   roomui::micOrderModeViews),
          video({loop, services, videoServices, shell.dialogs(), roomui::plainTextSize, {320, 568}, {0, 44}},
                roomui::videoModeViews),
          chat({loop, chatPort, services}, keepingInput()) {}
    [[nodiscard]] roomui::RoomChildSets sets() { return {free, micOrder, video, chat}; }

    CallLog log;
    platform::ManualLoop videoLoop;
    FakeSpeakServices speak{log};
    FakeVideoServices videoServices{log, videoLoop};
    FakeVoiceHost host{log};
    FakeChatPort chatPort;
    platform::SeededRandom random{1};
    std::shared_ptr<roomui::ChatInputChild> input;
    roomui::FreeModeSet free;
    roomui::MicOrderModeSet micOrder;
    roomui::VideoModeSet video;
    roomui::ChatSet chat;

private:
    // The window's chat views, keeping the input.
    roomui::ChatSet::Views keepingInput() {
        roomui::ChatSet::Views views = roomui::chatViews();
        views.input = [this, made = views.input](const std::shared_ptr<roomui::ChatInputChild>& child) {
            input = child;
            return made(child);
        };
        return views;
    }
};

}  // namespace roomuitest
