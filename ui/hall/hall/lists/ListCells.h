#pragma once
// The list screens' cells: the room card of the recommended and category lists with its "more"
// row, the recent and favourite rooms' row, the category row and the quick-join history row. Each
// part keeps its object name, so tests find it; the screens fill a cell through its setters. GUI
// thread only.

#include <QImage>
#include <QString>

#include <optional>
#include <string>
#include <string_view>

#include "kit/ImageCodec.h"
#include "kit/widgets/Controls.h"

class QLabel;
class QPushButton;

namespace hall {

class RecommendRoomCell final : public kit::TableCell {
public:
    // The table keeps a spare card under the identifier it was made with.
    RecommendRoomCell(std::string reuseIdentifier, QWidget* parent);
    void setBackgroundImage(const QImage& image);
    [[nodiscard]] const QImage& backgroundImage() const { return m_background; }
    void setHighlighted(bool highlighted) override;
    void setName(const QString& name);
    // The brief under the logo; the card lays itself out for a brief or none.
    void setBrief(const QString& brief);
    void setNumber(const QString& number);
    void setOnlineCount(const QString& count);
    void setTypeImage(std::string_view image);
    // A downloaded logo, else the default head.
    void setLogo(const kit::PictureHandle& picture);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void paintEvent(QPaintEvent* event) override;
    void layoutParts();
    QImage m_background;
    std::optional<QImage> m_oldBackground;
    QLabel* m_logo = nullptr;
    QLabel* m_type = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_number = nullptr;
    QLabel* m_online = nullptr;
    QLabel* m_brief = nullptr;
};

class MoreCell final : public kit::TableCell {
public:
    explicit MoreCell(QWidget* parent);
    [[nodiscard]] QPushButton& button() const { return *m_button; }

private:
    QPushButton* m_button = nullptr;
};

class RoomCell final : public kit::TableCell {
public:
    explicit RoomCell(QWidget* parent);
    void setName(const QString& name);
    void setNumber(const QString& number);
    void setOnlineCount(const QString& count);
    // The pin mark of a favourite room.
    void setFavor(bool favor);
    // A downloaded head, else the default one.
    void setHead(const kit::PictureHandle& picture);

private:
    QLabel* m_head = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_number = nullptr;
    QLabel* m_online = nullptr;
    QLabel* m_favor = nullptr;
};

class CategoryCell final : public kit::TableCell {
public:
    explicit CategoryCell(QWidget* parent);
    void setName(const QString& name);
    void setIcon(std::string_view image);

private:
    QLabel* m_icon = nullptr;
    QLabel* m_name = nullptr;
};

class InputRecordCell final : public kit::TableCell {
public:
    explicit InputRecordCell(QWidget* parent);
    void setNumber(const QString& number);
    void setName(const QString& name);

private:
    QLabel* m_number = nullptr;
    QLabel* m_name = nullptr;
};

}  // namespace hall
