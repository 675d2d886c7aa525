/*
 * Lays out the number field, its button and the history table, and hands their events to the
 * controller. The controller reads the text and asks for a reload or loss of focus through the
 * QuickGotoDisplay methods, while the table draws its rows straight from the controller's records.
 * The constructor runs before a controller is there, so its handlers look the controller up when
 * they fire, and loading waits for attached.
 */
#include "hall/lists/QuickGotoView.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstdint>

#include "hall/lists/ListRoutes.h"
#include "hall/lists/ListViewParts.h"
#include "kit/widgets/Palette.h"
#include "kit/widgets/QtConvert.h"
#include "kit/widgets/UiKit.h"

namespace hall {

QuickGotoView::QuickGotoView() {
    setObjectName(QString::fromLatin1(QuickGotoRoute::kName.data(), QuickGotoRoute::kName.size()));
    setWindowTitle(QStringLiteral("输入房间号"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kit::Palette::colour(kit::Palette::Role::Background));
    setPalette(palette);
    m_panel = new QLabel(this);
    m_panel->setObjectName(QStringLiteral("input_panel"));
    m_panel->setPixmap(kit::QtImageStore::shared().stretched("search_bar_background", QSize(320, 44)));
    m_input = new kit::InsetsTextField(this);
    m_input->setObjectName(QStringLiteral("input_text"));
    m_input->setPlaceholderText(QStringLiteral("房间号"));
    m_button = new QPushButton(this);
    m_button->setObjectName(QStringLiteral("goto_button"));
    kit::UIUtil::button(*m_button, QStringLiteral("进入"), "qg_join_room_normal", "qg_join_room_normal");
    m_table = new kit::TableView(this);
    m_table->setObjectName(QStringLiteral("historyTableView"));
    m_table->setDataSource(this);
    QObject::connect(m_button, &QPushButton::clicked, this, [this] { controller().onClick(); });
    // Return is passed on as a typed line break, which the controller answers by dropping the
    // focus and joining; its refusal means nothing here, as no text is being put in.
    QObject::connect(m_input, &QLineEdit::returnPressed, this, [this] {
        (void)controller().shouldChangeCharacters(static_cast<std::size_t>(m_input->text().size()), 0, "\n");
    });
    // The field's edits pass the controller's rule before they go in: a refused one never does.
    new kit::InsertCheck(*m_input, [this](std::size_t length, std::size_t range, const QString& inserted) {
        // toStdString gives UTF-8, the form in which the controller counts characters.
        return controller().shouldChangeCharacters(length, range, inserted.toStdString());
    });
}

void QuickGotoView::attached() {
    // Loads the records first, so that the reload in viewWillAppear has rows to show.
    controller().viewDidLoad();
}

void QuickGotoView::viewWillAppear() {
    m_table->reloadData();
    m_input->setFocus();
}

bool QuickGotoView::ControllerCanBeDrag(kit::DragBackController& /*drag*/) {
    return controller().controllerCanBeDrag();
}

std::string QuickGotoView::text() const {
    return m_input->text().toStdString();
}

void QuickGotoView::resignFocus() {
    m_input->clearFocus();
}

void QuickGotoView::reloadData() {
    m_table->reloadData();
}

int QuickGotoView::numberOfRows(kit::TableView& /*table*/, int /*section*/) {
    return static_cast<int>(controller().records().size());
}

kit::TableCell* QuickGotoView::cellForRow(kit::TableView& table, kit::IndexPath path) {
    const auto& record = controller().records()[static_cast<std::size_t>(path.row)];
    auto* cell = listparts::reuseOr<InputRecordCell>(table, "InputRecordCell",
                                                     [] { return new InputRecordCell(nullptr); });
    // Cut to 32 bits just as the controller does when the row is tapped, so the number shown is
    // the number joined.
    cell->setNumber(QString::number(static_cast<std::uint32_t>(record.ID)));
    // Set even without a name: a reused cell would otherwise keep the name of its earlier row.
    cell->setName(kit::qs(record.name.value_or("")));
    return cell;
}

void QuickGotoView::didSelectRow(kit::TableView& /*table*/, kit::IndexPath path) {
    controller().didSelectRow(static_cast<std::size_t>(path.row));
}

// At a width of 320 the field spans 7 to 267 and the button 272 to 312. The table starts at 44,
// right under the panel, and takes the remaining height.
void QuickGotoView::resizeEvent(QResizeEvent* /*event*/) {
    m_panel->setGeometry(0, 0, width(), 44);
    m_input->setGeometry(7, 7, width() - 60, 30);
    m_button->setGeometry(width() - 48, 7, 40, 30);
    m_table->setGeometry(0, 44, width(), height() - 44);
}

void QuickGotoView::viewWillDisappear() {
    m_input->clearFocus();
}

}  // namespace hall
