// The password dialog: what the field accepts, and what each way out reports to its two delegates.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "roomui/password/AskPasswordController.h"

namespace roomuitest {
namespace {

using roomui::AskPasswordController;

// Plays both delegates at once and keeps their reports in separate lists, so a test can see which
// was told and which was not.
struct Recorder final : kit::DialogInterfaceDelegate, roomui::AskPasswordDelegate {
    void onClick(kit::DialogController&, std::int32_t button) override { buttons.push_back(button); }
    void onAcceptPassword(const std::string& password) override { passwords.push_back(password); }
    std::vector<std::int32_t> buttons;
    std::vector<std::string> passwords;
};

struct Dialog {
    // The callbacks capture this, so a Dialog must stay where it was built and not be copied or
    // moved.
    Dialog() {
        controller.setDelegate(recorder);
        controller.setPasswordDelegate(recorder);
        controller.setDismisser([this](bool animated) { dismissals.push_back(animated); });
        controller.setResigner([this] { ++resigned; });
    }
    // The test keeps its own strong reference, so the recorder lives as long as the dialog
    // whatever hold the controller takes.
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    AskPasswordController controller;
    std::vector<bool> dismissals;
    int resigned = 0;
};

TEST(AskPasswordTest, FieldTakesAtMostSixteenUnits) {
    struct Row {
        const char* name;
        std::u16string before;
        std::size_t location;
        std::size_t length;
        std::u16string replacement;
        bool accepted;
        std::u16string after;
    };
    const std::u16string fifteen(15, u'a');
    const std::u16string sixteen(16, u'a');
    // The limit applies to the length after the edit: 16 - 2 + 2 = 16 is accepted, while 3 + 14 =
    // 17 is refused and leaves the old text. An emoji counts as two units, so 15 + 2 = 17 is
    // refused as well.
    const Row rows[] = {
        {"sixteenth unit typed", fifteen, 15, 0, u"b", true, fifteen + u"b"},
        {"seventeenth unit refused", sixteen, 16, 0, u"b", false, sixteen},
        {"paste past the limit refused whole", u"abc", 3, 0, std::u16string(14, u'x'), false, u"abc"},
        {"replacing a selection counts what it removes", sixteen, 0, 2, u"zz", true,
         u"zz" + sixteen.substr(2)},
        {"deleting at the limit", sixteen, 15, 1, u"", true, fifteen},
        {"a pair of surrogates is two units", fifteen, 15, 0, u"\U0001F600", false, fifteen},
        {"a range outside the text", u"ab", 1, 5, u"", false, u"ab"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Dialog dialog;
        // Fills the empty field through the method under test. It is an ASSERT because the row
        // means nothing if the starting text was not taken.
        ASSERT_TRUE(dialog.controller.shouldChangeCharacters(0, 0, row.before));
        EXPECT_EQ(dialog.controller.shouldChangeCharacters(row.location, row.length, row.replacement),
                  row.accepted);
        EXPECT_EQ(dialog.controller.text(), row.after);
    }
}

TEST(AskPasswordTest, EachWayOutReportsWhatItShould) {
    struct Row {
        const char* name;
        std::u16string typed;
        std::function<void(AskPasswordController&)> close;
        std::vector<std::string> passwords;
        std::vector<std::int32_t> buttons;
        int resigned;
    };
    // Confirming reports the password and button 0, even for an empty field, and cancelling
    // reports button 1 with no password. A tap outside tells neither delegate; it and the return
    // key give up the keyboard focus once.
    const Row rows[] = {
        {"confirm", u"pass", [](auto& c) { c.onConfirm(); }, {"pass"}, {0}, 0},
        {"confirm with an empty field", u"", [](auto& c) { c.onConfirm(); }, {""}, {0}, 0},
        {"return confirms",
         u"\u5bc6\u7801",
         [](auto& c) { EXPECT_TRUE(c.textFieldShouldReturn()); },
         {"\xe5\xaf\x86\xe7\xa0\x81"},
         {0},
         1},
        {"cancel", u"pass", [](auto& c) { c.onCancel(); }, {}, {1}, 0},
        {"one tap outside the box", u"pass", [](auto& c) { c.onTouchOutside(1); }, {}, {}, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Dialog dialog;
        ASSERT_TRUE(dialog.controller.shouldChangeCharacters(0, 0, row.typed));
        row.close(dialog.controller);
        EXPECT_EQ(dialog.recorder->passwords, row.passwords);
        EXPECT_EQ(dialog.recorder->buttons, row.buttons);
        EXPECT_EQ(dialog.resigned, row.resigned);
        // Each way out dismisses exactly once and with animation.
        EXPECT_EQ(dialog.dismissals, std::vector<bool>{true});
        // A closed dialog answers nothing more.
        dialog.controller.onConfirm();
        // The second round of calls must add no button and no dismissal, which guards against two
        // quick taps.
        dialog.controller.onCancel();
        EXPECT_EQ(dialog.recorder->buttons, row.buttons);
        EXPECT_EQ(dialog.dismissals.size(), 1u);
    }
}

TEST(AskPasswordTest, ADoubleTapOutsideKeepsTheDialog) {
    Dialog dialog;
    // The argument is the number of taps: one closes the dialog, two do not.
    dialog.controller.onTouchOutside(2);
    EXPECT_TRUE(dialog.dismissals.empty());
    EXPECT_FALSE(dialog.controller.dismissed());
}

TEST(AskPasswordTest, LoneSurrogatesBecomeReplacementCharacters) {
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // escape. The lone surrogate becomes U+FFFD, the three bytes ef bf bd.
    EXPECT_EQ(roomui::utf8FromUtf16(u"a\xd800"
                                    u"b"),
              "a\xef\xbf\xbd"
              "b");
    // A proper pair is joined into one code point and gives four bytes, not two replacement
    // characters.
    EXPECT_EQ(roomui::utf8FromUtf16(u"\U0001F600"), "\xf0\x9f\x98\x80");
}

}  // namespace
}  // namespace roomuitest
