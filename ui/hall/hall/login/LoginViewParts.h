#pragma once
// The pieces the start, guide, login, picture-code and about screens build themselves from.
// GUI thread only.

#include <QRect>

#include <string_view>

class QLabel;
class QLineEdit;
class QPushButton;
class QString;
class QWidget;

namespace hall::loginparts {

// A label showing the named image over the frame.
QLabel* imageLabel(const char* name, QRect frame, std::string_view image, QWidget* parent);
// The wide login button, its title in the colour over the button's image.
QPushButton* loginButton(const char* name, QRect frame, QWidget* parent);
// A frameless one-line field with a clear button.
QLineEdit* field(const char* name, QRect frame, const QString& placeholder, QWidget* parent);

}  // namespace hall::loginparts
