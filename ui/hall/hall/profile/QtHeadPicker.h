#pragma once
// The head picker on the desktop: the photo library is a file dialog, then a square crop; the
// desktop has no camera. GUI thread only.

#include <QString>

#include <functional>
#include <optional>

#include "hall/profile/HeadUploadController.h"
#include "kit/widgets/Shell.h"

namespace hall {

// Where the head's file dialog opens: the user's pictures folder, or the home folder when there is
// none.
[[nodiscard]] QString picturesFolder();

// The chooser is a seam: tests hand a file without the dialog.
class QtHeadPicker final : public HeadPicker {
public:
    using Chooser = std::function<void(std::function<void(const QString& file)>)>;
    QtHeadPicker(kit::Shell& shell, Chooser chooser = {});
    [[nodiscard]] bool libraryAvailable() const override { return true; }
    [[nodiscard]] bool cameraAvailable() const override { return false; }
    void pick(bool camera, std::function<void(std::optional<PickedHead>)> done) override;

private:
    kit::Shell& m_shell;
    Chooser m_chooser;
};

}  // namespace hall
