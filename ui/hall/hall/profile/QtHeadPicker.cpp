/*
 * Lets the user choose a picture in a file dialog and cut a square from it in a layer over the
 * shell. The answers come through callbacks: the chooser hands over a file path, the crop view a
 * picture or none, and done gets the result. An empty path or a file that does not load as a
 * picture ends in nullopt without a crop.
 */
#include "hall/profile/QtHeadPicker.h"

#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QStandardPaths>

#include <memory>
#include <utility>

#include "hall/profile/HeadCropView.h"

namespace hall {

QString picturesFolder() {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // The empty path is tested first because QDir takes it as the current folder, which would pass
    // the existence test.
    if (!pictures.isEmpty() && QDir(pictures).exists()) {
        return pictures;
    }
    return QDir::homePath();
}

QtHeadPicker::QtHeadPicker(kit::Shell& shell, Chooser chooser)
    : m_shell(shell), m_chooser(std::move(chooser)) {
    if (!m_chooser) {
        m_chooser = [this](std::function<void(const QString&)> chosen) {
            // Window-modal and answered by signal, so the loop keeps running behind it.
            auto* dialog = new QFileDialog(&m_shell, QStringLiteral("选择头像"), picturesFolder(),
                                           QStringLiteral("图片 (*.png *.jpg *.jpeg *.bmp)"));
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->setFileMode(QFileDialog::ExistingFile);
            QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                             [chosen](const QString& file) { chosen(file); });
            // Cancelling answers with an empty path, which pick() turns into nullopt.
            QObject::connect(dialog, &QFileDialog::rejected, dialog, [chosen] { chosen(QString()); });
            dialog->open();
        };
    }
}

void QtHeadPicker::pick(bool camera, std::function<void(std::optional<PickedHead>)> done) {
    if (camera) {
        return;
    }
    // The file may come back after pick() has returned, so a QPointer watches the shell.
    QPointer<kit::Shell> shell(&m_shell);
    m_chooser([shell, done](const QString& file) {
        if (shell.isNull()) {
            return;
        }
        QImage picture;
        if (file.isEmpty() || !picture.load(file) || picture.isNull()) {
            done(std::nullopt);
            return;
        }
        // The crop's callback needs a view that does not exist yet, so both share this holder,
        // filled once the view is built.
        auto holder = std::make_shared<QPointer<HeadCropView>>();
        auto* view = new HeadCropView(
            std::move(picture),
            [shell, holder, done](std::optional<PickedHead> head) {
                if (!shell.isNull() && !holder->isNull()) {
                    shell->removeLayer(holder->data());
                }
                done(std::move(head));
            },
            nullptr);
        *holder = view;
        shell->addLayer(view, "HeadCrop");
    });
}

}  // namespace hall
