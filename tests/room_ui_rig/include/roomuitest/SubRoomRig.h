#pragma once
// The details' and the tree's common rig on a manual loop: the recording fakes, a room screen to
// tell about a move, and the topology pages the directory would hand over.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FakeScreens.h"
#include "platform/ManualLoop.h"
#include "roomuitest/FakeRoomScreen.h"
#include "roomuitest/FakeRoomServices.h"
#include "roomuitest/FakeSubRoomServices.h"

namespace roomuitest {

struct TopoEntry {
    std::uint32_t id;
    std::uint32_t parent;
    const char* name;
    std::uint32_t flag;
    std::uint32_t order;
};

// A topology page of the main room as the directory hands it over.
inline core::TransferData topologyPage(std::uint32_t next, const std::vector<TopoEntry>& entries,
                                       std::uint32_t mainId = 1000) {
    core::TransferData page;
    page.setUIntValue(mainId, "roomid");
    page.setUIntValue(7, "timestamp");
    page.setUIntValue(next, "next");
    page.setUIntValue(next == 0 ? 0 : 3, "seq");
    std::vector<core::TransferData> rooms;
    for (const auto& e : entries) {
        core::TransferData room;
        room.setUIntValue(e.id, "roomid");
        room.setUIntValue(e.parent, "parent");
        room.setValue(std::string(e.name), "name");
        room.setUIntValue(e.flag, "flag");
        room.setIntValue(static_cast<std::int32_t>(e.order), "order");
        rooms.push_back(std::move(room));
    }
    page.setValue(std::move(rooms), "rooms");
    return page;
}

struct SubRoomRig {
    SubRoomRig() {
        roomScreen = roomui::RoomViewController::create(
            {loop, services, navigator, dialogs, roomDisplay, children.sets(), wallClock, nullptr});
    }
    [[nodiscard]] roomui::SubRoomScreenEnvironment environment() {
        return {loop, services, subRooms, navigator, dialogs, wallClock};
    }
    // The log lines that start with the prefix, in order.
    [[nodiscard]] std::vector<std::string> calls(std::string_view prefix) const {
        std::vector<std::string> picked;
        for (const auto& line : services.log) {
            if (line.starts_with(prefix)) {
                picked.push_back(line);
            }
        }
        return picked;
    }
    [[nodiscard]] int pops() const {
        return static_cast<int>(std::count_if(navigator.calls.begin(), navigator.calls.end(),
                                              [](const auto& call) { return call.what == "pop"; }));
    }

    platform::ManualLoop loop;
    platform::ManualWallClock wallClock{std::chrono::seconds(1'700'000'000)};
    FakeServices services;
    FakeSubRoomServices subRooms{services.log};
    uitest::FakeNavigator navigator;
    uitest::FakeDialogs dialogs;
    FakeRoomDisplay roomDisplay;
    FakeRoomSets children{loop, services};
    std::shared_ptr<roomui::RoomViewController> roomScreen;
};

}  // namespace roomuitest
