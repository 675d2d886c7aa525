#pragma once
// The older markup renderer of a chat row. GUI thread only.

#include <QLabel>
#include <QSize>
#include <QString>
#include <QWidget>

#include <optional>
#include <string>

namespace roomui {

// The older markup renderer: a name label and a rich-text label.
class TextCell final : public QWidget {
public:
    explicit TextCell(QWidget* parent = nullptr);
    void setName(const QString& name);
    // The plain text label (empty until set): its line count becomes maxLines (0, no limit, below
    // 1) and its height what the text needs wrapped within the size.
    void setText(const QString& text, int maxLines, QSize constrainedTo);
    void setContent(const std::optional<std::string>& markup, int height);
    // The size the markup takes in a rich-text label of the bound's width: its width, and its
    // height plus 5 but no more than the bound's height.
    [[nodiscard]] static QSize optimalSizeWithText(const std::optional<std::string>& markup, QSize bound);
    [[nodiscard]] QLabel* nameLabel() const { return m_name; }
    [[nodiscard]] QLabel* textLabel() const { return m_text; }
    [[nodiscard]] QLabel* contentLabel() const { return m_content; }
    [[nodiscard]] int textMaxLines() const { return m_textMaxLines; }

private:
    QLabel* m_name = nullptr;
    QLabel* m_text = nullptr;
    QLabel* m_content = nullptr;
    int m_textMaxLines = 1;
};

}  // namespace roomui
