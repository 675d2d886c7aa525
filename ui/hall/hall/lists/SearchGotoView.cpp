/*
 * Shows the recommended rooms under a search bar that works as a button to the join-by-number
 * screen. The table asks this view for its rows, and the view answers from the controller's cards,
 * with one more section for the "more" button. Appearing, leaving, pulls and taps are passed to
 * the controller, which calls back to end the refresh note.
 */
#include "hall/lists/SearchGotoView.h"

#include <QLineEdit>
#include <QPushButton>

#include "hall/lists/ListRoutes.h"
#include "hall/lists/ListViewParts.h"
#include "kit/widgets/Controls.h"
#include "kit/widgets/UiKit.h"

namespace hall {

// The 44 matches the height given to the search bar in resizeEvent; change them together.
SearchGotoView::SearchGotoView() : Controlled(44) {
    setObjectName(QString::fromLatin1(SearchGotoRoute::kName.data(), SearchGotoRoute::kName.size()));
    m_search = new kit::RVSearchBar(this);
    m_search->setObjectName(QStringLiteral("search_bar"));
    m_search->field()->setPlaceholderText(QStringLiteral("输入房间号"));
    // The field takes no focus, so nothing can be typed here.
    m_search->field()->setFocusPolicy(Qt::NoFocus);
    kit::UIUtil::addTouchEventToView(*m_search, [this] { (void)controller().searchBarShouldBeginEditing(); });
    // The field covers part of the bar and gets the presses there itself, so it needs its own
    // handler.
    kit::UIUtil::addTouchEventToView(*m_search->field(),
                                     [this] { (void)controller().searchBarShouldBeginEditing(); });
    table().onRefresh = [this] {
        // The note stays until the controller calls doneLoading.
        showNote(QStringLiteral("正在刷新…"));
        controller().reloadTableViewDataSource();
    };
}

SearchGotoView::~SearchGotoView() {
    if (hasController()) {
        // The controller may outlive the view. Its view calls test for null, so a late timer or
        // reply then skips them.
        controller().setView(nullptr);
    }
}

void SearchGotoView::attached() {
    controller().viewDidLoad();
}

void SearchGotoView::viewWillAppear() {
    // The screen has one appearing event, so both controller steps run here, in this order; the
    // second starts the delayed refresh.
    controller().viewWillAppear();
    controller().viewDidAppear();
}

std::optional<std::string> SearchGotoView::rightBarImage() const {
    return m_button ? std::optional<std::string>("nv_bar_button_normal") : std::nullopt;
}

void SearchGotoView::onRightBarItem() {
    controller().toggle();
}

void SearchGotoView::doneLoading() {
    showNote({});
}

int SearchGotoView::numberOfSections(kit::TableView& /*table*/) {
    return 2;
}

int SearchGotoView::numberOfRows(kit::TableView& /*table*/, int section) {
    // The "more" row is there even when there are no cards.
    return section == 0 ? static_cast<int>(controller().cards().size()) : 1;
}

int SearchGotoView::heightForRow(kit::TableView& /*table*/, kit::IndexPath path) {
    return static_cast<int>(
        controller().rowHeight(static_cast<std::size_t>(path.section), static_cast<std::size_t>(path.row)));
}

kit::TableCell* SearchGotoView::cellForRow(kit::TableView& table, kit::IndexPath path) {
    if (path.section == 1) {
        // The text and the click are set up only when the cell is made. Connecting again on reuse
        // would open the inventory more than once per click.
        return listparts::reuseOr<MoreCell>(table, "MoreCell", [&] {
            auto* more = new MoreCell(nullptr);
            more->button().setText(QStringLiteral("更多"));
            QObject::connect(&more->button(), &QPushButton::clicked, this,
                             [this] { controller().onClickMore(); });
            return more;
        });
    }
    const auto row = static_cast<std::size_t>(path.row);
    const auto& card = controller().cards()[row];
    RecommendRoomCell* cell = listparts::cardCell(table, card);
    // Set on each pass, since a reused cell may still show another room's logo.
    cell->setLogo(controller().cellLogo(row, logoInterest()));
    return cell;
}

void SearchGotoView::didSelectRow(kit::TableView& /*table*/, kit::IndexPath path) {
    // The "more" row is left out, as its button handles the click.
    if (path.section == 0) {
        controller().didSelectRow(static_cast<std::size_t>(path.row));
    }
}

void SearchGotoView::resizeEvent(QResizeEvent* event) {
    ListView::resizeEvent(event);
    m_search->setGeometry(0, 0, width(), 44);
}

void SearchGotoView::viewWillDisappear() {
    // Mirrors viewWillAppear: the controller first stops listening and cancels its timers, then
    // ends the timed event that viewDidAppear began.
    controller().viewWillDisappear();
    controller().viewDidDisappear();
}

}  // namespace hall
