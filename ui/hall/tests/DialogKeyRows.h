#pragma once
// The keys a user types while a dialog stands over a screen whose field had them: the dialog alone
// takes them. Each screen's test opens its dialog afresh for every row and checks what follows.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>

#include <cstddef>
#include <functional>

#include "kit/widgets/Shell.h"

namespace uitest {

struct DialogKeyRow {
    const char* name;
    Qt::Key key;
    // Whether the key answers the dialog (its one button) and so closes it.
    bool closes;
};

inline constexpr DialogKeyRow kDialogKeyRows[] = {
    {"Return", Qt::Key_Return, true},
    {"Escape", Qt::Key_Escape, true},
    {"a letter", Qt::Key_C, false},
};

// A screen under its dialog, as a row finds it.
struct UnderDialog {
    kit::Shell& shell;
    // The screen's field that had the keys when the dialog came.
    QPointer<QWidget> field;
    // The requests the screen has sent so far.
    std::function<std::size_t()> sent;
    std::function<void()> settle;
};

inline QString fieldText(const QWidget& field) {
    if (const auto* line = qobject_cast<const QLineEdit*>(&field)) {
        return line->text();
    }
    if (const auto* edit = qobject_cast<const QPlainTextEdit*>(&field)) {
        return edit->toPlainText();
    }
    return {};
}

// The dialogs shown over the window's screens.
inline int dialogsShown(kit::Shell& shell) {
    int shown = 0;
    for (QWidget* layer : shell.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QString name = layer->objectName();
        shown += layer->isVisible() && (name == "alert" || name == "AskMobileController") ? 1 : 0;
    }
    return shown;
}

// The row's key typed as a user types it, into whatever has the keys: nothing is sent, no second
// dialog comes, the field beneath keeps its text, and the dialog closes by Return and Escape alone.
inline void typeAtTheDialog(const UnderDialog& under, const DialogKeyRow& row) {
    ASSERT_EQ(dialogsShown(under.shell), 1);
    ASSERT_TRUE(under.field);
    const QString before = fieldText(*under.field);
    const std::size_t sent = under.sent();
    QTest::keyClick(static_cast<QWidget*>(nullptr), row.key);
    under.settle();
    EXPECT_EQ(under.sent(), sent) << "a request went out";
    EXPECT_EQ(dialogsShown(under.shell), row.closes ? 0 : 1);
    if (under.field) {
        EXPECT_EQ(fieldText(*under.field), before) << "the field beneath changed";
    }
}

}  // namespace uitest
