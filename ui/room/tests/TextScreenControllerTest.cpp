/*
 * Drives TextScreenController with a fake chat port and a hand-moved clock, checking which chat
 * lines it keeps, when it reloads the table and how rows and the frame come out. Lines enter
 * through the port as a sub-room broadcast or a direct chat event, and results are read from the
 * controller and from a view that records its frame and reloads. The rig makes the view appear
 * before a test sends its first line. Delays elapse when a test advances the loop, so they can be
 * checked to the millisecond.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ManualLoop.h"
#include "roomui/chat/InsertText.h"
#include "roomui/chat/TextScreenController.h"
#include "roomuitest/FakeChatPort.h"
#include "roomuitest/FixedTextMeasurer.h"

namespace roomui {
namespace {

using namespace std::chrono_literals;

class RecordingTextView final : public TextScreenDisplay {
public:
    [[nodiscard]] kit::Rect containerFrame() const override { return frame; }
    void setContainerFrame(const kit::Rect& to) override { frame = to; }
    void transparentTableView() override {}
    void reloadTable() override { ++reloads; }
    void scrollToBottom() override {}

    // The bottom edge is 300 + 120 = 420. The tap test depends on it: the opened view is expected
    // to be 420 high from y 0.
    kit::Rect frame{0, 300, 320, 120};
    int reloads = 0;
};

// Without a uin the speaker stays unset, which is how the rows test makes a system line; the
// nickname is then ignored.
room::ChatMessage lineOf(std::string text, std::optional<std::uint32_t> uin = 5,
                         std::optional<std::string> nickname = "ann") {
    room::ChatMessage line;
    if (uin) {
        core::UserInfo speaker;
        speaker.uin = *uin;
        speaker.nickname = std::move(nickname);
        line.speaker = speaker;
    }
    room::TesselMessage content;
    content.addElement(room::TesselText{std::move(text), {}, {}, {}, {}});
    line.setContent(std::move(content));
    return line;
}

struct ChatListRig {
    ChatListRig() { controller.viewWillAppear(view); }
    void broadcast(const std::string& text) {
        chat.broadcast(chat.subRoom, {lineOf(text)});
        // Delivers the line without moving time on, so a pending quiet reload stays pending.
        loop.runUntilIdle();
    }

    platform::ManualLoop loop;
    roomuitest::FakeChatPort chat;
    roomuitest::FixedTextMeasurer measurer;
    ChatLineLayout layout{measurer};
    RecordingTextView view;
    // Takes the loop, the port and the layout, so it must be declared after them.
    TextScreenController controller{loop, chat, layout};
};

TEST(TextScreenController, KeepsTheNewestHundredLines) {
    ChatListRig rig;
    for (int i = 0; i <= 100; ++i) {
        rig.broadcast("line " + std::to_string(i));
    }
    ASSERT_EQ(rig.controller.rowCount(), TextScreenController::kKeptLines);
    EXPECT_EQ(rig.controller.messages().front().content.text, "line 1");
    EXPECT_EQ(rig.controller.messages().back().content.text, "line 100");
    // Row 100 is one past the last kept row; it answers with height 1 and no elements instead of
    // failing.
    EXPECT_DOUBLE_EQ(rig.controller.rowHeight(100), 1);
    EXPECT_EQ(rig.controller.cellContent(100).elements, nullptr);
}

TEST(TextScreenController, BatchesReloadsUntilQuietOrTheFifthLine) {
    ChatListRig rig;
    // Lines arrive at 0, 1500, 3000 and 4500 ms. At 6000 ms the last is 1500 ms old, and 499 ms
    // more brings it to 1999, just short of the 2000 ms quiet time.
    for (int i = 0; i < 4; ++i) {
        rig.broadcast("a");
        rig.loop.advance(1500ms);
    }
    EXPECT_EQ(rig.view.reloads, 0) << "each line restarts the quiet time";
    rig.loop.advance(499ms);
    EXPECT_EQ(rig.view.reloads, 0);
    EXPECT_EQ(rig.controller.waitingRefreshMessages(), 4u);
    rig.broadcast("fifth");
    EXPECT_EQ(rig.view.reloads, 1);
    EXPECT_EQ(rig.controller.waitingRefreshMessages(), 0u);
    rig.loop.advance(5000ms);
    EXPECT_EQ(rig.view.reloads, 1) << "the pending quiet reload was cancelled";

    rig.broadcast("b");
    rig.loop.advance(2000ms);
    EXPECT_EQ(rig.view.reloads, 2);
}

TEST(TextScreenController, ShowsOwnLinesAtOnceAndDropsOtherSubRooms) {
    ChatListRig rig;
    rig.broadcast("waiting");
    rig.chat.broadcast(rig.chat.subRoom + 1, {lineOf("elsewhere")});
    rig.loop.runUntilIdle();
    EXPECT_EQ(rig.controller.rowCount(), 1u);
    // An own line reloads without waiting, and the line still held back counts among the rows.
    rig.chat.chatEvent(lineOf("mine", rig.chat.ownUin));
    EXPECT_EQ(rig.view.reloads, 1);
    EXPECT_EQ(rig.controller.rowCount(), 2u);

    rig.controller.onClosedView();
    rig.broadcast("after closing");
    EXPECT_EQ(rig.controller.rowCount(), 2u);
}

TEST(TextScreenController, NamesColoursAndHeightsOfRows) {
    struct Row {
        const char* name;
        room::ChatMessage line;
        const char* shownName;
        std::uint32_t nameColour;
        int msgType;
        double height;
    };
    const Row rows[] = {
        {"own uin whatever the nickname", lineOf("hi", 777, "me myself"), "我", ChatColours::kNameSelf, 0,
         34},
        {"another user", lineOf("hi", 5, "ann"), "ann", ChatColours::kNameOther, 0, 34},
        {"empty nickname", lineOf("hi", 5, ""), " - ", ChatColours::kNameOther, 0, 34},
        {"no nickname", lineOf("hi", 5, std::nullopt), " - ", ChatColours::kNameOther, 0, 34},
        {"a system line is 10 lower than its layout", lineOf("refused", std::nullopt), " - ",
         ChatColours::kNameOther, 1, 24},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ChatListRig rig;
        rig.chat.chatEvent(row.line);
        const auto cell = rig.controller.cellContent(0);
        ASSERT_NE(cell.elements, nullptr);
        EXPECT_EQ(cell.name, row.shownName);
        EXPECT_EQ(cell.nameColour, row.nameColour);
        EXPECT_EQ(cell.textColour, ChatColours::kText);
        EXPECT_EQ(cell.msgType, row.msgType);
        EXPECT_DOUBLE_EQ(rig.controller.rowHeight(0), row.height);
    }
}

TEST(TextScreenController, ALineWithoutContentHasAnEmptyRowOfNoHeight) {
    ChatListRig rig;
    // Has neither speaker nor content. Its height is 0, unlike the 1 given for a row that does not
    // exist.
    room::ChatMessage line;
    rig.chat.chatEvent(line);
    EXPECT_DOUBLE_EQ(rig.controller.rowHeight(0), 0);
    EXPECT_EQ(rig.controller.cellContent(0).elements, nullptr);
}

TEST(TextScreenController, ASingleTapOpensToTheTopAndASecondRestoresAboveTheSameBottom) {
    ChatListRig rig;
    const kit::Rect normal = rig.view.frame;
    rig.controller.touchesEnded(1);
    EXPECT_EQ(rig.controller.mode(), 1);
    EXPECT_EQ(rig.view.frame, (kit::Rect{0, 0, 320, 420}));
    rig.controller.touchesEnded(2);  // the second touch of a double tap
    EXPECT_EQ(rig.controller.mode(), 1);
    rig.controller.touchesEnded(1);
    EXPECT_EQ(rig.controller.mode(), 0);
    EXPECT_EQ(rig.view.frame, normal);

    // Closing while opened must also put the normal frame back.
    rig.controller.open();
    rig.controller.onClosedView();
    EXPECT_EQ(rig.view.frame, normal);
}

}  // namespace
}  // namespace roomui
