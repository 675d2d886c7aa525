#include "roomui/room/RoomChildren.h"

#include <QWidget>

namespace roomui {

namespace {

class ChildPlaceholder final : public QWidget {
public:
    ChildPlaceholder(std::string_view identifier, QWidget* parent) : QWidget(parent) {
        setObjectName(QString::fromLatin1(identifier.data(), static_cast<int>(identifier.size())));
    }
};

}  // namespace

QWidget* RoomChildViews::make(const std::shared_ptr<RoomChild>& child, QWidget* parent) const {
    if (const Maker* maker = m_makers.find(child->identifier())) {
        if (QWidget* view = (*maker)(child, parent)) {
            return view;
        }
    }
    return new ChildPlaceholder(child->identifier(), parent);
}

}  // namespace roomui
