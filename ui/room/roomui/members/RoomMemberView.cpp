/*
 * Shows the controller's list as Qt widgets and holds the head pictures, keyed by uin. A reload
 * asks the controller for the row count, replaces the column and builds each row anew. While it
 * runs, cell may call back into loadHead, which answers from m_heads or starts a download. A
 * picture that arrives later comes through m_headInterest, is stored, and causes another reload by
 * way of onImageLoaded.
 */
#include "roomui/members/RoomMemberView.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>

#include <any>
#include <utility>

#include "kit/widgets/Palette.h"
#include "kit/widgets/QtConvert.h"
#include "kit/widgets/UiKit.h"
#include "roomui/subrooms/SubRoomViewParts.h"

namespace roomui {

namespace {

using kit::qs;

using kit::Palette::Role;
using subroomparts::backdrop;
using subroomparts::fillWith;
using subroomparts::picture;
using subroomparts::replaceColumn;
using subroomparts::scrollColumn;

}  // namespace

RoomMemberView::RoomMemberView(HeadImagePort& heads) : m_headImages(heads) {
    fillWith(*this, Role::Background);
    // The interest dies with the screen, so a download finishing later reaches nobody.
    m_headInterest = kit::ImageInterest::make([this](const kit::PictureHandle& image, const std::any& tag) {
        // The tag is the uin that loadHead passed along with the request. The pointer form of
        // any_cast gives null for another type instead of throwing.
        const auto* uin = std::any_cast<std::uint32_t>(&tag);
        auto picture = qtPicture(image);
        if (uin == nullptr || !picture) {
            return;
        }
        // Stored before the controller is told, because onImageLoaded reloads at once and addRow
        // looks the picture up here.
        m_heads[*uin].picture = std::move(picture);
        controller().onImageLoaded(*uin);
    });
    m_column = scrollColumn(*this, m_area);
    setWindowTitle(QStringLiteral("在线用户列表"));
}

void RoomMemberView::attached() {
    controller().viewDidLoad();
}

RoomMemberView::~RoomMemberView() {
    if (hasController()) {
        // The controller is shared and may outlive this view, so it must forget the display before
        // anything else can make it call setTitle or reloadData.
        controller().setDisplay(nullptr);
        controller().close();
    }
}

void RoomMemberView::viewWillAppear() {
    controller().viewWillAppear();
    // viewDidLoad adds the own member without a reload; this draws that row before the first page
    // arrives.
    reloadData();
}

void RoomMemberView::OnPrePopFromNav(kit::DragBackController& /*navigation*/) {
    // The member slot has to be given up here, since the destructor only calls close. That second
    // close then finds the registrations already gone.
    controller().viewWillDisappear();
    controller().close();
}

void RoomMemberView::setTitle(const std::string& title) {
    setWindowTitle(qs(title));
}

bool RoomMemberView::loadHead(const MemberEntry& entry) {
    const std::uint32_t uin = entry.info.uin;
    if (const auto loaded = m_heads.find(uin); loaded != m_heads.end() && loaded->second.picture) {
        return true;
    }
    // Returns before an entry is made in m_heads, so an address that comes later is still asked
    // for.
    if (!entry.headUrl || entry.headUrl->empty()) {
        return false;
    }
    // Every reload asks again for a head still missing: one request per stamp is enough.
    HeadState& state = m_heads[uin];
    // A new state starts with stamp 0 and cell calls only with a stamp other than 0, so the first
    // request goes through. If stamp 5 was asked and the profile now says 7, a head still missing
    // is asked for again.
    if (state.askedStamp == entry.headTimestamp) {
        return false;
    }
    state.askedStamp = entry.headTimestamp;
    // The reference stays valid even if other heads are added meanwhile, because inserting into a
    // std::map does not move its elements. A null result means the picture is still to come.
    state.picture =
        qtPicture(m_headImages.loadImage(*entry.headUrl, entry.headTimestamp, true, m_headInterest, uin));
    return static_cast<bool>(state.picture);
}

void RoomMemberView::reloadData() {
    const std::size_t rows = controller().numberOfRows();
    // Ten rows make a column 560 pixels high.
    replaceColumn(*m_area, m_column, static_cast<int>(rows) * kRowHeight);
    for (std::size_t i = 0; i < rows; ++i) {
        // cell may fill m_heads through loadHead, and it returns before addRow searches there.
        // Nothing called from cell may reload, as that would replace the column this loop is
        // filling.
        addRow(i, controller().entries()[i], controller().cell(i));
    }
}

void RoomMemberView::resizeEvent(QResizeEvent* /*event*/) {
    m_area->setGeometry(rect());
}

void RoomMemberView::addRow(std::size_t index, const MemberEntry& entry, const OnlineCellLook& look) {
    auto* row = new QWidget(m_column);
    row->setObjectName(QStringLiteral("memberRow_%1").arg(entry.info.uin));
    row->setGeometry(0, static_cast<int>(index) * kRowHeight, 320, kRowHeight);
    backdrop(*row, look.background);
    auto* head = new QLabel(row);
    head->setObjectName(QStringLiteral("userhead"));
    head->setGeometry(10, 8, 40, 40);
    const auto loaded = m_heads.find(entry.info.uin);
    // Both sides must agree: the controller wants no placeholder and the picture is held here.
    // Otherwise a placeholder is drawn, with the boy as fallback if the controller named none.
    if (!look.defaultHead && loaded != m_heads.end() && loaded->second.picture) {
        showHead(*head, loaded->second.picture->image());
    } else {
        kit::UIUtil::showPlaceholder(*head, look.defaultHead.value_or("default_head_boy"),
                                     std::to_string(entry.info.uin), qs(look.nick), true);
    }
    auto* nick = kit::UIUtil::label("usernick", QString(), 15, Role::Text, row);
    // The label is created without text because the cut depends on its own font and width. The
    // full nickname stays available as the accessible name.
    nick->setGeometry(60, 0, 200, kRowHeight);
    // A nickname may be 32 characters wide: cut with an ellipsis where the row's room for it ends.
    nick->setText(nick->fontMetrics().elidedText(qs(look.nick), Qt::ElideRight, nick->width()));
    nick->setAccessibleName(qs(look.nick));
    auto* vest = picture("majia", look.vest.value_or(""), QRect(276, 16, 24, 24), row);
    vest->setVisible(look.vest.has_value());
    // Qt leaves a child hidden when it is added to a parent that is already visible, so the row is
    // shown explicitly.
    row->show();
}

// Gives null both for a null handle and for a picture of another kind; callers treat the two alike
// as no picture.
std::shared_ptr<const kit::QtPicture> RoomMemberView::qtPicture(const kit::PictureHandle& image) {
    return std::dynamic_pointer_cast<const kit::QtPicture>(image);
}

void RoomMemberView::showHead(QLabel& label, const QImage& image) {
    const QSize size = label.size();
    QPixmap disc(size);
    // A new QPixmap has undefined content, so without this the corners outside the disc could show
    // garbage.
    disc.fill(Qt::transparent);
    QPainter painter(&disc);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addEllipse(QRectF(QPointF(0, 0), QSizeF(size)));
    painter.setClipPath(clip);
    painter.drawImage(QRect(QPoint(0, 0), size),
                      image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    // Painting has to end before the pixmap is handed to the label.
    painter.end();
    label.setPixmap(disc);
    label.setProperty("image", QString());
}

}  // namespace roomui
