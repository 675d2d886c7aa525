/*
 * Gives a controller-bound screen the common parts of a text editor. The constructor prepares the
 * window colour and the input's background label. Drag-back questions are passed to the
 * controller, and the image name last given to setBarImages is the one rightBarImage reports.
 */
#pragma once
// What the signature and nickname editors share: the input's background and the bar's confirm
// item; the bar's back item cancels. GUI thread only.

#include <QLabel>
#include <QPalette>
#include <QString>

#include <optional>
#include <string>

#include "hall/profile/ProfileEditor.h"
#include "hall/profile/TextEditorDisplay.h"
#include "kit/widgets/Palette.h"
#include "kit/widgets/ScreenRegistry.h"
#include "kit/widgets/Shell.h"
#include "kit/widgets/UiKit.h"

namespace hall {

template <class Controller>
class EditorView : public kit::Controlled<Controller>, public TextEditorDisplay {
public:
    // The base class depends on Controller, so its members are reached through this->; unqualified
    // names would not be looked up there.
    explicit EditorView(const char* title) {
        this->setWindowTitle(QString::fromUtf8(title));
        QPalette colours = this->palette();
        colours.setColor(QPalette::Window, kit::Palette::colour(kit::Palette::Role::Background));
        this->setPalette(colours);
        this->setAutoFillBackground(true);
        m_background = new QLabel(this);
        m_background->setObjectName(QStringLiteral("input_background"));
        m_background->setScaledContents(true);
        kit::UIUtil::showImage(*m_background, "personal_modifysig_input");
    }

    bool ControllerCanBeDrag(kit::DragBackController& navigation) override {
        return this->controller().ControllerCanBeDrag(navigation);
    }
    [[nodiscard]] std::optional<std::string> rightBarImage() const override { return m_confirmImage; }
    // Only the confirm image is kept, as the back item needs none from here.
    void setBarImages(const std::string& /*cancel*/, const std::string& confirm) override {
        m_confirmImage = confirm;
    }

protected:
    QLabel* m_background = nullptr;
    bool m_settingText = false;

private:
    // Reported until setBarImages replaces it, so the confirm item has an image from the start.
    std::string m_confirmImage = kNavDoneImage;
};

}  // namespace hall
