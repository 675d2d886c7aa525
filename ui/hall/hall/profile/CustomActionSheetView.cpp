/*
 * Puts the number picker on screen. The constructor builds the bar and the list from the sheet's
 * layout, connects them to the sheet and adds the widget to the shell as a layer. Moving through
 * the list writes the row into the sheet; a button first settles the sheet through done or
 * docancel and then takes the layer off the shell. Selection and outcome live in the sheet alone.
 */
#include "hall/profile/CustomActionSheetView.h"

#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

#include <utility>

#include "kit/widgets/Palette.h"
#include "kit/widgets/QtConvert.h"
#include "kit/widgets/UiKit.h"

namespace hall {

CustomActionSheetView::CustomActionSheetView(std::unique_ptr<CustomActionSheet> sheet, kit::Shell& shell)
    : m_sheet(std::move(sheet)) {
    setObjectName(QStringLiteral("CustomActionSheet"));
    const ActionSheetLayout layout = m_sheet->layout();
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("sheetBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    // The #sheetBar selector limits the background to the bar; a bare rule would also reach the
    // title and the buttons inside it.
    bar->setStyleSheet(
        QStringLiteral("#sheetBar{background:%1}").arg(kit::Palette::css(kit::Palette::Role::Dark)));
    bar->setGeometry(kit::roundedQRect(layout.bar));
    auto* title = kit::UIUtil::label("sheetTitle", QString::fromStdString(m_sheet->title()), 15,
                                     kit::Palette::Role::OnColour, bar);
    title->setAlignment(Qt::AlignCenter);
    title->setGeometry(70, 0, 180, 40);
    const auto barButton = [bar](const char* name, const char* text, kit::Palette::Role fill, int x) {
        auto* button = new QPushButton(QString::fromUtf8(text), bar);
        button->setObjectName(QString::fromLatin1(name));
        button->setGeometry(x, 6, 56, 28);
        button->setFont(kit::UIUtil::defaultFontWithSize(14));
        button->setStyleSheet(
            QStringLiteral("QPushButton{background:%1;color:%2;border-radius:%3px;border:none}")
                .arg(kit::Palette::css(fill), kit::Palette::css(kit::Palette::Role::OnColour))
                .arg(kit::Palette::kCornerRadius / 2));
        return button;
    };
    auto* cancel = barButton("docancel", "取消", kit::Palette::Role::Grey, 8);
    // The left edge comes to 256, so the 56-wide button ends 8 short of the right edge, matching
    // the margin of the cancel button.
    auto* done = barButton("done", "确定", kit::Palette::Role::Primary, 320 - 8 - 56);
    auto* picker = new QListWidget(this);
    picker->setObjectName(QStringLiteral("picker"));
    picker->setGeometry(kit::roundedQRect(layout.picker));
    picker->setFont(kit::UIUtil::defaultFontWithSize(20));
    picker->setFrameShape(QFrame::NoFrame);
    picker->setStyleSheet(QStringLiteral("QListWidget{background:%1;color:%2}"
                                         "QListWidget::item{height:36px}"
                                         "QListWidget::item:selected{background:%3;color:%4}")
                              .arg(kit::Palette::css(kit::Palette::Role::Surface),
                                   kit::Palette::css(kit::Palette::Role::Text),
                                   kit::Palette::css(kit::Palette::Role::Primary),
                                   kit::Palette::css(kit::Palette::Role::OnColour)));
    // Constructing an item with the picker as parent appends it and hands over ownership, so the
    // list's row index equals the number shown.
    for (std::int32_t row = 0; row < CustomActionSheet::kRows; ++row) {
        auto* item = new QListWidgetItem(QString::fromStdString(CustomActionSheet::rowTitle(row)), picker);
        item->setTextAlignment(Qt::AlignCenter);
    }
    picker->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Set before the signal is connected, so the initial selection does not run the handler below.
    picker->setCurrentRow(m_sheet->selectedRow());
    QObject::connect(picker, &QListWidget::currentRowChanged, this, [this, picker](int row) {
        m_sheet->selectRow(row);
        // The chosen number sits in the middle, as on a wheel.
        picker->scrollToItem(picker->item(row), QAbstractItemView::PositionAtCenter);
    });
    // The pointer turns null if the shell is destroyed first, and close then has nothing to
    // remove.
    QPointer<kit::Shell> owner(&shell);
    const auto close = [this, owner] {
        if (!owner.isNull()) {
            owner->removeLayer(this);
        }
    };
    QObject::connect(done, &QPushButton::clicked, this, [this, close] {
        // The sheet is settled before the layer is removed, so nothing after close depends on this
        // widget or its sheet.
        m_sheet->done();
        close();
    });
    QObject::connect(cancel, &QPushButton::clicked, this, [this, close] {
        m_sheet->docancel();
        close();
    });
    shell.addLayer(this, "CustomActionSheet");
}

// Dims everything behind the sheet; the bar and the picker are child widgets and paint on top.
void CustomActionSheetView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), kit::Palette::dim());
}

}  // namespace hall
