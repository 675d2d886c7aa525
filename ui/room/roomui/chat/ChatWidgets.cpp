/*
 * Draws the room's chat with Qt widgets and passes taps, keys and edits to the controllers, which
 * steer the views through setters such as setBarFrame and showText. List rows are painted straight
 * from the controller's content, so the Qt model knows just their number. Qt signals fire while
 * code changes a widget, so m_showingText keeps text set from code from being reported as typed,
 * and m_focused keeps a focus change from being reported twice. An input view needs setController
 * before its buttons and edits reach anything.
 */
#include "roomui/chat/ChatWidgets.h"

#include <QAbstractTextDocumentLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStaticText>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "kit/widgets/QtConvert.h"
#include "kit/widgets/TapTargets.h"
#include "kit/widgets/UiKit.h"
#include "room/SystemFaces.h"

// The resource's initialiser lives in a static library, where nothing else would pull it in.
static void loadFaceResource() {
    // The macro declares a global function, so it has to be used outside any namespace.
    Q_INIT_RESOURCE(room_faces);
}

namespace roomui {

namespace {

using kit::qs;
using kit::toQRect;

QColor colourOf(std::uint32_t rgb) {
    // fromRgb ignores the alpha byte, so a plain 0xRRGGBB value gives an opaque colour.
    return QColor::fromRgb(static_cast<QRgb>(rgb));
}

kit::Rect frameOf(const QRect& r) {
    return {double(r.x()), double(r.y()), double(r.width()), double(r.height())};
}

constexpr double kNameFontSize = 10;
constexpr double kNameLeft = 10;
constexpr double kTextLeft = 10;
constexpr double kNormalTop = 10;
constexpr double kCharacterDrop = 6;
constexpr int kPageHeight = 150;
constexpr int kTextFontSize = 15;
constexpr int kMaxTextLines = 3;
// The eight columns of a face page centred on its 320 points.
constexpr int kGridLeft = 14;
constexpr int kGridTop = 4;

const QFont& chatFont() {
    static const QFont font = kit::UIUtil::defaultFontWithSize(ChatLineLayout::kFontSize);
    return font;
}

const QFont& nameFont() {
    static const QFont font = kit::UIUtil::defaultFontWithSize(kNameFontSize);
    return font;
}

// Each character's prepared text, made on its first drawing and kept: painting a row then lays
// out nothing.
const QStaticText& staticTextOf(const std::string& character) {
    // Keyed by the character's UTF-8 bytes and never trimmed, so it grows with the number of
    // distinct characters drawn. References to its entries survive later insertions.
    static std::unordered_map<std::string, QStaticText> prepared;
    auto found = prepared.find(character);
    if (found == prepared.end()) {
        QStaticText text(qs(character));
        text.setTextFormat(Qt::PlainText);
        text.setPerformanceHint(QStaticText::AggressiveCaching);
        // Prepared for the untransformed painter and the font that paintChatLine sets; a mismatch
        // would bring the layout work back into painting.
        text.prepare(QTransform(), chatFont());
        found = prepared.emplace(character, std::move(text)).first;
    }
    return found->second;
}

// A button that shows its picture (a glyph) rather than a skin.
void iconButton(QPushButton& button, std::string_view normal, std::string_view pressed) {
    button.setProperty("image", qs(normal));
    button.setProperty("highlightedImage", qs(pressed));
    button.setIcon(QIcon(kit::QtImageStore::shared().named(normal)));
    // The icon takes the button's size at this moment, so a button needs its geometry before it
    // comes here, as the delete and mode buttons get theirs.
    button.setIconSize(button.size());
    button.setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent}"));
    // Pressing it must not take the focus from the text: that would put the input away.
    button.setFocusPolicy(Qt::NoFocus);
}

}  // namespace

// --- FaceImages

namespace FaceImages {

QPixmap faceWithImageName(std::string_view imageName) {
    // The initialiser of a function-local static runs once, so the resource is registered before
    // the first lookup of a face and not again.
    static const bool resource = (loadFaceResource(), true);
    (void)resource;
    // The transparent comparison lets a string_view be looked up without building a string. A
    // picture that fails to load is kept as a null pixmap, so the disk or resource is not tried
    // again for it.
    static std::map<std::string, QPixmap, std::less<>> loaded;
    auto found = loaded.find(imageName);
    if (found == loaded.end()) {
        QPixmap picture(QStringLiteral(":/faces/") + qs(imageName) + QStringLiteral(".png"));
        // Drawn at twice the density of the 24-point face.
        picture.setDevicePixelRatio(2);
        found = loaded.emplace(std::string(imageName), picture).first;
    }
    return found->second;
}

QPixmap faceWithIndex(std::int32_t index) {
    const auto name = room::SystemFaces::imageNameWithIndex(index);
    return name ? faceWithImageName(*name) : QPixmap();
}

}  // namespace FaceImages

// --- Painting a line

void paintChatLine(QPainter& painter, const QRect& rect, const ChatLineLook& look) {
    // A default ChatLineLook has no elements and draws nothing, not even its title.
    if (look.elements == nullptr) {
        return;
    }
    const bool normal = look.msgType == TextInfo::kNormalLine;
    // The name's strip pushes the text down by 10 in normal lines only. In a row starting at 200,
    // a face at y 24 is drawn at 234 and a character beside it at 240, since the drop of 6 is half
    // the difference between a 24-point face and 12-point text.
    const double top = normal ? kNormalTop : 0;
    const QPointF origin = rect.topLeft();
    painter.save();
    if (normal && !look.title.isEmpty()) {
        painter.setPen(look.titleColour);
        painter.setFont(nameFont());
        // The rectangle is only as high as the font size, so clipping is turned off to keep
        // descenders whole.
        painter.drawText(QRectF(origin.x() + kNameLeft, origin.y(), rect.width() - kNameLeft, kNameFontSize),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip | Qt::TextSingleLine, look.title);
    }
    // A system line is red whatever text colour the look carries.
    painter.setPen(normal ? look.textColour : QColor(Qt::red));
    painter.setFont(chatFont());
    for (const auto& piece : *look.elements) {
        // Line breaks and faces without a picture name have no data. Skipping them moves nothing,
        // because the other pieces already hold their final places.
        if (!piece.data) {
            continue;
        }
        const double x = origin.x() + piece.frame.x + kTextLeft;
        if (piece.type == CharElement::kCharacter) {
            painter.drawStaticText(QPointF(x, origin.y() + piece.frame.y + top + kCharacterDrop),
                                   staticTextOf(*piece.data));
        } else if (piece.type == CharElement::kFace) {
            painter.drawPixmap(
                QRectF(x, origin.y() + piece.frame.y + top, piece.frame.width, piece.frame.height),
                FaceImages::faceWithImageName(*piece.data), QRectF());
        }
    }
    painter.restore();
}

// --- Cells

TextEmotionCell::TextEmotionCell(const std::string& reuseIdentifier, QWidget* parent)
    : kit::TableViewCell(reuseIdentifier, parent) {
    // Both the cell and its content view get clear colours; if either kept its own, it would cover
    // what lies behind the row.
    QPalette clear = contentView()->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    clear.setColor(QPalette::Window, Qt::transparent);
    contentView()->setPalette(clear);
    setPalette(clear);
}

void TextEmotionCell::drawContentView(QPainter& painter, const QRect& /*rect*/) {
    // The rectangle to repaint is ignored: piece frames count from the row's corner, so starting
    // from a partial rectangle would shift the whole line.
    paintChatLine(painter, contentView()->rect(), m_look);
}

TextCell::TextCell(QWidget* parent) : QWidget(parent) {
    m_name = new QLabel(QStringLiteral("XX:"), this);
    m_name->setObjectName(QStringLiteral("nameLabel"));
    m_name->setGeometry(10, 8, 310, 10);
    m_name->setFont(nameFont());
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("textLabel"));
    m_text->setFont(chatFont());
    m_content = new QLabel(this);
    m_content->setObjectName(QStringLiteral("contentLabel"));
    m_content->setGeometry(10, 20, 310, 44);
    m_content->setWordWrap(true);
    m_content->setFont(chatFont());
    m_content->setTextFormat(Qt::RichText);
}

void TextCell::setName(const QString& name) {
    m_name->setText(name + QStringLiteral(":"));
}

void TextCell::setText(const QString& text, int maxLines, QSize constrainedTo) {
    m_textMaxLines = std::max(0, maxLines);
    // The height is that of the text wrapped at the constraint's width, then rounded up so that a
    // fraction does not cut the last line: 28.3 becomes 29.
    const double height =
        QFontMetricsF(m_text->font())
            .boundingRect(QRectF(QPointF(0, 0), constrainedTo.toSizeF()), Qt::TextWordWrap, text)
            .height();
    m_text->setWordWrap(true);
    m_text->resize(m_text->width(), static_cast<int>(std::ceil(height)));
    m_text->setText(text);
}

QSize TextCell::optimalSizeWithText(const std::optional<std::string>& markup, QSize bound) {
    // A throwaway label set up like m_content, with the same font, wrapping and format, so that
    // its measure holds for the real one.
    QLabel label;
    label.setGeometry(10, 0, bound.width(), bound.height());
    label.setWordWrap(true);
    label.setFont(chatFont());
    label.setTextFormat(Qt::RichText);
    label.setText(markup ? qs(*markup) : QString());
    const QSize hint = label.sizeHint();
    const int width = std::min(hint.width(), bound.width());
    // Five points are added and the bound still wins: with a bound of 44, a text needing 30 gives
    // 35 and one needing 42 gives 44.
    return {width, std::min(bound.height(), label.heightForWidth(bound.width()) + 5)};
}

void TextCell::setContent(const std::optional<std::string>& markup, int height) {
    m_content->resize(m_content->width(), height);
    m_content->setText(markup ? qs(*markup) : QString());
}

// --- The list

TouchableTableView::TouchableTableView(QWidget* parent) : QListView(parent) {
    setObjectName(QStringLiteral("text_table_view"));
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void TouchableTableView::mousePressEvent(QMouseEvent* event) {
    // A double click arrives as press, release, double click, release, so the callback hears 1
    // first and then 2. A listener has to expect the single tap before the double one.
    m_tapCount = 1;
    QListView::mousePressEvent(event);
}

void TouchableTableView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The base class may handle it as a press of its own; the count is set after it.
    QListView::mouseDoubleClickEvent(event);
    m_tapCount = 2;
}

void TouchableTableView::mouseReleaseEvent(QMouseEvent* event) {
    QListView::mouseReleaseEvent(event);
    // Calling an empty std::function would throw, so a table without a listener stays silent.
    if (onTouchesEnded) {
        onTouchesEnded(m_tapCount);
    }
}

// Gives Qt the row count and no data: Delegate takes each row's content and height from the same
// controller by row number.
class TextScreenView::Model final : public QAbstractListModel {
public:
    explicit Model(TextScreenController& controller) : m_controller(controller) {}
    [[nodiscard]] int rowCount(const QModelIndex& parent) const override {
        // The list is flat, so a valid parent, which is itself a row, has no children.
        return parent.isValid() ? 0 : static_cast<int>(m_controller.rowCount());
    }
    [[nodiscard]] QVariant data(const QModelIndex& /*index*/, int /*role*/) const override { return {}; }
    void reload() {
        // With no rows stored here, a full reset is how the view learns that the controller's rows
        // changed; it then asks for the count again.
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
        // The look points at the controller's pieces instead of copying them, so it must not be
        // kept beyond this call.
        const ChatLineLook look{cell.elements, cell.msgType, qs(cell.name), colourOf(cell.nameColour),
                                colourOf(cell.textColour)};
        paintChatLine(*painter, option.rect, look);
    }
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const override {
        const double height = m_controller.rowHeight(static_cast<std::size_t>(index.row()));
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
    // The table owns neither the model nor the delegate; this view holds both in unique pointers.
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

// Members are destroyed after this body and child widgets later still, in the QWidget destructor,
// so without the explicit delete the table would outlive its model and delegate.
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
        // Fits the panel at once: a hidden parent gets its resize event only when it is shown, so
        // eventFilter may come too late.
        setGeometry(parentWidget()->rect());
    }
}

void TextScreenView::transparentTableView() {
    m_table->setStyleSheet(QStringLiteral("background: transparent;"));
    // The viewport is a widget of its own and would otherwise fill its background over the panel's
    // grey.
    m_table->viewport()->setAutoFillBackground(false);
    QPalette grey = palette();
    // An alpha of 178 out of 255 covers about 70 percent, so what lies behind the list still
    // shows.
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

void TextScreenView::resizeEvent(QResizeEvent* /*event*/) {
    m_background->setGeometry(rect());
    kit::UIUtil::showImage(*m_background, "room_textscreen_fg");
    // The constructor gives the table no geometry; its size comes from here.
    m_table->setGeometry(rect());
}

// --- The face pages

FacePageView::FacePageView(SysfaceExController& page, QWidget* parent) : QWidget(parent), m_page(page) {
    for (std::size_t i = 0; i < SysfaceExController::kFacesPerPage; ++i) {
        auto* face = new QLabel(this);
        face->setGeometry(toQRect(SysfaceExController::faceFrame(i)).translated(kGridLeft, kGridTop));
        face->setScaledContents(true);
        // The slot number is captured by value. The page controller is held by reference, so it
        // must outlive this view.
        kit::UIUtil::addTouchEventToView(*face, [this, i] { m_page.onClick(i); });
        m_faces.push_back(face);
    }
    reloadData();
}

void FacePageView::reloadData() {
    for (std::size_t i = 0; i < m_faces.size(); ++i) {
        const auto name = m_page.imageNameAt(i);
        // A slot without a face is cleared but its label stays, and a tap on it still reaches
        // onClick with that slot's number.
        m_faces[i]->setPixmap(name ? FaceImages::faceWithImageName(*name) : QPixmap());
        m_faces[i]->setProperty("image", name ? qs(*name) : QString());
    }
}

// --- The input

ChatInputView::ChatInputView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ChatInputController"));
    if (parent != nullptr) {
        setGeometry(parent->rect());
    }
    m_facePanel = new QWidget(this);
    m_facePanel->setObjectName(QStringLiteral("chat_faces_panel"));
    // Starts just below the bottom edge of the view, out of sight until it is given another frame.
    m_facePanel->setGeometry(0, height(), 320, 216);
    auto* panelBackground = new QLabel(m_facePanel);
    panelBackground->setGeometry(m_facePanel->rect());
    kit::UIUtil::showImage(*panelBackground, "chat_faces_panel_bg");
    m_pages = new QScrollArea(m_facePanel);
    m_pages->setObjectName(QStringLiteral("chat_faces_pages"));
    m_pages->setGeometry(0, 14, 320, kPageHeight);
    m_pages->setFrameShape(QFrame::NoFrame);
    m_pages->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pages->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pages->setStyleSheet(QStringLiteral("background: transparent;"));
    m_pagesContent = new QWidget;
    // The scroll area takes ownership of the content but does not size it, so showFacePages has
    // to.
    m_pages->setWidget(m_pagesContent);
    connect(m_pages->horizontalScrollBar(), &QScrollBar::valueChanged, this, &ChatInputView::scrollPagesTo);
    m_pageControl = new QLabel(m_facePanel);
    m_pageControl->setObjectName(QStringLiteral("page_control"));
    m_pageControl->setGeometry(0, 160, 320, 14);
    m_pageControl->setAlignment(Qt::AlignCenter);
    m_delete = new QPushButton(m_facePanel);
    m_delete->setObjectName(QStringLiteral("chat_action_delete"));
    m_delete->setGeometry(206, 180, 40, 30);
    iconButton(*m_delete, "chat_input_delete_normal", "chat_input_delete_pressed");
    m_send = new QPushButton(m_facePanel);
    m_send->setObjectName(QStringLiteral("chat_action_send"));
    m_send->setGeometry(256, 180, 56, 30);
    kit::UIUtil::button(*m_send, QStringLiteral("发送"), "chat_input_send_normal", "chat_input_send_pressed");
    // Taking the focus would send the text a FocusOut, and applyFocus would report the keyboard as
    // hidden in the middle of sending.
    m_send->setFocusPolicy(Qt::NoFocus);

    m_bar = new QWidget(this);
    m_bar->setObjectName(QStringLiteral("chat_input_panel"));
    m_barBackground = new QLabel(m_bar);
    m_textBackground = new QLabel(m_bar);
    m_textBackground->setObjectName(QStringLiteral("chat_input_text_bg"));
    m_text = new QPlainTextEdit(m_bar);
    m_text->setObjectName(QStringLiteral("chat_input_text"));
    QFont textFont = kit::UIUtil::defaultFontWithSize(kTextFontSize);
    // The default strategy draws a wrapped run of CJK glyphs from the cache squeezed sideways.
    textFont.setStyleStrategy(QFont::PreferQuality);
    m_text->setFont(textFont);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setStyleSheet(QStringLiteral("background: transparent;"));
    m_text->document()->setDocumentMargin(5);
    // The filter sees Return before the text does and also catches the focus changes.
    m_text->installEventFilter(this);
    m_mode = new QPushButton(m_bar);
    m_mode->setObjectName(QStringLiteral("chat_input_mode"));
    m_mode->setGeometry(7, 7, 30, 30);
    m_mode->raise();
    m_bar->setGeometry(0, height() - 44, 320, 44);
    layOutBar();

    kit::setTapAreas(*this, [this] {
        // The clear area above the panels: a tap there puts the keyboard away.
        int top = m_bar->y();
        if (m_facePanel->isVisible()) {
            top = std::min(top, m_facePanel->y());
        }
        return std::vector<kit::TapArea>{{QStringLiteral("收起键盘"), QRect(0, 0, width(), top), true}};
    });
    connect(m_text, &QPlainTextEdit::textChanged, this, &ChatInputView::textEdited);
    // Caret moves are reported as well, since the controller is given the cursor together with the
    // text. One keystroke can therefore report twice. Both signals are connected last, after the
    // text has been set up.
    connect(m_text, &QPlainTextEdit::cursorPositionChanged, this, &ChatInputView::textEdited);
}

void ChatInputView::setController(ChatInputController& controller) {
    // Call this once per view: a second call would connect the buttons again, and each click would
    // then act twice.
    m_controller = &controller;
    connect(m_mode, &QPushButton::clicked, this, [this] { m_controller->toggleMode(); });
    connect(m_delete, &QPushButton::clicked, this, [this] { m_controller->escape(); });
    connect(m_send, &QPushButton::clicked, this, [this] { m_controller->send(); });
}

kit::Size ChatInputView::viewSize() const {
    return {double(width()), double(height())};
}

double ChatInputView::textFieldHeight() const {
    return m_text->height();
}

void ChatInputView::applyFocus(bool focused) {
    // setTextFocused changes the focus, which can come here through eventFilter, and then calls
    // here itself. This check lets the first call through and drops the second.
    if (focused == m_focused) {
        return;
    }
    // Stored before the controller is told, so that a focus change made during those calls is
    // compared with the new state.
    m_focused = focused;
    if (m_controller == nullptr) {
        return;
    }
    // The desktop has no keyboard to slide in: focus stands for it, with no height.
    if (focused) {
        m_controller->keyboardWillShow(0);
        m_controller->textDidBeginEditing();
    } else {
        m_controller->keyboardWillHide();
    }
}

void ChatInputView::setTextFocused(bool focused) {
    if (focused) {
        m_text->setFocus(Qt::OtherFocusReason);
    } else {
        m_text->clearFocus();
    }
    // Qt may deliver the focus event later or not at all, for instance while the window is
    // inactive, so the change is reported directly too.
    applyFocus(focused);
}

void ChatInputView::showText(const std::string& text, std::size_t cursor) {
    // setPlainText and setTextCursor emit their signals before they return. The flag makes
    // textEdited ignore them, otherwise the controller would get its own text back as an edit,
    // first with the wrong cursor.
    m_showingText = true;
    m_text->setPlainText(qs(text));
    QTextCursor at = m_text->textCursor();
    // The cursor is a byte offset in UTF-8 while Qt counts UTF-16 units, so the prefix is
    // converted and measured: for "中a", cursor 3 becomes position 1.
    at.setPosition(static_cast<int>(qs(std::string_view(text).substr(0, cursor)).size()));
    m_text->setTextCursor(at);
    m_showingText = false;
    fitTextField();
}

void ChatInputView::textEdited() {
    if (m_showingText || m_controller == nullptr) {
        return;
    }
    const QString text = m_text->toPlainText();
    const int position = m_text->textCursor().position();
    // The reverse of showText: position 1 in "中a" is sent as 3, the UTF-8 length of the text
    // before the caret.
    m_controller->textChanged(text.toStdString(),
                              static_cast<std::size_t>(text.left(position).toUtf8().size()));
    fitTextField();
}

void ChatInputView::fitTextField() {
    int lines = 0;
    for (QTextBlock block = m_text->document()->begin(); block.isValid(); block = block.next()) {
        // Counts lines as wrapped on screen, not paragraphs; a block that has not been laid out
        // yet counts as one.
        lines += std::max(1, block.layout() != nullptr ? block.layout()->lineCount() : 1);
    }
    lines = std::clamp(lines, 1, kMaxTextLines);
    const int lineHeight = QFontMetrics(m_text->font()).lineSpacing();
    // With a line spacing of 18, one line gives 34 and five lines are held at three, giving 70;
    // longer text scrolls inside the field.
    const int height = 16 + lineHeight * lines;
    if (height != m_text->height() && m_controller != nullptr) {
        // Told before the resize, so textFieldHeight still returns the old height during this call
        // and the difference can be worked out.
        m_controller->willChangeTextHeight(height);
    }
    m_text->resize(m_text->width(), height);
    layOutBar();
}

void ChatInputView::layOutBar() {
    const QRect bar = m_bar->rect();
    m_barBackground->setGeometry(bar);
    kit::UIUtil::showImage(*m_barBackground, "chat_control_bg");
    // The field follows the bar: a bar of 44 leaves 34, and 24 is the least. layOutBar runs last
    // in fitTextField, so the bar's height has the final say.
    const int fieldHeight = std::max(24, bar.height() - 10);
    m_textBackground->setGeometry(44, 6, 272, fieldHeight - 2);
    kit::UIUtil::showImage(*m_textBackground, "chat_input_text_bg");
    m_text->setGeometry(44, 5, 272, fieldHeight);
}

void ChatInputView::setModeButton(std::string_view normal, std::string_view pressed) {
    iconButton(*m_mode, normal, pressed);
}

void ChatInputView::setFacePanelShown(bool shown) {
    m_facePanel->setVisible(shown);
}

kit::Rect ChatInputView::barFrame() const {
    return frameOf(m_bar->geometry());
}

void ChatInputView::setBarFrame(const kit::Rect& frame) {
    m_bar->setGeometry(toQRect(frame));
    layOutBar();
}

kit::Rect ChatInputView::facePanelFrame() const {
    return frameOf(m_facePanel->geometry());
}

void ChatInputView::setFacePanelFrame(const kit::Rect& frame) {
    m_facePanel->setGeometry(toQRect(frame));
}

void ChatInputView::animate(std::string_view name, const kit::Rect& bar,
                            const std::optional<kit::Rect>& panel, double /*seconds*/) {
    // Shown at the end state at once: the desktop window has no keyboard to follow.
    setBarFrame(bar);
    if (panel) {
        setFacePanelFrame(*panel);
    }
    if (m_controller != nullptr) {
        // Called before animate returns, so the controller must be ready for the end of the
        // animation while it is still starting it.
        m_controller->animationDidStop(name);
    }
}

void ChatInputView::setViewHidden(bool hidden) {
    setVisible(!hidden);
}

void ChatInputView::showFacePages(const std::vector<SysfaceExController*>& pages) {
    // The old views refer to the page controllers they were made with, so they go before new ones
    // are built.
    for (auto* view : m_pageViews) {
        delete view;
    }
    m_pageViews.clear();
    const int width = m_pages->width();
    // The pages lie side by side: three pages in a 320-point area make the content 960 wide.
    m_pagesContent->resize(width * static_cast<int>(pages.size()), kPageHeight);
    for (std::size_t p = 0; p < pages.size(); ++p) {
        auto* view = new FacePageView(*pages[p], m_pagesContent);
        view->setGeometry(width * static_cast<int>(p), 0, width, kPageHeight);
        // Qt does not show a child added to a parent that is already visible until it is asked to.
        view->show();
        m_pageViews.push_back(view);
    }
    m_pages->horizontalScrollBar()->setValue(0);
    // If the bar already stood at 0, setValue emitted nothing, so the dots are redrawn by a direct
    // call.
    scrollPagesTo(0);
}

void ChatInputView::scrollPagesTo(int offsetX) {
    // Runs both from code and from the scroll bar's signal; the dots are updated once the bar
    // really stands at the offset.
    if (m_pages->horizontalScrollBar()->value() != offsetX) {
        m_pages->horizontalScrollBar()->setValue(offsetX);  // comes back here through valueChanged
        return;
    }
    m_currentPage = ChatInputController::pageForOffset(offsetX, m_pages->width());
    QString dots;
    for (std::size_t p = 0; p < m_pageViews.size(); ++p) {
        dots += static_cast<int>(p) == m_currentPage ? QStringLiteral("● ") : QStringLiteral("○ ");
    }
    // The trailing space is trimmed to keep the row centred: the second of three pages shows as "○
    // ● ○".
    m_pageControl->setText(dots.trimmed());
}

bool ChatInputView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_text && m_controller != nullptr) {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // When the controller refuses the line break the key is swallowed, so no empty line
            // enters the text. The keypad's Enter is treated the same.
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                !m_controller->shouldChangeText("\n")) {
                return true;
            }
        } else if (event->type() == QEvent::FocusIn) {
            applyFocus(true);
        } else if (event->type() == QEvent::FocusOut) {
            applyFocus(false);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ChatInputView::mouseDoubleClickEvent(QMouseEvent* event) {
    m_tapCount = 2;
    QWidget::mouseDoubleClickEvent(event);
}

void ChatInputView::mouseReleaseEvent(QMouseEvent* event) {
    // Reading and resetting in one step makes the next click start from 1 again, so a double click
    // is reported as 1 and then 2.
    const int taps = std::exchange(m_tapCount, 1);
    const QPoint at = event->position().toPoint();
    // A hidden face panel keeps its geometry, so it counts as hit only while it is visible.
    const bool onPanels =
        m_bar->geometry().contains(at) || (m_facePanel->isVisible() && m_facePanel->geometry().contains(at));
    if (m_controller != nullptr) {
        m_controller->touchesEnded(taps == 0 ? 1 : taps, !onPanels);
    }
}

// --- The room screen's chat children

QWidget* makeChatView(const std::shared_ptr<RoomChild>& child, QWidget* parent) {
    // The room screen knows its children by identifier only; each child hands itself over typed.
    struct Maker final : RoomChildVisitor {
        explicit Maker(QWidget* parent) : parent(parent) {}
        using RoomChildVisitor::visit;
        void visit(const std::shared_ptr<TextScreenChild>& list) override {
            auto* panel = new TextScreenView(list->controller(), parent);
            // The view is complete by now, so the controller may call any of its methods from
            // here.
            list->controller().viewWillAppear(*panel);
            made = panel;
        }
        void visit(const std::shared_ptr<ChatInputChild>& input) override {
            auto* panel = new ChatInputView(parent);
            panel->setController(input->attach(*panel));
            std::weak_ptr<ChatInputChild> weak = input;
            // Used after the view's own destructor has run, so it serves as an identity for detach
            // and not as a display to call.
            const ChatInputDisplay* view = panel;
            QObject::connect(panel, &QObject::destroyed, [weak, view] {
                if (auto owner = weak.lock()) {
                    owner->detach(*view);
                }
            });
            made = panel;
        }
        QWidget* parent;
        // Stays null for a child that is neither of the two chat kinds.
        QWidget* made = nullptr;
    } maker(parent);
    child->accept(maker);
    return maker.made;
}

void installChat(RoomChildren& room, const RoomFeatureServices& services) {
    platform::Loop& loop = services.loop;
    ChatPort& chat = services.chat;
    InterfaceManagerPort& ports = services.ports;
    room.makers.add(std::string(kScreenTextScreen), [&loop, &chat] {
        // Every list gets the same layout, so a character measured for one is not measured again
        // for the next.
        return std::make_shared<TextScreenChild>(loop, chat, ChatLineLayout::shared());
    });
    room.makers.add(std::string(kScreenChatInput), [&chat, &ports] {
        return std::make_shared<ChatInputChild>(chat, [&ports]() -> std::int32_t {
            // The port is asked each time, since the room can come and go during the input's life.
            RoomPort* room = ports.room();
            return room != nullptr ? room->mode() : 0;
        });
    });
    for (std::string_view id : {kScreenTextScreen, kScreenChatInput}) {
        // One function serves both identifiers because it chooses the view by the child's type,
        // not by its name.
        room.views.add(std::string(id), makeChatView);
    }
}

}  // namespace roomui
