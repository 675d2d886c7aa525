/*
 * Makes one QApplication for the whole run through a gtest environment and gives the widget tests
 * their helpers. Tests change a widget or click it, call processEvents to have the posted work
 * done, then look at paints, timers or the screen. The event filters only watch: they count or
 * collect and let each event go on to its widget.
 */
#include "QtTestApp.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <cstdlib>

#include "kit/widgets/UiKit.h"

namespace uitest {

namespace {

class QtEnvironment final : public ::testing::Environment {
public:
    // The platform variable is set before the QApplication is made, since Qt reads it then. The
    // last argument 0 keeps a platform already chosen in the environment.
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // QApplication keeps references to argc and argv, so they are static and outlive this
        // call.
        static int argc = 1;
        static char name[] = "ui_tests";
        static char* argv[] = {name, nullptr};
        m_app = new QApplication(argc, argv);
        ASSERT_TRUE(kit::UIUtil::loadApplicationFont()) << "fonts-wqy-microhei is not installed";
        // As the window runs: Qt's own dialogs in Chinese.
        ASSERT_TRUE(kit::UIUtil::loadQtTranslations()) << "qt6-translations-l10n is not installed";
    }
    void TearDown() override {
        delete m_app;
        m_app = nullptr;
    }

private:
    QApplication* m_app = nullptr;
};

// Registered during static initialisation, ahead of the tests. gtest takes ownership of the
// environment and deletes it.
[[maybe_unused]] const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

void processEvents() {
    for (int i = 0; i < 5; ++i) {
        // processEvents alone may leave deleteLater objects waiting when no event loop runs, so
        // their deletion is sent explicitly. Five rounds give events posted by one round's
        // handlers a turn in the next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

bool PaintCount::eventFilter(QObject* /*watched*/, QEvent* event) {
    if (event->type() == QEvent::Paint) {
        ++paints;
    }
    return false;
}

bool PaintedRegion::eventFilter(QObject* /*watched*/, QEvent* event) {
    if (event->type() == QEvent::Paint) {
        region += static_cast<QPaintEvent*>(event)->region();
    }
    return false;
}

QImage onScreen(QWidget& widget) {
    QWidget* window = widget.window();
    const QPoint at = widget.mapTo(window, QPoint(0, 0));
    const QPixmap shown = window->screen()->grabWindow(window->winId());
    const qreal ratio = shown.devicePixelRatio();
    // The grabbed picture is in device pixels, the widget's place in logical ones. At ratio 2 a
    // widget at (10, 50) of 300 by 100 is cut out at (20, 100) as 600 by 200.
    return shown.copy(QRectF(QPointF(at) * ratio, QSizeF(widget.size()) * ratio).toRect()).toImage();
}

int runningTimers(const QWidget& widget) {
    int running = 0;
    for (const auto* timer : widget.findChildren<QTimer*>()) {
        running += timer->isActive() ? 1 : 0;
    }
    return running;
}

void click(QWidget& target, QPoint at) {
    const QPointF local(at);
    const QPointF global(target.mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &press);
    // The buttons argument is the state after the event, so it is empty here while the press
    // carries the left button.
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &release);
}

void saveScreen(QWidget& widget, const std::string& area, const std::string& name) {
    const std::filesystem::path folder = std::filesystem::path(VR_SCREENS_DIR) / area;
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    widget.grab().save(QString::fromStdString((folder / (name + ".png")).string()));
}

}  // namespace uitest
