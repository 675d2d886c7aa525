#include "hall/login/LoginView.h"
#include "kit/widgets/Palette.h"

#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScrollEvent>
#include <QScroller>
#include <QTextBrowser>
#include <QTextDocument>

#include "hall/HallRoutes.h"
#include "hall/login/CodeController.h"
#include "hall/login/LoginController.h"
#include "hall/startup/GuideController.h"
#include "hall/startup/GuideLoginController.h"
#include "hall/startup/StartupController.h"
#include "hall/web/AboutUsController.h"
#include "kit/widgets/DialogViews.h"
#include "kit/widgets/QtConvert.h"
#include "kit/widgets/QtImageCodec.h"
#include "kit/widgets/UiKit.h"
#include "platform/UrlOpener.h"

namespace hall {

// Named inside the anonymous namespace: the unity build joins the sources of this library.
namespace {

using kit::qs;
using kit::toQRect;
namespace loginscreens {

QLabel* imageLabel(const char* name, QRect frame, std::string_view image, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(frame);
    kit::UIUtil::showImage(*label, image);
    return label;
}

QPushButton* loginButton(const char* name, QRect frame, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(frame);
    kit::UIUtil::button(*button, QString::fromUtf8(kLoginButtonTitle), "login_button",
                        "login_button_pressed");
    button->setStyleSheet(button->styleSheet() + QStringLiteral(";color:") +
                          kit::Palette::css(kit::Palette::Role::OnColour));
    button->setFont(kit::UIUtil::defaultFontWithSize(17));
    return button;
}

// Refuses an insertion typed into a full field; replacing a selection always goes in.
class InsertLimit final : public QObject {
public:
    InsertLimit(QLineEdit& field, std::function<bool(std::size_t, std::size_t)> accepts)
        : QObject(&field), m_field(field), m_accepts(std::move(accepts)) {}

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->text().isEmpty() || !key->text().at(0).isPrint()) {
            return false;
        }
        const auto range = static_cast<std::size_t>(m_field.selectedText().size());
        return !m_accepts(static_cast<std::size_t>(m_field.text().size()), range);
    }

private:
    QLineEdit& m_field;
    std::function<bool(std::size_t, std::size_t)> m_accepts;
};

QLineEdit* field(const char* name, QRect frame, const QString& placeholder, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(frame);
    edit->setPlaceholderText(placeholder);
    edit->setClearButtonEnabled(true);
    edit->setFont(kit::UIUtil::defaultFontWithSize(15));
    edit->setFrame(false);
    return edit;
}

// A screen inside a presented container: it asks its container to push and pop.
class ContainerScreen;

// --- Start screen

class StartupView final : public kit::ScreenWidget {
public:
    StartupView(LoginScreenServices& services, kit::Navigator& navigator, Alerts& alerts, QSize screen)
        : m_loop(services.loop), m_controller({services.login, services.defaults, navigator, alerts}) {
        setWindowTitle(QStringLiteral("语音房间"));
        auto* background =
            imageLabel("bkg", QRect(QPoint(0, 0), screen),
                       StartupController::backgroundImage(screen.height()).value_or("Default"), this);
        background->lower();
    }
    bool hidesNavigationBar() const override { return true; }
    // Decides once the screen is on show, after this turn of the loop.
    void viewWillAppear() override {
        QPointer<StartupView> self(this);
        m_loop.post([self] {
            if (self) {
                self->m_controller.viewDidAppear();
            }
        });
    }

private:
    platform::Loop& m_loop;
    StartupController m_controller;
};

// --- Login screen

class LoginView final : public kit::ScreenWidget, public LoginDisplay {
public:
    LoginView(LoginScreenServices& services, kit::Navigator& navigator, Alerts& alerts, QSize screen)
        : m_controller({services.login, navigator, alerts}, *this, screen.height()) {
        m_logo = imageLabel("logo", QRect(QPoint(0, 0), screen),
                            LoginController::logoImage(screen.height()).value_or("login_bkg"), this);
        kit::UIUtil::addTouchEventToView(*m_logo, [this] { resignKeyboard(); });
        const int top = screen.height() - 300;
        m_inputBkg = imageLabel("inputbkg", QRect(20, top, 280, 88), "login_input_bkg", this);
        m_account = field("account", QRect(30, top + 2, 260, 42), QStringLiteral("号码"), this);
        m_password = field("password", QRect(30, top + 46, 260, 42), QStringLiteral("密码"), this);
        m_password->setEchoMode(QLineEdit::Password);
        m_account->installEventFilter(
            new InsertLimit(*m_account, [this](std::size_t length, std::size_t range) {
                return m_controller.shouldChangeAccount(length, range);
            }));
        m_password->installEventFilter(
            new InsertLimit(*m_password, [this](std::size_t length, std::size_t range) {
                return m_controller.shouldChangePassword(length, range);
            }));
        QObject::connect(m_account, &QLineEdit::textEdited, this,
                         [this] { m_controller.onAccountDidChange(); });
        QObject::connect(m_account, &QLineEdit::returnPressed, this, [this] { m_controller.onReturn(); });
        QObject::connect(m_password, &QLineEdit::returnPressed, this, [this] { m_controller.onReturn(); });
        m_button = loginButton("loginBtn", QRect(20, top + 104, 280, 44), this);
        QObject::connect(m_button, &QPushButton::clicked, this, [this] { m_controller.login(); });
        m_forget = new QLabel(QStringLiteral("忘记密码？"), this);
        m_forget->setObjectName(QStringLiteral("forget"));
        m_forget->setFont(kit::UIUtil::defaultFontWithSize(13));
        m_forget->setStyleSheet(QStringLiteral("color:") + kit::Palette::css(kit::Palette::Role::OnColour));
        m_forget->setGeometry(200, top + 158, 100, 24);
        m_forget->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        kit::UIUtil::addTouchEventToView(*m_forget, [this] { m_controller.clickForget(); });
    }
    bool hidesNavigationBar() const override { return true; }
    void viewWillAppear() override { m_controller.viewWillAppear(); }

    std::string account() const override { return m_account->text().toStdString(); }
    std::string password() const override { return m_password->text().toStdString(); }
    void setAccount(const std::string& text) override { m_account->setText(qs(text)); }
    void setPassword(const std::string& text) override { m_password->setText(qs(text)); }
    void resignKeyboard() override {
        m_account->clearFocus();
        m_password->clearFocus();
    }
    void showProgress() override { kit::QtDialogs::showWaiting(*this); }
    void hideProgress() override { kit::QtDialogs::hideWaiting(*this); }
    void moveInputBlock(double dy, double /*seconds*/) override {
        for (QWidget* part : {static_cast<QWidget*>(m_account), static_cast<QWidget*>(m_password),
                              static_cast<QWidget*>(m_button), static_cast<QWidget*>(m_logo),
                              static_cast<QWidget*>(m_inputBkg)}) {
            part->move(part->x(), part->y() + static_cast<int>(dy));
        }
    }

private:
    LoginController m_controller;
    QLabel* m_logo = nullptr;
    QLabel* m_inputBkg = nullptr;
    QLineEdit* m_account = nullptr;
    QLineEdit* m_password = nullptr;
    QPushButton* m_button = nullptr;
    QLabel* m_forget = nullptr;
};

// --- Picture-code screen

class CodeView final : public kit::ScreenWidget, public CodeDisplay {
public:
    CodeView(LoginScreenServices& services, kit::Navigator& navigator, Alerts& alerts, core::Bytes imageData)
        : m_controller({services.login, navigator, alerts, services.codec}, *this, std::move(imageData)) {
        setWindowTitle(QString::fromUtf8(kCodeTitle));
        m_picture = new QLabel(this);
        m_picture->setObjectName(QStringLiteral("picture"));
        m_picture->setGeometry(60, 30, 200, 80);
        m_picture->setAlignment(Qt::AlignCenter);
        m_picture->setStyleSheet(QStringLiteral("background:%1;border:1px solid %2")
                                     .arg(kit::Palette::css(kit::Palette::Role::Surface),
                                          kit::Palette::css(kit::Palette::Role::Divider)));
        m_code = field("code", QRect(20, 130, 280, 40), QStringLiteral("验证码"), this);
        m_code->setStyleSheet(QStringLiteral("background:") + kit::Palette::css(kit::Palette::Role::Surface));
        auto* refresh = new QLabel(QStringLiteral("看不清？换一张"), this);
        refresh->setObjectName(QStringLiteral("refreshCode"));
        refresh->setFont(kit::UIUtil::defaultFontWithSize(13));
        refresh->setStyleSheet(QStringLiteral("color:") + kit::Palette::css(kit::Palette::Role::Primary));
        refresh->setGeometry(180, 176, 120, 24);
        refresh->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        kit::UIUtil::addTouchEventToView(*refresh, [this] { m_controller.onRefreshCode(); });
        auto* button = loginButton("login", QRect(20, 214, 280, 44), this);
        QObject::connect(button, &QPushButton::clicked, this, [this] { m_controller.loginWithCode(); });
        QObject::connect(m_code, &QLineEdit::returnPressed, this, [this] { m_controller.loginWithCode(); });
        m_controller.viewDidLoad();
    }

    std::string code() const override { return m_code->text().toStdString(); }
    void showPicture(const kit::PictureHandle& picture) override {
        const auto* qt = kit::asQtPicture(picture.get());
        if (qt == nullptr) {
            m_picture->clear();
            m_picture->setProperty("shown", false);
            return;
        }
        m_picture->setPixmap(
            QPixmap::fromImage(qt->image())
                .scaled(m_picture->size() - QSize(4, 4), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        m_picture->setProperty("shown", true);
        m_picture->setProperty("pictures", m_picture->property("pictures").toInt() + 1);
    }

private:
    CodeController m_controller;
    QLabel* m_picture = nullptr;
    QLineEdit* m_code = nullptr;
};

// --- Guide and the first-launch container

class GuidePanel final : public QWidget {
public:
    GuidePanel(QSize screen, std::function<void()> requestLogin, QWidget* parent)
        : QWidget(parent), m_controller(std::move(requestLogin)), m_width(screen.width()) {
        setObjectName(QStringLiteral("GuideView"));
        setGeometry(QRect(QPoint(0, 0), screen));
        setAutoFillBackground(true);
        const GuideLayout layout =
            guideLayout({static_cast<double>(screen.width()), static_cast<double>(screen.height())});
        imageLabel("bkg", QRect(QPoint(0, 0), screen), layout.background.value_or("guide_page_bkg"), this);
        m_scroll = new QScrollArea(this);
        m_scroll->setObjectName(QStringLiteral("scrollView"));
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroll->setGeometry(layout.scrollFrame
                                  ? toQRect(*layout.scrollFrame)
                                  : QRect(0, 20, screen.width(), static_cast<int>(layout.pageHeight)));
        auto* content = new QWidget;
        content->setFixedSize(static_cast<int>(layout.contentSize.width), m_scroll->height());
        for (const auto& page : layout.pages) {
            auto* bkg = new QLabel(content);
            bkg->setGeometry(toQRect(page.background));
            bkg->setPixmap(kit::QtImageStore::shared().stretched("guide_page_bkg", bkg->size()));
            imageLabel(page.pictureName.c_str(), toQRect(page.picture), page.pictureName, content);
        }
        m_scroll->setWidget(content);
        QScroller::grabGesture(m_scroll->viewport(), QScroller::LeftMouseButtonGesture);
        QScroller* scroller = QScroller::scroller(m_scroll->viewport());
        QScrollerProperties properties = scroller->scrollerProperties();
        properties.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy,
                                   QVariant::fromValue(QScrollerProperties::OvershootAlwaysOn));
        properties.setScrollMetric(QScrollerProperties::SnapPositionRatio, 0.5);
        scroller->setScrollerProperties(properties);
        scroller->setSnapPositionsX(QList<qreal>{0, static_cast<qreal>(m_width), 2.0 * m_width});
        // The overshoot beyond the last page arrives with the scroll events, not the bar's value.
        m_scroll->viewport()->installEventFilter(this);
        QObject::connect(m_scroll->horizontalScrollBar(), &QScrollBar::valueChanged, this,
                         [this](int value) { scrolled(value); });
        m_pageControl = new QLabel(this);
        m_pageControl->setObjectName(QStringLiteral("pagecontrol"));
        m_pageControl->setAlignment(Qt::AlignCenter);
        m_pageControl->setStyleSheet(QStringLiteral("color:") +
                                     kit::Palette::css(kit::Palette::Role::OnColour));
        m_pageControl->setGeometry(0, m_scroll->geometry().bottom() + 4, screen.width(), 20);
        auto* button = loginButton("loginBtn", QRect(20, screen.height() - 70, 280, 44), this);
        QObject::connect(button, &QPushButton::clicked, this, [this] { m_controller.onLoginButton(); });
        showPage(0);
    }
    // The horizontal offset, as a pull would set it (overshoot included).
    void scrolled(double offset) { showPage(m_controller.scrollViewDidScroll(offset, m_width)); }
    [[nodiscard]] QScrollArea& scrollArea() { return *m_scroll; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_scroll->viewport() && event->type() == QEvent::Scroll) {
            const auto* scroll = static_cast<QScrollEvent*>(event);
            scrolled(scroll->contentPos().x() + scroll->overshootDistance().x());
        }
        return false;
    }

private:
    void showPage(int page) {
        QString dots;
        for (int k = 0; k < kGuidePages; ++k) {
            dots += k == page ? QStringLiteral("● ") : QStringLiteral("○ ");
        }
        m_pageControl->setText(dots.trimmed());
        m_pageControl->setProperty("page", page);
    }

    GuideController m_controller;
    double m_width;
    QScrollArea* m_scroll = nullptr;
    QLabel* m_pageControl = nullptr;
};

class DissolveSwitcher final : public PanelSwitcher {
public:
    explicit DissolveSwitcher(QWidget*& guide) : m_guide(guide) {}
    void crossDissolve(double seconds, std::function<void()> done) override {
        QWidget* guide = m_guide;
        auto* effect = new QGraphicsOpacityEffect(guide);
        guide->setGraphicsEffect(effect);
        auto* fade = new QPropertyAnimation(effect, "opacity", guide);
        fade->setDuration(static_cast<int>(seconds * 1000));
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        QObject::connect(fade, &QPropertyAnimation::finished, guide, [guide, done = std::move(done)] {
            guide->hide();
            done();
        });
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }

private:
    QWidget*& m_guide;
};

class GuideLoginView final : public kit::ScreenWidget {
public:
    GuideLoginView(LoginScreenServices& services, kit::Navigator& navigator, Alerts& alerts, QSize screen)
        : m_switcher(m_guide), m_controller(m_switcher) {
        auto* login = new LoginView(services, navigator, alerts, screen);
        login->setObjectName(
            QString::fromUtf8(LoginRoute::kName.data(), static_cast<int>(LoginRoute::kName.size())));
        login->setParent(this);
        login->setGeometry(QRect(QPoint(0, 0), screen));
        login->viewWillAppear();
        m_guide = new GuidePanel(
            screen, [this] { m_controller.onLogin(); }, this);
        m_guide->raise();
    }
    bool hidesNavigationBar() const override { return true; }
    [[nodiscard]] GuideLoginController& controller() { return m_controller; }

private:
    QWidget* m_guide = nullptr;
    DissolveSwitcher m_switcher;
    GuideLoginController m_controller;
};

// --- Web pages and about

class TextPageView final : public QTextBrowser, public PageDisplay {
public:
    TextPageView(LoginScreenServices& services, QWidget* parent)
        : QTextBrowser(parent), m_services(services) {
        setObjectName(QStringLiteral("webView"));
        setOpenLinks(false);
        setOpenExternalLinks(false);
        setFrameShape(QFrame::NoFrame);
        QObject::connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
            if (m_services.urls != nullptr) {
                (void)m_services.urls->open(url.toString().toStdString());
            }
        });
        // Over the page while it loads or when it could not: what is going on, in a line.
        m_state = new QLabel(this);
        m_state->setObjectName(QStringLiteral("pageState"));
        m_state->setAlignment(Qt::AlignCenter);
        m_state->setWordWrap(true);
        m_state->setFont(kit::UIUtil::defaultFontWithSize(14));
        m_state->setStyleSheet(QStringLiteral("color:%1;background:transparent")
                                   .arg(kit::Palette::css(kit::Palette::Role::TextMuted)));
        m_state->hide();
    }
    ~TextPageView() override {
        m_services.loop.cancelTimers(this);
        cancel();
    }

    void load(const std::string& url) override {
        cancel();
        clear();
        setProperty("url", qs(url));
        setProperty("loaded", false);
        // Only the latest load's answer is shown, whatever a source does with the ones dropped.
        const std::uint64_t serial = ++m_loads;
        if (m_services.pages == nullptr) {
            showState(QStringLiteral("页面加载失败：没有可用的网络"));
            return;
        }
        showState(QStringLiteral("正在加载…"));
        QPointer<TextPageView> self(this);
        m_services.loop.startTimer(kPageLoadLimit,
                                   [self, serial] {
                                       if (self && self->m_loads == serial) {
                                           self->timedOut();
                                       }
                                   },
                                   {this, "page"});
        m_ticket = m_services.pages->fetch(url, [self, serial](PageAnswer answer) {
            if (self && self->m_loads == serial) {
                self->loaded(std::move(answer));
            }
        });
    }

protected:
    // The page names its images and style sheets, and the browser would read them as local files
    // (any path, a device included): a page from the network reaches nothing on this machine. An
    // image gets a blank picture, as the document reads the file itself when it has none; anything
    // else an empty answer, as a null one is leave to read the file.
    QVariant loadResource(int type, const QUrl& /*name*/) override {
        if (type == QTextDocument::ImageResource) {
            QImage blank(1, 1, QImage::Format_ARGB32);
            blank.fill(Qt::transparent);
            return blank;
        }
        return QByteArray();
    }
    void resizeEvent(QResizeEvent* event) override {
        QTextBrowser::resizeEvent(event);
        m_state->setGeometry(20, 0, width() - 40, std::min(height(), 160));
    }

private:
    void cancel() {
        m_services.loop.cancelTimers(this, "page");
        if (m_ticket && m_services.pages != nullptr) {
            m_services.pages->cancel(*m_ticket);
        }
        m_ticket.reset();
    }
    void loaded(PageAnswer answer) {
        m_services.loop.cancelTimers(this, "page");
        m_ticket.reset();
        if (!answer.page) {
            showState(QStringLiteral("页面加载失败：") + qs(answer.why));
            return;
        }
        m_state->hide();
        // Shown as rich text: scripts are never run.
        setHtml(QString::fromUtf8(answer.page->data(), static_cast<int>(answer.page->size())));
        setProperty("loaded", true);
    }
    void timedOut() {
        cancel();
        // A late answer of the load given up is not shown.
        ++m_loads;
        showState(QStringLiteral("页面加载超时，请稍后再试"));
    }
    void showState(const QString& text) {
        m_state->setText(text);
        m_state->show();
        m_state->raise();
    }

    LoginScreenServices& m_services;
    QLabel* m_state = nullptr;
    std::optional<PageSource::Ticket> m_ticket;
    std::uint64_t m_loads = 0;
};

template <class Controller>
class PageView final : public kit::ScreenWidget {
public:
    template <class... Args>
    PageView(LoginScreenServices& services, kit::Navigator& navigator, Args&&... args)
        : m_page(new TextPageView(services, this)),
          m_controller(navigator, *m_page, std::forward<Args>(args)...) {
        setWindowTitle(qs(m_controller.title()));
    }
    void viewWillAppear() override {
        if constexpr (std::is_same_v<Controller, WebController>) {
            m_controller.viewDidAppear();
        } else {
            m_controller.viewWillAppear();
        }
    }

protected:
    void resizeEvent(QResizeEvent* /*event*/) override { m_page->setGeometry(rect()); }

private:
    TextPageView* m_page;
    Controller m_controller;
};

class AboutView final : public kit::ScreenWidget {
public:
    AboutView(LoginScreenServices& services, kit::Navigator& navigator, QSize screen)
        : m_controller(navigator, services.web) {
        setWindowTitle(QString::fromUtf8(kAboutTitle));
        const AboutLayout layout = AboutUsController::layout(screen.height());
        imageLabel("bkg", toQRect(layout.background), layout.backgroundImage, this);
        imageLabel("logo", toQRect(layout.logo), "about_logo", this);
        auto* version = new QLabel(qs(m_controller.versionText()), this);
        version->setObjectName(QStringLiteral("version"));
        version->setGeometry(toQRect(layout.version));
        version->setAlignment(Qt::AlignCenter);
        version->setFont(kit::UIUtil::defaultFontWithSize(12));
        version->setStyleSheet(QStringLiteral("color:") + kit::Palette::css(kit::Palette::Role::OnColour));
        auto* agreement = new QLabel(QStringLiteral("用户协议"), this);
        agreement->setObjectName(QStringLiteral("userprotocol"));
        agreement->setGeometry(110, static_cast<int>(layout.version.y) + 40, 100, 20);
        agreement->setAlignment(Qt::AlignCenter);
        agreement->setStyleSheet(QStringLiteral("color:%1;text-decoration:underline")
                                     .arg(kit::Palette::css(kit::Palette::Role::OnColour)));
        kit::UIUtil::addTouchEventToView(*agreement, [this] { m_controller.clickUserProtocol(); });
    }

private:
    AboutUsController m_controller;
};

}  // namespace loginscreens
}  // namespace

using namespace loginscreens;

void QtAlerts::showAlert(const std::string& title, const std::string& message, const std::string& button,
                         std::function<void()> onButton) {
    m_shell.dialogs().showDialog(message, title, button);
    QWidget* layer = m_shell.topLayer();
    if (!onButton || layer == nullptr) {
        return;
    }
    if (auto* pressed = layer->findChild<QPushButton*>(QStringLiteral("alertButton"))) {
        QObject::connect(pressed, &QPushButton::clicked, &m_shell, std::move(onButton), Qt::QueuedConnection);
    }
}

void installLogin(kit::ScreenRegistry& registry, kit::Shell& shell, LoginScreenServices& services) {
    auto alerts = std::make_shared<QtAlerts>(shell);
    const QSize screen = shell.size();
    registry.add<StartupRoute>(
        [&services, &shell, alerts, screen](const StartupRoute&, const kit::ScreenPlace&) {
            return new StartupView(services, shell, *alerts, screen);
        });
    // The login screens come in containers of their own, which push the screens they open inside.
    registry.add<LoginRoute>([&services, &shell, alerts, screen](const LoginRoute&, const kit::ScreenPlace&) {
        auto* container = new kit::NavigationContainer(shell);
        container->setRoot(new LoginView(services, *container, *alerts, screen));
        return container;
    });
    registry.add<GuideLoginRoute>(
        [&services, &shell, alerts, screen](const GuideLoginRoute&, const kit::ScreenPlace&) {
            auto* container = new kit::NavigationContainer(shell);
            container->setRoot(new GuideLoginView(services, *container, *alerts, screen));
            return container;
        });
    registry.add<PicCodeRoute>([&services, alerts](const PicCodeRoute& route, const kit::ScreenPlace& place) {
        return new CodeView(services, place.navigator, *alerts, route.picture);
    });
    registry.add<ForgetWebRoute>([&services](const ForgetWebRoute&, const kit::ScreenPlace& place) {
        return new PageView<ForgetWebController>(services, place.navigator, services.web);
    });
    registry.add<ProtocolRoute>([&services](const ProtocolRoute&, const kit::ScreenPlace& place) {
        return new PageView<ProtocolController>(services, place.navigator, services.web);
    });
    registry.add<AboutRoute>([&services, screen](const AboutRoute&, const kit::ScreenPlace& place) {
        return new AboutView(services, place.navigator, screen);
    });
    registry.add<WebRoute>([&services](const WebRoute& route, const kit::ScreenPlace& place) {
        return new PageView<WebController>(services, place.navigator, route.page.title, route.page.url);
    });
}

}  // namespace hall
