/*
 * Drives the chat input controller with a fake room port and a view that records what it is told.
 * The view calls back into the controller at once on focus changes and animations, so a whole
 * opening or closing finishes within one call and the tests can check frames and text straight
 * away. Text and cursor positions are UTF-8 bytes throughout. The last test covers insertText,
 * which pastes through a real pasteboard folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "room/SystemFaces.h"
#include "roomui/chat/ChatInputController.h"
#include "roomui/chat/InsertText.h"
#include "roomuitest/FakeChatPort.h"

namespace roomui {
namespace {

// Keeps what the controller set; focus changes raise the keyboard notifications the way the
// desktop's stand-in does (no keyboard height), and animations end at once.
class RecordingInputView final : public ChatInputDisplay {
public:
    [[nodiscard]] kit::Size viewSize() const override { return {320, 480}; }
    [[nodiscard]] double textFieldHeight() const override { return fieldHeight; }
    // Calls the controller back from inside its own call, as focus changes do on screen. Asking
    // for the state it already has returns early, so no notification is repeated.
    void setTextFocused(bool to) override {
        if (to == focused) {
            return;
        }
        focused = to;
        if (to) {
            // The keyboard is announced before editing begins, and a height of zero leaves the bar
            // at the bottom of the view.
            controller->keyboardWillShow(0);
            controller->textDidBeginEditing();
        } else {
            controller->keyboardWillHide();
        }
    }
    void showText(const std::string& text, std::size_t cursor) override {
        shownText = text;
        shownCursor = cursor;
    }
    // Keeps the normal image name and ignores the second one.
    void setModeButton(std::string_view normal, std::string_view) override { modeButton = normal; }
    void setFacePanelShown(bool shown) override { panelShown = shown; }
    [[nodiscard]] kit::Rect barFrame() const override { return bar; }
    void setBarFrame(const kit::Rect& frame) override { bar = frame; }
    [[nodiscard]] kit::Rect facePanelFrame() const override { return panel; }
    void setFacePanelFrame(const kit::Rect& frame) override { panel = frame; }
    // Jumps straight to the end frames and reports the stop last, so the controller finds the
    // final positions when it runs its end step.
    void animate(std::string_view name, const kit::Rect& toBar, const std::optional<kit::Rect>& toPanel,
                 double) override {
        bar = toBar;
        if (toPanel) {
            panel = *toPanel;
        }
        animations.emplace_back(name);
        controller->animationDidStop(name);
    }
    void setViewHidden(bool to) override { hidden = to; }
    void showFacePages(const std::vector<SysfaceExController*>& to) override { pages = to; }

    // Set after construction, because the controller needs the view first; it must be set before
    // anything changes focus or animates.
    ChatInputController* controller = nullptr;
    double fieldHeight = 34;
    bool focused = false;
    bool hidden = true;
    bool panelShown = false;
    std::string shownText;
    std::size_t shownCursor = 0;
    std::string modeButton;
    kit::Rect bar;
    // The panel's height of 216 is what the expected frames in face mode are worked out from.
    kit::Rect panel{0, 0, 320, 216};
    std::vector<std::string> animations;
    std::vector<SysfaceExController*> pages;
};

// The members are declared in the order they depend on each other: the controller takes references
// to chat and view.
struct ChatInputRig {
    explicit ChatInputRig(bool video = false) {
        // Comes before initViews, so that a callback raised during setup does not meet a null
        // pointer.
        view.controller = &controller;
        controller.setSysfaceForVideo(video);
        controller.initViews();
    }
    // Replaces the whole text and puts the cursor at its end, counted in bytes.
    void type(const std::string& text) { controller.textChanged(text, text.size()); }

    roomuitest::FakeChatPort chat;
    RecordingInputView view;
    ChatInputController controller{chat, view};
};

TEST(ChatInputController, DeleteTakesAWholeFaceOrOneCharacter) {
    struct Row {
        const char* name;
        std::string text;
        std::size_t cursor;
        bool video;
        std::string left;
    };
    const std::string smile = "[微笑]";
    // Cursors are byte offsets: a face such as \"[哀伤]\" takes 1 + 3 + 3 + 1 = 8 bytes. In a video
    // room it is a known face and goes whole; elsewhere it is plain text, so just the closing
    // bracket is removed.
    const Row rows[] = {
        {"a face alone", smile, smile.size(), false, ""},
        {"a face after text", "ab" + smile, 2 + smile.size(), false, "ab"},
        {"a face before the cursor, text after it", "x" + smile + "y", 1 + smile.size(), false, "xy"},
        {"a plain character", "ab", 2, false, "a"},
        {"a character outside the basic plane goes whole", "a\xf0\x9f\x98\x80", 5, false, "a"},
        {"a Chinese character goes whole", "a\xe4\xbd\xa0", 4, false, "a"},
        {"at the start nothing", "ab", 0, false, "ab"},
        {"a video-only face in a video room", "[哀伤]", 8, true, ""},
        {"a video-only face elsewhere is text", "[哀伤]", 8, false, "[哀伤"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ChatInputRig rig(row.video);
        rig.controller.textChanged(row.text, row.cursor);
        rig.controller.escape();
        EXPECT_EQ(rig.controller.text(), row.left);
    }
    ChatInputRig empty;
    // Deleting in an empty field must do nothing and not step before the start.
    empty.controller.escape();
    EXPECT_EQ(empty.controller.text(), "");
}

TEST(ChatInputController, APickedFaceLandsAtTheCursorAndGoesWhole) {
    ChatInputRig rig;
    // The cursor stands between a and b, so the face has to go in the middle. It ends at byte 1 +
    // 8 = 9, and one delete there removes the face and leaves b.
    rig.controller.textChanged("ab", 1);
    rig.controller.changeMode(ChatInputController::kFaceMode);
    ASSERT_FALSE(rig.view.pages.empty());
    rig.view.pages[0]->onClick(0);
    EXPECT_EQ(rig.controller.text(), "a[微笑]b");
    EXPECT_EQ(rig.view.shownText, "a[微笑]b");
    EXPECT_EQ(rig.controller.cursor(), std::string("a[微笑]").size());
    rig.controller.escape();
    EXPECT_EQ(rig.controller.text(), "ab");
}

TEST(ChatInputController, ReturnSendsTheTextOrOnlyCloses) {
    ChatInputRig rig;
    rig.type("你好[微笑]hi");
    EXPECT_FALSE(rig.view.hidden);
    // The answer false keeps the newline out of the field; the send happens as a side effect of
    // the question. An ordinary character is answered with true.
    EXPECT_FALSE(rig.controller.shouldChangeText("\n"));
    EXPECT_EQ(rig.chat.said, (std::vector<std::string>{"你好[微笑]hi"}));
    EXPECT_EQ(rig.controller.text(), "");
    EXPECT_EQ(rig.view.shownText, "");
    EXPECT_TRUE(rig.view.hidden);
    EXPECT_TRUE(rig.controller.shouldChangeText("a"));

    ChatInputRig empty;
    // Return on an empty field says nothing to the room but still gives up focus and hides the
    // view.
    EXPECT_FALSE(empty.controller.shouldChangeText("\n"));
    EXPECT_TRUE(empty.chat.said.empty());
    EXPECT_FALSE(empty.view.focused);
    EXPECT_TRUE(empty.view.hidden);
}

TEST(ChatInputController, SendAnswersWhetherTheRoomTookTheLine) {
    struct Row {
        const char* name;
        const char* typed;
        int roomAnswer;
        bool taken;
        std::vector<std::string> said;
    };
    const Row rows[] = {
        {"taken", "hi", 1, true, {"hi"}},
        {"refused", "hi", 0, false, {"hi"}},
        {"nothing typed", "", 1, false, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ChatInputRig rig;
        // Stands for the room's answer to a line. A refusal makes send return false although the
        // line did reach the room, and the field is emptied in either case.
        rig.chat.sayResult = row.roomAnswer;
        rig.type(row.typed);
        EXPECT_EQ(rig.controller.send(), row.taken);
        EXPECT_EQ(rig.chat.said, row.said);
        EXPECT_EQ(rig.controller.text(), "");
    }
}

TEST(ChatInputController, FacePagesHoldTheRoomsFaces) {
    struct Row {
        const char* name;
        bool video;
        std::uint64_t lastCount;
        std::vector<std::string> lastFaces;
    };
    // Both kinds of room have four full pages of 24 faces, so the fifth starts at 96. A video room
    // holds 96 + 13 = 109 faces and the others 96 + 9 = 105.
    const Row rows[] = {
        {"video room", true, 13, {"哀伤", "发火", "拜托", "金钱"}},
        {"other rooms", false, 9, {"街舞", "献吻", "左太极", "右太极"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ChatInputRig rig(row.video);
        rig.controller.changeMode(ChatInputController::kFaceMode);
        ASSERT_EQ(rig.view.pages.size(), 5u);
        const auto& last = *rig.view.pages.back();
        EXPECT_EQ(last.from(), 96u);
        ASSERT_EQ(last.count(), row.lastCount);
        std::vector<std::string> names;
        // Looks at the last four faces, where the two sets differ. The earlier ASSERT on the count
        // keeps the subtraction from wrapping below zero.
        for (std::size_t i = last.count() - 4; i < last.count(); ++i) {
            names.push_back(room::SystemFaces::faceNameWithIndex(last.faceIndexAt(i)).value_or("(none)"));
        }
        EXPECT_EQ(names, row.lastFaces);
        // The index just past the end is refused with -1 and no image name, though further faces
        // might be expected on a full page.
        EXPECT_EQ(last.faceIndexAt(last.count()), -1);
        EXPECT_FALSE(last.imageNameAt(last.count()).has_value());
    }
}

TEST(ChatInputController, VideoRoomModesPickTheExtendedFaces) {
    const struct {
        std::int32_t mode;
        bool video;
    } rows[] = {{0, false}, {1, true}, {2, false}, {3, false}, {4, true}, {8, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        // Built by hand without initViews, since the choice of faces depends on the room mode
        // alone.
        roomuitest::FakeChatPort chat;
        RecordingInputView view;
        ChatInputController controller(chat, view);
        view.controller = &controller;
        controller.setSysfaceForRoomMode(row.mode);
        EXPECT_EQ(controller.sysfaceForVideo(), row.video);
    }
}

TEST(ChatInputController, FacesSitOnTheirGridAndPagesFollowTheOffset) {
    // Eight faces in a row, 38 apart across and 49 apart down. Face 9 is column 1 of row 1, at 38
    // and 49; face 23 is column 7 of row 2, at 7 * 38 = 266 and 2 * 49 = 98.
    EXPECT_EQ(SysfaceExController::faceFrame(0), (kit::Rect{0, 0, 26, 26}));
    EXPECT_EQ(SysfaceExController::faceFrame(9), (kit::Rect{38, 49, 26, 26}));
    EXPECT_EQ(SysfaceExController::faceFrame(23), (kit::Rect{266, 98, 26, 26}));
    // A page counts as turned soon after the scroll begins: at width 320 an offset of 5 is still
    // page 0, but 10 is already page 1.
    const struct {
        double offset;
        int page;
    } rows[] = {{0, 0}, {5, 0}, {10, 1}, {320, 1}, {1280, 4}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.offset);
        EXPECT_EQ(ChatInputController::pageForOffset(row.offset, 320), row.page);
    }
}

TEST(ChatInputController, ATapOnTheClearAreaClosesInEitherMode) {
    for (const int mode : {ChatInputController::kKeyboardMode, ChatInputController::kFaceMode}) {
        SCOPED_TRACE(mode);
        ChatInputRig rig;
        rig.controller.changeMode(mode);
        EXPECT_FALSE(rig.view.hidden);
        // A double tap, or a tap that is not on the clear area, leaves the input open. Just the
        // single tap on the clear area closes it.
        rig.controller.touchesEnded(2, true);
        EXPECT_FALSE(rig.view.hidden);
        rig.controller.touchesEnded(1, false);
        EXPECT_FALSE(rig.view.hidden);
        rig.controller.touchesEnded(1, true);
        EXPECT_TRUE(rig.view.hidden);
        // The bar ends at the view's full height of 480, just below the visible part.
        EXPECT_EQ(rig.view.bar.y, 480);
    }
}

TEST(ChatInputController, ModesSwitchTheButtonAndThePanel) {
    ChatInputRig rig;
    // The bar sits at 480 - 44 = 436.
    EXPECT_EQ(rig.view.bar, (kit::Rect{0, 436, 320, 44})) << "on the bottom; the keyboard moves nothing";
    rig.controller.toggleMode();
    EXPECT_EQ(rig.controller.mode(), ChatInputController::kFaceMode);
    EXPECT_EQ(rig.view.modeButton, "chat_mode_keyboard_normal");
    EXPECT_TRUE(rig.view.panelShown);
    EXPECT_FALSE(rig.view.focused);
    // The panel takes the bottom, 480 - 216 = 264, and the bar stands on top of it at 264 - 44 =
    // 220.
    EXPECT_EQ(rig.view.panel, (kit::Rect{0, 264, 320, 216}));
    EXPECT_EQ(rig.view.bar, (kit::Rect{0, 220, 320, 44}));
    rig.controller.toggleMode();
    EXPECT_EQ(rig.view.modeButton, "chat_mode_face_normal");
    EXPECT_FALSE(rig.view.panelShown);
    EXPECT_TRUE(rig.view.focused);
}

TEST(ChatInputController, TheBarGrowsUpwardsWithTheTextField) {
    ChatInputRig rig;
    // The field grows from 34 to 70, so the bar grows by 36 from 44 to 80. Its bottom edge stays
    // at 480, which moves its top to 400.
    rig.controller.willChangeTextHeight(70);
    EXPECT_EQ(rig.view.bar, (kit::Rect{0, 400, 320, 80}));
}

TEST(InsertText, PastesTheTextAndPutsThePasteboardBack) {
    const auto folder = std::filesystem::path(::testing::TempDir()) / "r63-insert-text";
    // Removes what an aborted run may have left, so the pasteboard starts empty.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    platform::Pasteboards pasteboards(folder);
    const auto bytesOf = [](std::string_view text) {
        return std::vector<std::uint8_t>(text.begin(), text.end());
    };
    ASSERT_TRUE(pasteboards.setData(kGeneralPasteboard, kPlainTextType, bytesOf("kept")).ok());
    // Filled inside the paste callback, the one moment when the inserted text is on the
    // pasteboard. Staying empty would show that the callback never ran.
    std::optional<std::vector<std::uint8_t>> pasted;
    EXPECT_TRUE(insertText(pasteboards, "[微笑]",
                           [&] { pasted = pasteboards.data(kGeneralPasteboard, kPlainTextType); }));
    EXPECT_EQ(pasted, bytesOf("[微笑]"));
    // The user's earlier content must be back once insertText returns.
    EXPECT_EQ(pasteboards.data(kGeneralPasteboard, kPlainTextType), bytesOf("kept"));
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace roomui
