#pragma once
// The signature and nickname editors, the settings screen, the number-picker sheet, and the head
// picker's desktop stand-in (a file choice, then a square crop). GUI thread only.

#include <QImage>
#include <QWidget>

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "hall/profile/CustomActionSheet.h"
#include "hall/profile/HeadUploadController.h"
#include "hall/profile/ProfileEditor.h"
#include "hall/profile/SettingController.h"
#include "kit/widgets/Shell.h"

namespace hall {

inline constexpr const char* kVideoSwitchText = "允许2G/3G/4G网络观看视频";
inline constexpr const char* kAudioSwitchText = "允许2G/3G/4G网络收听语音";
inline constexpr const char* kFeedbackRowText = "意见反馈";
inline constexpr const char* kAboutRowText = "关于我们";
inline constexpr const char* kLogoutText = "退出登录";

struct ProfileScreenServices {
    ProfileAccount& account;
    NetworkSwitches& switches;
    HallSession& session;
    platform::Reachability& reachability;
    // The directory server's host, whose network the switches test.
    std::string directoryHost;
    // Reports a statistics event by name.
    std::function<void(const std::string&)> track;
    WebSettings web;
    // Tears the screens down to the start screen and shows the login screen.
    std::function<void()> showLogin;
    // Where the personal centre's head tap uploads a new head.
    HeadUploadSettings upload;
};

// Installs the signature and nickname editors and the settings screen, each pushed on the stack
// of whoever opens it. The services and the shell outlive every screen.
void installProfile(kit::ScreenRegistry& registry, kit::Shell& shell, ProfileScreenServices& services);

// The number picker, shown as a layer of the shell over the whole window; it removes itself when
// dismissed.
class CustomActionSheetView final : public QWidget {
public:
    CustomActionSheetView(std::unique_ptr<CustomActionSheet> sheet, kit::Shell& shell);
    [[nodiscard]] CustomActionSheet& sheet() { return *m_sheet; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<CustomActionSheet> m_sheet;
};

// The square crop of a picture over the whole window: the largest square, which a drag moves;
// "使用" hands the crop (at most 320 pixels a side) back, "取消" none.
class HeadCropView final : public QWidget {
public:
    using Done = std::function<void(std::optional<PickedHead>)>;
    HeadCropView(QImage picture, Done done, QWidget* parent);
    // The crop as it stands, as PNG.
    [[nodiscard]] PickedHead crop() const;
    void finish(bool use);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    [[nodiscard]] QRectF shownRect() const;
    QImage m_picture;
    Done m_done;
    // The square's corner in the picture's pixels.
    QPointF m_corner;
    QPointF m_dragFrom;
};

// The photo library is a file dialog; the desktop has no camera. The chooser is a seam: tests
// hand a file without the dialog.
// Where the head's file dialog opens: the user's pictures folder, or the home folder when there is
// none.
[[nodiscard]] QString picturesFolder();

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
