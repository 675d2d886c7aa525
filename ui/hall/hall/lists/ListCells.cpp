/*
 * Builds the rows of the hall's list screens from child labels at fixed coordinates, with setters
 * that fill a row and can be called again when it is reused. Constructors place the parts, and a
 * setter then changes its own part. The room card does more: it lays itself out again when its
 * brief or its size changes, because a card without a brief uses a larger logo. It also paints its
 * own background, which highlighting swaps for a tinted copy and later puts back.
 */
#include "hall/lists/ListCells.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include <algorithm>
#include <utility>

#include "core/RoomModels.h"
#include "kit/widgets/Palette.h"
#include "kit/widgets/QtImageCodec.h"
#include "kit/widgets/UiKit.h"

namespace hall {

namespace {

// The room card's margin and where its brief starts, under the logo.
constexpr int kCardMargin = 16;
// The 60-point logo starts at 12 and ends at 72, which leaves 8 points above the brief.
constexpr int kBriefTop = 80;
constexpr int kBriefWidth = static_cast<int>(core::RecommendRoomInfo::kBriefWidth);
// A pressed card: its picture keeps three quarters of its colours and takes a quarter of this blue.
constexpr std::uint32_t kHighlightColour = 0x0084FF;
constexpr float kHighlightKeep = 0.75F;

// The label belongs to its parent, which deletes it, so the cells keep plain pointers. A size of
// exactly 14 already gets the title colour.
QLabel* namedLabel(const char* name, QWidget* parent, QRect frame, double fontSize = 14) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(frame);
    label->setFont(kit::UIUtil::defaultFontWithSize(fontSize));
    // Titles in the text colour, the smaller detail lines in the secondary one.
    label->setStyleSheet(QStringLiteral("color:%1;background:transparent")
                             .arg(kit::Palette::css(fontSize < 14 ? kit::Palette::Role::TextMuted
                                                                  : kit::Palette::Role::Text)));
    return label;
}

QLabel* namedImage(const char* name, QWidget* parent, QRect frame, std::string_view image) {
    auto* view = new QLabel(parent);
    view->setObjectName(QString::fromLatin1(name));
    view->setGeometry(frame);
    kit::UIUtil::showImage(*view, image);
    return view;
}

// A handle without a Qt picture puts the default head back, so a reused row loses the logo it had
// before. A loaded picture is stretched to the label's size at this call, without keeping its
// proportions; a later change of the label's size does not rescale it.
void showLogo(QLabel& label, const kit::PictureHandle& picture) {
    const auto* loaded = kit::asQtPicture(picture.get());
    if (loaded == nullptr) {
        kit::UIUtil::showImage(label, "roomlist_default_roomhead");
        return;
    }
    label.setPixmap(QPixmap::fromImage(kit::ImageUtil::roundCornerImage(
        loaded->image().scaled(label.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation), 3)));
    label.setProperty("image", QStringLiteral("loaded"));
}

}  // namespace

// The positions given here are those of a card with a brief; layoutParts moves the parts when
// there is none.
RecommendRoomCell::RecommendRoomCell(std::string reuseIdentifier, QWidget* parent)
    : TableCell(std::move(reuseIdentifier), parent) {
    setObjectName(QStringLiteral("RecommendRoomCell"));
    auto* background = new QLabel(this);
    background->setObjectName(QStringLiteral("background_image"));
    background->setGeometry(0, 0, 320, 70);
    background->lower();
    background->hide();  // drawn by the cell from m_background
    // The logo with the name, number and count beside it; the brief runs under them across the
    // card, at the size and width its line count is measured at, so that the rows of 115 and 140
    // points hold one line or several. A card without a brief gives its height to a larger logo.
    m_logo = namedImage("room_logo_image", this, {kCardMargin, 12, 60, 60}, "roomlist_default_roomhead");
    m_type = namedImage("room_type_image", this, {288, 14, 20, 20}, "rc_room_type_broadcast");
    m_name = namedLabel("room_name_label", this, {88, 14, 192, 22}, 16);
    m_number = namedLabel("room_id_label", this, {88, 44, 110, 18}, 12);
    m_online = namedLabel("room_online_count_label", this, {198, 44, 110, 18}, 12);
    m_online->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_brief = namedLabel("room_brief_label", this, {kCardMargin, kBriefTop, kBriefWidth, 24},
                         core::RecommendRoomInfo::kBriefFontSize);
    m_brief->setWordWrap(true);
    m_brief->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setBackgroundImage(kit::QtImageStore::shared().named("rc_room_single_bg").toImage());
}

void RecommendRoomCell::setName(const QString& name) {
    m_name->setText(name);
}

// The text has to be set before layoutParts runs, since an empty or filled brief label is what
// chooses the layout.
void RecommendRoomCell::setBrief(const QString& brief) {
    m_brief->setText(brief);
    layoutParts();
}

void RecommendRoomCell::setNumber(const QString& number) {
    m_number->setText(number);
}

void RecommendRoomCell::setOnlineCount(const QString& count) {
    m_online->setText(count);
}

void RecommendRoomCell::setTypeImage(std::string_view image) {
    kit::UIUtil::showImage(*m_type, image);
}

// Set the brief first: it decides whether the logo's label is 60 or 80 points, and the picture is
// scaled to the size the label has now.
void RecommendRoomCell::setLogo(const kit::PictureHandle& picture) {
    showLogo(*m_logo, picture);
}

void RecommendRoomCell::resizeEvent(QResizeEvent* /*event*/) {
    layoutParts();
}

// With a brief the logo is 60 at top 12, so the texts start at 16 + 60 + 12 = 88, the name at 14
// and the number at 12 + 2 + 30 = 44. Without one, a card 115 high gets a logo of 80 at top (115 -
// 80) / 2 = 17, texts from 108, the name at 27 and the number at 59.
void RecommendRoomCell::layoutParts() {
    const bool brief = !m_brief->text().isEmpty();
    m_brief->setVisible(brief);
    const int logo = brief ? 60 : 80;
    // The larger logo is centred in the height, but never placed higher than 12.
    const int top = brief ? 12 : std::max(12, (height() - logo) / 2);
    const int left = kCardMargin + logo + 12;
    const int line = brief ? 30 : 40;
    m_logo->setGeometry(kCardMargin, top, logo, logo);
    const int nameTop = top + (brief ? 2 : 10);
    // The name ends at 280 in both layouts, 8 points before the type image at 288.
    m_name->setGeometry(left, nameTop, 280 - left, 22);
    m_type->setGeometry(288, nameTop + 1, 20, 20);
    m_number->setGeometry(left, top + 2 + line, 110, 18);
    m_online->setGeometry(198, top + 2 + line, 110, 18);
    if (brief) {
        // The brief takes the height left above a bottom margin of 8: 27 points on a card of 115
        // and 52 on one of 140. A card lower than 88 gives 0 instead of a negative height.
        m_brief->setGeometry(kCardMargin, kBriefTop, kBriefWidth, std::max(0, height() - kBriefTop - 8));
    }
}

void RecommendRoomCell::setBackgroundImage(const QImage& image) {
    m_background = image;
    update();
}

// The saved background doubles as the pressed flag. A second press call finds it set and does not
// tint the tinted picture again, and a release without a press changes nothing.
void RecommendRoomCell::setHighlighted(bool highlighted) {
    if (highlighted && !m_oldBackground) {
        m_oldBackground = m_background;
        // A white pixel (255, 255, 255) becomes about (191, 224, 255): red keeps 0.75 of 255, and
        // green adds a quarter of 132 to that.
        m_background = kit::ImageUtil::highlightImage(m_background, kHighlightColour, kHighlightKeep);
    } else if (!highlighted && m_oldBackground) {
        m_background = *m_oldBackground;
        m_oldBackground.reset();
    }
    TableCell::setHighlighted(highlighted);
    update();
}

// The image is stretched over the whole cell, so one picture serves any card height; the child
// labels are drawn on top of it.
void RecommendRoomCell::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.drawImage(rect(), m_background);
}

// The cell connects nothing to its button and gives it no text; both are left to whoever takes it
// through button().
MoreCell::MoreCell(QWidget* parent) : TableCell("MoreCell", parent) {
    setObjectName(QStringLiteral("MoreCell"));
    m_button = new QPushButton(this);
    m_button->setObjectName(QStringLiteral("more_button"));
    m_button->setGeometry(0, 0, 320, 44);
    m_button->setFont(kit::UIUtil::defaultFontWithSize(14));
    kit::UIUtil::button(*m_button, QString(), "rc_more_bg_normal", "rc_more_bg_pressed");
}

RoomCell::RoomCell(QWidget* parent) : TableCell("RoomCell", parent) {
    setObjectName(QStringLiteral("RoomCell"));
    m_head = namedImage("roomHead", this, {10, 8, 45, 45}, "roomlist_default_roomhead");
    m_name = namedLabel("name", this, {65, 8, 200, 20}, 15);
    m_number = namedLabel("roomId", this, {65, 32, 120, 16}, 12);
    m_online = namedLabel("roomNum", this, {200, 32, 100, 16}, 12);
    m_favor = namedImage("favor", this, {290, 8, 20, 20}, "search_bookmark_bg");
}

void RoomCell::setName(const QString& name) {
    m_name->setText(name);
}

void RoomCell::setNumber(const QString& number) {
    m_number->setText(number);
}

void RoomCell::setOnlineCount(const QString& count) {
    m_online->setText(count);
}

// The mark is not hidden at construction, so a row that is not a favourite needs an explicit
// false.
void RoomCell::setFavor(bool favor) {
    m_favor->setVisible(favor);
}

void RoomCell::setHead(const kit::PictureHandle& picture) {
    showLogo(*m_head, picture);
}

CategoryCell::CategoryCell(QWidget* parent) : TableCell("CategoryCell", parent) {
    setObjectName(QStringLiteral("CategoryCell"));
    m_icon = namedImage("icon_image", this, {10, 2, 40, 40}, "category_icon_default");
    m_name = namedLabel("name_label", this, {60, 12, 240, 20}, 15);
}

void CategoryCell::setName(const QString& name) {
    m_name->setText(name);
}

// Takes the name of an image, unlike the room rows' logos, which arrive as loaded pictures.
void CategoryCell::setIcon(std::string_view image) {
    kit::UIUtil::showImage(*m_icon, image);
}

InputRecordCell::InputRecordCell(QWidget* parent) : TableCell("InputRecordCell", parent) {
    setObjectName(QStringLiteral("InputRecordCell"));
    m_number = namedLabel("id_label", this, {10, 12, 100, 20}, 15);
    m_name = namedLabel("name_label", this, {120, 12, 190, 20}, 15);
}

void InputRecordCell::setNumber(const QString& number) {
    m_number->setText(number);
}

void InputRecordCell::setName(const QString& name) {
    m_name->setText(name);
}

}  // namespace hall
