/*
 * Lays out a list screen as an optional note line with a table under it, and passes loaded logos
 * on to the derived screen. The note's visibility decides where the table starts, so showing a
 * note and resizing both end in layoutTable.
 */
#include "hall/lists/ListView.h"

#include <QLabel>

#include <utility>

#include "kit/widgets/Palette.h"
#include "kit/widgets/QtConvert.h"
#include "kit/widgets/UiKit.h"

namespace hall {

// The interest captures this, but the view owns it and hands it out weakly, so it lapses with the
// view.
ListView::ListView(int top)
    : m_top(top),
      m_logoInterest(kit::ImageInterest::make(
          [this](const kit::PictureHandle& image, const std::any& tag) { logoLoaded(image, tag); })) {
    m_table = new kit::TableView(this);
    m_table->setObjectName(QStringLiteral("tableView"));
    m_table->setDataSource(this);
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("note"));
    m_note->setAlignment(Qt::AlignCenter);
    m_note->setFont(kit::UIUtil::defaultFontWithSize(14));
    m_note->setStyleSheet(QStringLiteral("color:") + kit::Palette::css(kit::Palette::Role::TextMuted));
    m_note->hide();
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kit::Palette::colour(kit::Palette::Role::Background));
    setPalette(palette);
}

void ListView::reloadData() {
    m_table->reloadData();
}

void ListView::setTitle(const std::string& title) {
    setWindowTitle(kit::qs(title));
}

void ListView::resizeEvent(QResizeEvent* /*event*/) {
    layoutTable();
}

void ListView::showNote(const QString& text) {
    m_note->setText(text);
    m_note->setVisible(!text.isEmpty());
    layoutTable();
}

void ListView::layoutTable() {
    // isVisibleTo also answers correctly before the screen is shown. With a top of 50, the table
    // starts at 90 under a note and at 50 without.
    const int noteHeight = m_note->isVisibleTo(this) ? 40 : 0;
    m_note->setGeometry(0, m_top, width(), 40);
    m_table->setGeometry(0, m_top + noteHeight, width(), height() - m_top - noteHeight);
}

}  // namespace hall
