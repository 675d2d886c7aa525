/*
 * Shows the chat list and paints its rows. The controller owns the lines: its reloadTable() call
 * resets the model, the list then asks the delegate for heights and drawing, and the delegate
 * reads both from the controller by row number. Touches on the list go back to the controller,
 * which may resize the container; the panel follows through the event filter.
 */
#include "roomui/chat/TextScreenView.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include "kit/widgets/QtConvert.h"
#include "kit/widgets/TapTargets.h"
#include "kit/widgets/UiKit.h"
#include "roomui/chat/ChatViewParts.h"

namespace roomui {

namespace {

using kit::qs;
using kit::toQRect;

// The values carry no alpha; fromRgb() ignores that byte and makes the colour opaque.
QColor colourOf(std::uint32_t rgb) {
    return QColor::fromRgb(static_cast<QRgb>(rgb));
}

}  // namespace

class TextScreenView::Model final : public QAbstractListModel {
public:
    explicit Model(TextScreenController& controller) : m_controller(controller) {}
    [[nodiscard]] int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(m_controller.rowCount());
    }
    // The model only supplies the number of rows; the delegate fetches the content itself, so
    // there is nothing to return.
    [[nodiscard]] QVariant data(const QModelIndex& /*index*/, int /*role*/) const override { return {}; }
    // A full reset, since a line dropped from the front shifts the number of the rows after it.
    void reload() {
        beginResetModel();
        endResetModel();
    }

private:
    TextScreenController& m_controller;
};

class TextScreenView::Delegate final : public QStyledItemDelegate {
public:
    explicit Delegate(TextScreenController& controller) : m_controller(controller) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const auto cell = m_controller.cellContent(static_cast<std::size_t>(index.row()));
        const ChatLineLook look{cell.elements, cell.msgType, qs(cell.name), colourOf(cell.nameColour),
                                colourOf(cell.textColour)};
        paintChatLine(*painter, option.rect, look);
    }
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const override {
        const double height = m_controller.rowHeight(static_cast<std::size_t>(index.row()));
        // Fractions are cut off, so 30.8 gives 30; a line without a layout has height 0.
        return {option.rect.width(), static_cast<int>(height)};
    }

private:
    TextScreenController& m_controller;
};

TextScreenView::TextScreenView(TextScreenController& controller, QWidget* container)
    : QWidget(container),
      m_controller(controller),
      m_model(std::make_unique<Model>(controller)),
      m_delegate(std::make_unique<Delegate>(controller)) {
    setObjectName(QStringLiteral("TextScreenController"));
    m_background = new QLabel(this);
    m_background->setObjectName(QStringLiteral("text_background_image"));
    m_table = new TouchableTableView(this);
    m_table->setModel(m_model.get());
    m_table->setItemDelegate(m_delegate.get());
    m_table->onTouchesEnded = [this](int tapCount) { m_controller.touchesEnded(tapCount); };
    // A tap on the list opens it to the full height or puts it back.
    kit::setControl(*m_table, QAccessible::Button, QStringLiteral("聊天记录"));
    if (container != nullptr) {
        setGeometry(container->rect());
        container->installEventFilter(this);
    }
}

bool TextScreenView::eventFilter(QObject* watched, QEvent* event) {
    // The panel fills its container whatever sizes it.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    return QWidget::eventFilter(watched, event);
}

// Member destructors run before QWidget deletes its children, so without the explicit delete the
// table would outlive both for a moment.
TextScreenView::~TextScreenView() {
    // The views go before the model and delegate they point at.
    delete m_table;
    m_table = nullptr;
}

kit::Rect TextScreenView::containerFrame() const {
    return parentWidget() != nullptr ? frameOf(parentWidget()->geometry()) : frameOf(geometry());
}

void TextScreenView::setContainerFrame(const kit::Rect& frame) {
    if (parentWidget() != nullptr) {
        parentWidget()->setGeometry(toQRect(frame));
        // Qt holds back the resize event of a hidden widget until it is shown, so the panel is
        // sized here and not only in eventFilter().
        setGeometry(parentWidget()->rect());
    }
}

void TextScreenView::transparentTableView() {
    m_table->setStyleSheet(QStringLiteral("background: transparent;"));
    m_table->viewport()->setAutoFillBackground(false);
    QPalette grey = palette();
    // Alpha 178 of 255 is about 70 percent. The panel fills itself with this grey, which shows
    // through the transparent list.
    grey.setColor(QPalette::Window, QColor(25, 25, 25, 178));
    setPalette(grey);
    setAutoFillBackground(true);
}

void TextScreenView::reloadTable() {
    m_model->reload();
}

void TextScreenView::scrollToBottom() {
    m_table->scrollToBottom();
}

// No layout manager places the two children. The list was created after the background and so lies
// above it.
void TextScreenView::resizeEvent(QResizeEvent* /*event*/) {
    m_background->setGeometry(rect());
    kit::UIUtil::showImage(*m_background, "room_textscreen_fg");
    m_table->setGeometry(rect());
}

}  // namespace roomui
