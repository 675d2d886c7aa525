#include "hall/lists/ListViewParts.h"

#include <QLabel>
#include <QPixmap>

#include <cstdint>

#include "kit/widgets/QtConvert.h"
#include "kit/widgets/QtImageCodec.h"
#include "kit/widgets/UiKit.h"

namespace hall::listparts {

void setText(QWidget& cell, const char* name, const QString& text) {
    if (auto* label = cell.findChild<QLabel*>(QString::fromLatin1(name))) {
        label->setText(text);
    }
}

void setImage(QWidget& cell, const char* name, std::string_view image) {
    if (auto* label = cell.findChild<QLabel*>(QString::fromLatin1(name))) {
        kit::UIUtil::showImage(*label, image);
    }
}

void setLogo(QWidget& cell, const char* name, const kit::PictureHandle& picture) {
    auto* label = cell.findChild<QLabel*>(QString::fromLatin1(name));
    if (label == nullptr) {
        return;
    }
    const auto* loaded = kit::asQtPicture(picture.get());
    if (loaded == nullptr) {
        kit::UIUtil::showImage(*label, "roomlist_default_roomhead");
        return;
    }
    label->setPixmap(QPixmap::fromImage(kit::ImageUtil::roundCornerImage(
        loaded->image().scaled(label->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation), 3)));
    label->setProperty("image", QStringLiteral("loaded"));
}

kit::TableCell* reuseOr(kit::TableView& table, const std::string& identifier,
                        const std::function<kit::TableCell*()>& make) {
    kit::TableCell* cell = table.dequeueReusableCell(identifier);
    return cell != nullptr ? cell : make();
}

void fillCard(kit::TableCell& cell, const RoomCard& card) {
    auto* room = dynamic_cast<kit::RecommendRoomCell*>(&cell);
    if (room != nullptr) {
        room->setBackgroundImage(
            kit::QtImageStore::shared()
                .named(card.info.lines() > 1 ? "rc_room_multiple_bg" : "rc_room_single_bg")
                .toImage());
    }
    setText(cell, "room_name_label", kit::qs(card.info.name.value_or("")));
    if (room != nullptr) {
        room->setBrief(kit::qs(card.info.brief().value_or("")));
    }
    setText(cell, "room_id_label", kit::qs(cardNumberText(card.info)));
    setText(cell, "room_online_count_label",
            QString::number(static_cast<std::uint32_t>(card.info.onlineCount)));
    setImage(cell, "room_type_image", card.info.type == 1 ? "rc_room_type_video" : "rc_room_type_broadcast");
}

kit::TableCell* cardCell(kit::TableView& table, const RoomCard& card) {
    const std::string identifier = card.info.lines() > 1 ? "RC_Multiple_RoomCell" : "RC_Single_RoomCell";
    kit::TableCell* cell = reuseOr(table, identifier, [] { return new kit::RecommendRoomCell(nullptr); });
    fillCard(*cell, card);
    return cell;
}

}  // namespace hall::listparts
